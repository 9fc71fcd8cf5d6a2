#include "MadeFolders.h"

#include "platform/File.h"

std::error_code MadeFolders::createDirectories(const std::string& path)
{
    if (known.count(path))
        return {};
    size_t searchStart = 0;
    for (;;) {
        size_t found = path.find('\\', searchStart);
        std::string prefix = found == std::string::npos ? path : path.substr(0, found);
        if (!known.count(prefix)) {
            if (std::error_code error = platform::createDirectory(prefix, platform::IfExists::succeed))
                return error;
            known.insert(prefix);
        }
        if (found == std::string::npos || found == 0)
            return {};
        searchStart = found + 1;
    }
}
