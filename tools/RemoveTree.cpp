#include "tools/RemoveTree.h"

#include <vector>

#include "platform/File.h"

void removeTree(const std::string& path)
{
    using platform::NativeName;
    platform::FileStatus st;
    if (platform::queryFileStatus(NativeName{path}, st, false))
        return;
    if (st.directory) {
        std::vector<std::string> names;
        platform::listDirectory(NativeName{path}, names);
        for (const std::string& name : names)
            removeTree(path + "/" + name);
        platform::removeDirectory(NativeName{path});
    } else {
        platform::removeFile(NativeName{path});
    }
}
