/*
 * Calls write() until the whole buffer is taken, moving on by what each call accepted and
 * repeating one that a signal interrupted.
 */
#include "tools/FdWriter.h"

#include <cerrno>
#include <unistd.h>

bool writeAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t written = ::write(fd, p, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}
