// A server as the configuration names it, "host" or "host:port", taken apart
// for InternetConnectA, and the check that it can be reached at all.
#pragma once

#include <string>

namespace platform {

struct WinInetServer {
    std::string host;
    unsigned short port = 0; // 0: the service's default port

    // Raises CInternetException 12005 for a name no URL could hold.
    static WinInetServer parse(const std::string& server);

    // Opens a TCP connection to the server and closes it again, so that a name
    // that does not resolve (12007), a refused connection (12029) or a silent
    // server (12002) shows before a request is made; WinINet's InternetConnectA
    // itself contacts nobody.
    void probe(unsigned short defaultPort, int timeoutSeconds) const;
};

} // namespace platform
