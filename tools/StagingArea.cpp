/*
 * Makes a staging folder inside the server folder, removes it when the object goes, and clears
 * away what earlier runs left. Among those leftovers, a staging folder that holds a switch journal
 * is the exception: its release may be partly live, so interruptedSwitches() reports it and
 * removeLeftovers() spares it.
 */
#include "tools/StagingArea.h"

#include <algorithm>
#include <vector>

#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/RemoveTree.h"
#include "tools/ServerLock.h"
#include "tools/SwitchJournal.h"

namespace {

using platform::NativeName;

// Every temporary name of the publisher starts so (TempName, the staging folders).
const std::string workingPrefix = ".mkpatchlist-";
const std::string stagePrefix = ".mkpatchlist-stage-";

} // namespace

StagingArea::~StagingArea()
{
    if (!path.empty())
        removeTree(path);
}

bool StagingArea::create(const std::string& serverDir, std::string& error)
{
    if (std::error_code made = platform::createUniqueDirectory(NativeName{serverDir}, stagePrefix, path)) {
        // The destructor removes whatever path names, so a failed create must leave it empty.
        path.clear();
        error = "cannot create a folder in " + printable(serverDir) + ": " + made.message();
        return false;
    }
    return true;
}

// Must not run beside another publish to the same server folder: until that one has written its
// journal, its staging folder counts as a leftover and would be removed under it.
void StagingArea::removeLeftovers(const std::string& serverDir)
{
    std::vector<std::string> names;
    platform::listDirectory(NativeName{serverDir}, names);
    std::vector<std::string> kept = interruptedSwitches(serverDir);
    for (const std::string& name : names) {
        std::string path = serverDir + "/" + name;
        if (name.rfind(workingPrefix, 0) == 0 && std::find(kept.begin(), kept.end(), path) == kept.end())
            removeTree(path);
    }
}

std::vector<std::string> StagingArea::interruptedSwitches(const std::string& serverDir)
{
    std::vector<std::string> names, found;
    platform::listDirectory(NativeName{serverDir}, names);
    for (const std::string& name : names) {
        std::string path = serverDir + "/" + name;
        platform::FileStatus st;
        if (name.rfind(stagePrefix, 0) == 0 &&
            !platform::queryFileStatus(NativeName{path + "/" + SwitchJournal::fileName}, st, false))
            found.push_back(path);
    }
    // Sorted so that the answer does not depend on the order in which the directory lists its
    // names.
    std::sort(found.begin(), found.end());
    return found;
}

bool StagingArea::isWorkingName(const std::string& name)
{
    return name.rfind(workingPrefix, 0) == 0 || name == ServerLock::fileName;
}
