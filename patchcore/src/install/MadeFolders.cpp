#include "MadeFolders.h"

#include <vector>

#include "platform/File.h"

std::error_code MadeFolders::createDirectories(const std::string& path)
{
    if (known.count(path))
        return {};
    // Remembered only once the whole path stands: an existing name passes
    // for a folder until the next one fails beneath it (it was a file).
    std::vector<std::string> made;
    size_t searchStart = 0;
    for (;;) {
        size_t found = path.find('\\', searchStart);
        std::string prefix = found == std::string::npos ? path : path.substr(0, found);
        if (!known.count(prefix)) {
            if (std::error_code error = platform::createDirectory(prefix, platform::IfExists::succeed))
                return error;
            made.push_back(std::move(prefix));
        }
        if (found == std::string::npos || found == 0)
            break;
        searchStart = found + 1;
    }
    known.insert(made.begin(), made.end());
    return {};
}
