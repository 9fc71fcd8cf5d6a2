// The check that a server value ("host" or "host:port") names only a server,
// so that it cannot change the path or the credentials of the URLs built on it.
#pragma once

#include <string>

namespace platform {

class ServerName {
public:
    // Raises CInternetException (invalid URL) for an empty value or one that
    // holds "/", "?", "#", "@", "\" or white space or control bytes.
    static void check(const std::string& server);
};

} // namespace platform
