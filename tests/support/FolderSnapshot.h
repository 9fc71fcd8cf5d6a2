// Every name under a folder with its kind and bytes (a link as its target),
// so that a test can show that a run left the folder byte for byte as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

inline std::map<std::string, std::string> folderSnapshot(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> names;
    if (!fs::exists(root))
        return names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        if (item.is_symlink())
            names[name] = "link " + fs::read_symlink(item.path()).string();
        else if (item.is_directory())
            names[name] = "folder";
        else
            names[name] = "file " + readFile(item.path().string());
    }
    return names;
}

} // namespace testsupport
