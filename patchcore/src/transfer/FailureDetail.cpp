#include "FailureDetail.h"

#include <algorithm>

#include "platform/File.h"
#include "platform/Internet.h"

void FailureDetail::attempt(const std::string& protocol, const std::string& server,
                            const platform::CInternetException& error)
{
    // Without a server the reason says nothing: the configuration is the cause.
    const std::string name = server.empty() ? "no " + protocol + " server set" : server + " (" + protocol + ")";
    const std::string reason = server.empty() ? std::string() : reasonOf(error);
    auto found = std::find_if(attempts.begin(), attempts.end(), [&](const Attempt& a) { return a.server == name; });
    if (found == attempts.end()) {
        attempts.push_back(Attempt{name, {}});
        found = attempts.end() - 1;
    }
    if (!reason.empty() && std::find(found->reasons.begin(), found->reasons.end(), reason) == found->reasons.end())
        found->reasons.push_back(reason);
}

void FailureDetail::fallbackRefused(const std::string& protocol, const std::string& server)
{
    refusedFallback = "The secure server could not be reached, and the " + protocol + " server " + server +
                      " was not used in its place because it is not secure.";
}

void FailureDetail::note(const std::string& text)
{
    lastCause = text;
    lastCauseIsMismatch = false;
}

void FailureDetail::noteMismatch(const std::string& text)
{
    lastCause = text;
    lastCauseIsMismatch = true;
}

std::string FailureDetail::connectFailures() const
{
    if (attempts.empty())
        return refusedFallback;
    std::string text = "Tried ";
    for (size_t i = 0; i < attempts.size(); ++i) {
        if (i > 0)
            text += "; ";
        text += attempts[i].server;
        for (size_t r = 0; r < attempts[i].reasons.size(); ++r)
            text += (r == 0 ? ": " : ", then ") + attempts[i].reasons[r];
    }
    text += ".";
    return refusedFallback.empty() ? text : text + " " + refusedFallback;
}

void FailureDetail::clear()
{
    attempts.clear();
    refusedFallback.clear();
    lastCause.clear();
    lastCauseIsMismatch = false;
}

std::string FailureDetail::reasonOf(const platform::CInternetException& error)
{
    namespace e = platform::internetError;
    switch (error.errorCode()) {
    case e::nameNotResolved:
        return "name not resolved";
    case e::cannotConnect:
        return "could not connect (refused or unreachable)";
    case e::timeout:
        return "no answer in time";
    case e::invalidUrl:
        return "not a usable server name";
    default:
        break;
    }
    if (e::isCertificateError(error.errorCode()))
        return "its certificate was refused (error " + std::to_string(error.errorCode()) + ")";
    return error.errorText() + " (error " + std::to_string(error.errorCode()) + ")";
}

std::string FailureDetail::addressOf(const std::string& server, const std::string& directory,
                                     const std::string& name, bool ftp)
{
    std::string address = server;
    if (address.find("://") == std::string::npos)
        address = (ftp ? "ftp://" : "http://") + address;
    std::string path = directory.empty() ? name : directory + "/" + name;
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    return address + path;
}

std::string FailureDetail::adviceFor(const platform::CException& error)
{
    const auto* file = dynamic_cast<const platform::CFileException*>(&error);
    if (!file || !platform::isFileInUse(file->code()))
        return {};
    return file->fileName() +
           " is in use by another program, so the old file is kept. Close that program (for example the "
           "client, if it is still running) and start again.";
}
