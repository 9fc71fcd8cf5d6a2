#include "tools/TempName.h"

#include <atomic>

#include "platform/Process.h"

std::error_code TempName::create(platform::File& file, const std::string& directory, std::string& path)
{
    return file.tryCreateUnique(platform::NativeName{directory}, ".mkpatchlist-", path);
}

std::string TempName::unused(const std::string& directory)
{
    static std::atomic<unsigned long> counter{0};
    std::string path;
    // Bounded: when the folder cannot be looked into, the link made under the
    // last name tried reports the real failure.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = directory + "/.mkpatchlist-link-" + std::to_string(platform::currentProcessId()) + "-" +
               std::to_string(counter++);
        platform::FileStatus status;
        if (platform::queryFileStatus(platform::NativeName{path}, status, false) ==
            std::errc::no_such_file_or_directory)
            break;
    }
    return path;
}
