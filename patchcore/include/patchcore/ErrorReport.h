// Error reports: one request to the report address carrying where a failure
// happened and a description of the machine. Reports never fail towards the caller.
#pragma once

#include <string>

namespace platform {
class CException;
class CInternetException;
struct DisplayMode;
} // namespace platform

// Process-wide report values, set by startup before the worker thread starts.
extern std::string applicationName;    // "application undefined" until set
extern std::string applicationVersion; // "version undefined" until set
extern std::string reportAddress;      // a template with two "%s"; empty: reports reach nobody

void reportMessage(const std::string& function, const std::string& message, const std::string& sourceFile);
void reportInternetError(const std::string& function, const std::string& message,
                         const platform::CInternetException& exception, const std::string& sourceFile);
void reportException(const std::string& function, const std::string& message,
                     const platform::CException& exception, const std::string& sourceFile);

// "%s;%s;%s;%s;%s": name, version, operating system, processor, display.
std::string describeSystem();
std::string escapeText(const std::string& text);
// Fills the first two "%s" with the parts; "%%" gives "%"; other "%" sequences stay.
std::string fillAddress(const std::string& address, const std::string& location,
                        const std::string& description);
// Opens the address once through a session of its own; every failure is ignored.
void sendReport(const std::string& address);

// The pieces a report is built from, before escaping.
// "file: function", or the function alone when the file name is empty.
std::string reportLocation(const std::string& function, const std::string& sourceFile);
// "CInternetException(%d): %s, " with the error code and the error text.
std::string internetExceptionText(const platform::CInternetException& exception);
// "CException: %s, " with the error text, whatever the exception's own type.
std::string exceptionText(const platform::CException& exception);
// describeSystem(), ";", the exception text (may be empty), the message.
std::string reportDescription(const std::string& exceptionText, const std::string& message);
// The operating-system piece for a platform identifier and version.
std::string describeOperatingSystem(int platformId, int major, int minor);
// The display piece for a display mode that could be obtained.
std::string describeDisplayMode(const platform::DisplayMode& mode);
