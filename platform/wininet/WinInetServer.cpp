/*
 * Splits a configured server name into host and port, and tests by a short TCP connection whether
 * that server answers. parse throws for a malformed name, so probe works on a host already
 * checked. probe resolves the host and tries its addresses in turn through connectWithin, then
 * turns the last Winsock error into one of the WinINet error codes the rest of the program uses.
 */
#include "WinInetServer.h"

#include "WinInetError.h"
#include "platform/Internet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace platform {
namespace {

CInternetException notAServer(const std::string& server)
{
    return CInternetException(internetError::invalidUrl, "Not a server name: \"" + server + "\"");
}

void startWinsock()
{
    // WSAStartup must come before any other Winsock call; call_once keeps concurrent probes from
    // running it twice.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// connect with a bound: 0 when connected, else the Winsock error.
int connectWithin(SOCKET s, const sockaddr* address, int length, int timeoutSeconds)
{
    // A blocking connect would wait for the system's own limit; non-blocking, it returns at once
    // and select below applies timeoutSeconds.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    if (::connect(s, address, length) == 0)
        return 0;
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK)
        return error;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in the exception set, not the writable one, so both are
    // watched.
    FD_SET(s, &failed);
    timeval limit{timeoutSeconds, 0};
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0)
        return WSAETIMEDOUT;
    if (ready < 0)
        return WSAGetLastError();
    if (FD_ISSET(s, &failed)) {
        int soError = 0;
        int size = sizeof soError;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
        // The fallback keeps a failure from being returned as 0, which means connected.
        return soError ? soError : WSAECONNREFUSED;
    }
    return 0;
}

} // namespace

WinInetServer WinInetServer::parse(const std::string& server)
{
    // Read as unsigned, since a byte above 0x7f in a signed char would be negative and count as a
    // control character.
    for (unsigned char c : server) {
        if (c <= ' ' || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\')
            throw notAServer(server);
    }
    WinInetServer parsed;
    parsed.host = server;
    const size_t colon = server.rfind(':');
    // An IPv6 literal ("[::1]") has colons of its own; its port follows the bracket.
    if (colon != std::string::npos && server.find(']', colon) == std::string::npos) {
        // "host:8080" gives host "host" and port 8080; "[::1]:81" gives port 81 and a host whose
        // brackets are removed further down.
        const std::string port = server.substr(colon + 1);
        unsigned long number = 0;
        // The length and digit tests come before stoul, so it cannot throw; 0 and 65536 are
        // refused by the range test.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            (number = std::stoul(port)) == 0 || number > 65535)
            throw notAServer(server);
        parsed.host = server.substr(0, colon);
        parsed.port = static_cast<unsigned short>(number);
    }
    if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    if (parsed.host.empty())
        throw notAServer(server);
    return parsed;
}

void WinInetServer::probe(unsigned short defaultPort, int timeoutSeconds) const
{
    startWinsock();
    const std::string where = host + ":" + std::to_string(port ? port : defaultPort);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port ? port : defaultPort);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw wininetFailure(internetError::nameNotResolved, host);
    // Stays in force if no socket can be created for any address, so that case ends as
    // cannotConnect.
    int error = WSAECONNREFUSED;
    // The time-out applies per address: three silent addresses at 10 seconds can take 30.
    for (addrinfo* a = found; a; a = a->ai_next) {
        SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET)
            continue;
        error = connectWithin(s, a->ai_addr, static_cast<int>(a->ai_addrlen), timeoutSeconds);
        closesocket(s);
        if (error == 0)
            break;
    }
    freeaddrinfo(found);
    if (error == 0)
        return;
    if (error == WSAETIMEDOUT)
        throw wininetFailure(internetError::timeout, where);
    throw wininetFailure(internetError::cannotConnect, where);
}

} // namespace platform
