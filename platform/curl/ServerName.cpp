/*
 * Refuses a server value that is empty or holds a listed byte; ":" passes, so "host:8080" is
 * accepted.
 */
#include "ServerName.h"

#include "platform/Exceptions.h"
#include "platform/Internet.h"

namespace platform {

void ServerName::check(const std::string& server)
{
    bool bad = server.empty();
    // Unsigned, since bytes from 0x80 up could be negative as plain char and fail the c <= ' '
    // test.
    for (unsigned char c : server) {
        if (c <= ' ' || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\')
            bad = true;
    }
    if (bad)
        throw CInternetException(internetError::invalidUrl, "Not a server name: \"" + server + "\"");
}

} // namespace platform
