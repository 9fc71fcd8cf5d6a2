#include "tools/TempName.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int TempName::create(const std::string& directory, std::string& path)
{
    std::string pattern = directory + "/.mkpatchlist-XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        path = pattern;
    return fd;
}

std::string TempName::unused(const std::string& directory)
{
    static std::atomic<unsigned long> counter{0};
    std::string path;
    // Bounded: when the folder cannot be looked into, the link made under the
    // last name tried reports the real failure.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path =
            directory + "/.mkpatchlist-link-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
            break;
    }
    return path;
}
