#include "patchcore/ErrorReport.h"

#include "platform/Exceptions.h"
#include "platform/Internet.h"
#include "platform/PercentEncoding.h"
#include "platform/SystemInfo.h"

#include <cstdio>

std::string applicationName = "application undefined";
std::string applicationVersion = "version undefined";
std::string reportAddress;

namespace {

// A report must not hold the user's error message back: about 10 s at most
// for connecting and the answer together (twice this, see openUrl).
constexpr int reportTimeoutSeconds = 5;

std::string format(const char* pattern, int a, int b, int c = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string describeDisplay()
{
    platform::DisplayMode mode;
    if (!platform::currentDisplayMode(mode))
        return "failed";
    return describeDisplayMode(mode);
}

void report(const std::string& function, const std::string& sourceFile, const std::string& exceptionPart,
            const std::string& message)
{
    try {
        std::string location = escapeText(reportLocation(function, sourceFile));
        std::string description = escapeText(reportDescription(exceptionPart, message));
        sendReport(fillAddress(reportAddress, location, description));
    } catch (...) {
        // Reporting never fails towards its caller.
    }
}

} // namespace

std::string describeOperatingSystem(int platformId, int major, int minor)
{
    switch (platformId) {
    case 0:
        return "Windows 3.1";
    case 1:
        return format(minor == 0 ? "Windows 95 (%d.%d)" : "Windows 98 (%d.%d)", major, minor);
    case 2:
        return format("Windows NT (%d.%d)", major, minor);
    default:
        return format("Uknown OS, dwPlatformId = %d (%d.%d)", platformId, major, minor);
    }
}

std::string describeDisplayMode(const platform::DisplayMode& mode)
{
    // The device name of a display mode has room for 32 characters.
    std::string name = mode.deviceName.substr(0, 32);
    char text[160];
    std::snprintf(text, sizeof text, "%s %dx%dx%d (%dHz)", name.c_str(), mode.width, mode.height,
                  mode.bitsPerPixel, mode.frequency);
    return text;
}

std::string describeSystem()
{
    platform::OsVersion version = platform::osVersion();
    std::string os = describeOperatingSystem(version.platformId, version.major, version.minor);
    std::string cpu = format("CPU (%d)", platform::processorType(), 0);
    return applicationName + ";" + applicationVersion + ";" + os + ";" + cpu + ";" + describeDisplay();
}

std::string escapeText(const std::string& text)
{
    return platform::percentEncode(text, platform::reportValueEncoding);
}

std::string fillAddress(const std::string& address, const std::string& location,
                        const std::string& description)
{
    const std::string* parts[] = {&location, &description};
    size_t used = 0;
    std::string out;
    for (size_t i = 0; i < address.size(); ++i) {
        char c = address[i];
        if (c != '%' || i + 1 == address.size()) {
            out += c;
            continue;
        }
        char next = address[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next == 's' && used < 2) {
            out += *parts[used++];
            ++i;
        } else {
            // Any other conversion, and a third "%s", stays as written.
            out += c;
        }
    }
    return out;
}

std::string reportLocation(const std::string& function, const std::string& sourceFile)
{
    return sourceFile.empty() ? function : sourceFile + ": " + function;
}

std::string internetExceptionText(const platform::CInternetException& exception)
{
    return "CInternetException(" + std::to_string(exception.errorCode()) + "): " + exception.errorText() +
           ", ";
}

std::string exceptionText(const platform::CException& exception)
{
    return "CException: " + exception.errorText() + ", ";
}

std::string reportDescription(const std::string& exceptionPart, const std::string& message)
{
    return describeSystem() + ";" + exceptionPart + message;
}

void sendReport(const std::string& address)
{
    if (address.empty())
        return;
    try {
        auto session = platform::InternetSession::open(platform::AccessType::preconfig, reportTimeoutSeconds);
        try {
            auto answer = session->openUrl(address);
            answer->close();
        } catch (...) {
        }
        session->close();
    } catch (...) {
        // Nothing about a report is ever shown, retried or returned.
    }
}

void reportMessage(const std::string& function, const std::string& message, const std::string& sourceFile)
{
    report(function, sourceFile, "", message);
}

void reportInternetError(const std::string& function, const std::string& message,
                         const platform::CInternetException& exception, const std::string& sourceFile)
{
    std::string part;
    try {
        part = internetExceptionText(exception);
    } catch (...) {
    }
    report(function, sourceFile, part, message);
}

void reportException(const std::string& function, const std::string& message,
                     const platform::CException& exception, const std::string& sourceFile)
{
    std::string part;
    try {
        part = exceptionText(exception);
    } catch (...) {
    }
    report(function, sourceFile, part, message);
}
