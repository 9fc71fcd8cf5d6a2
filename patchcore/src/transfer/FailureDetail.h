// The second line of a failure message: what a user or a support engineer
// needs besides the fixed first line. The engine notes what went wrong as it
// goes (each server it tried and why it failed, the file and the cause) and
// takes the text when it tells the user.
#pragma once

#include <string>
#include <vector>

#include "platform/Exceptions.h"

class FailureDetail {
public:
    // A connection attempt over protocol ("HTTP", "FTP") that failed; each
    // server is named once, with each of its distinct reasons.
    void attempt(const std::string& protocol, const std::string& server,
                 const platform::CInternetException& error);
    // A fallback to server over protocol that was not taken because it is
    // not secure, while the secure server could not be reached.
    void fallbackRefused(const std::string& protocol, const std::string& server);
    // Why the current step failed ("data\a.dat: its checksum differs from the list").
    void note(const std::string& text);
    // note, for a file that arrived but is not the one the list describes (its
    // length or content), as when the list and the file come from two
    // releases while one is being published.
    void noteMismatch(const std::string& text);
    // Whether the last note was noteMismatch's.
    bool causeIsMismatch() const { return lastCauseIsMismatch; }

    // "Tried 127.0.0.1:9 (HTTP): could not connect; ftp.invalid (FTP): name not resolved.",
    // then the fallback not taken, if any.
    std::string connectFailures() const;
    // The last note; empty when nothing was noted.
    const std::string& cause() const { return lastCause; }
    void clear();

    // The address a site asks for name under: "http://server/directory/name"
    // (an https:// server keeps its scheme), or "ftp://..." for an FTP site.
    static std::string addressOf(const std::string& server, const std::string& directory,
                                 const std::string& name, bool ftp);

    // What to do about a file that another program holds, so that it could
    // not be replaced ("data\client.exe is in use by another program, ...
    // Close that program ... and start again."); empty for any other failure.
    static std::string adviceFor(const platform::CException& error);

    // The reason of a connection error in a few words: known causes by their
    // number, the client's own text otherwise.
    static std::string reasonOf(const platform::CInternetException& error);

private:
    struct Attempt {
        std::string server; // "host:port (HTTP)", or "no FTP server set"
        std::vector<std::string> reasons;
    };
    std::vector<Attempt> attempts;
    std::string refusedFallback;
    std::string lastCause;
    bool lastCauseIsMismatch = false;
};
