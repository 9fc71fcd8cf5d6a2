/*
 * Provides the folder a release is built in and clears away what earlier publishes left. The
 * object owns its folder from create until destruction, and the names share a prefix by which
 * removeLeftovers and isWorkingName recognise them.
 */
#include "tools/StagingArea.h"

#include <vector>

#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/ServerLock.h"

namespace {

using platform::NativeName;

// Every temporary name of the publisher starts so (TempName, the staging folders).
const std::string workingPrefix = ".mkpatchlist-";
// Must keep beginning with workingPrefix, or removeLeftovers would miss these folders.
const std::string stagePrefix = ".mkpatchlist-stage-";

// Links are removed, never followed.
void removeTree(const std::string& path)
{
    platform::FileStatus st;
    if (platform::queryFileStatus(NativeName{path}, st, false))
        return;
    if (st.directory) {
        std::vector<std::string> names;
        platform::listDirectory(NativeName{path}, names);
        for (const std::string& name : names)
            removeTree(path + "/" + name);
        // Comes after the contents, since a directory must be empty to be removed.
        platform::removeDirectory(NativeName{path});
    } else {
        platform::removeFile(NativeName{path});
    }
}

} // namespace

StagingArea::~StagingArea()
{
    if (!path.empty())
        removeTree(path);
}

bool StagingArea::create(const std::string& serverDir, std::string& error)
{
    if (std::error_code made = platform::createUniqueDirectory(NativeName{serverDir}, stagePrefix, path)) {
        // An empty path tells the destructor there is nothing to remove.
        path.clear();
        error = "cannot create a folder in " + printable(serverDir) + ": " + made.message();
        return false;
    }
    return true;
}

void StagingArea::removeLeftovers(const std::string& serverDir)
{
    std::vector<std::string> names;
    platform::listDirectory(NativeName{serverDir}, names);
    for (const std::string& name : names)
        if (name.rfind(workingPrefix, 0) == 0)
            removeTree(serverDir + "/" + name);
}

bool StagingArea::isWorkingName(const std::string& name)
{
    // The lock's name continues with a dot, not a hyphen, so it needs its own comparison and
    // removeLeftovers spares it.
    return name.rfind(workingPrefix, 0) == 0 || name == ServerLock::fileName;
}
