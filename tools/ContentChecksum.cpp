#include "tools/ContentChecksum.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "patchcore/Crc32.h"

bool ContentChecksum::ofFile(const std::string& path, const Crc32& crc32, uint32_t& checksum, int64_t& length,
                             std::string& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Per thread and uninitialised: clearing a fresh buffer per file costs more
    // than checksumming a small file.
    constexpr size_t blockSize = 256 * 1024;
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    uint32_t value = 0;
    int64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), blockSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        crc32.update(buffer.get(), static_cast<int32_t>(n), value);
        total += n;
    }
    ::close(fd);
    checksum = value;
    length = total;
    return true;
}
