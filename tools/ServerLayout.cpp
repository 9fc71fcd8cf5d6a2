/*
 * Builds the two names of a published file, the nested path and the backslash name in the top
 * level, and makes, tests or hands over what lies under them. A staging layout puts its nested
 * names straight into the root, so they need no subfolders. Before a release goes live, canTake()
 * looks for names in the way; takeFrom() then gives the journal the folders and moves. Methods
 * that can fail return false with a text and undo nothing.
 */
#include "tools/ServerLayout.h"

#include <set>

#include "platform/File.h"
#include "tools/Printable.h"

namespace {

using platform::NativeName;

// What the server's readers need whatever the umask: others may list and enter.
constexpr unsigned folderPermissions = 0755;

// The folders below root the files need, each once, outer ones first.
std::vector<std::string> foldersOf(const std::string& root, const std::vector<ReleaseFile>& files)
{
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const ReleaseFile& file : files) {
        std::string path = root;
        for (const std::string& directory : file.directories) {
            path += "/" + directory;
            // The path grows from the root one directory at a time, so a parent is pushed before
            // its children. Files in data/a and data/b give data, data/a, data/b, with data listed
            // once.
            if (seen.insert(path).second)
                folders.push_back(path);
        }
    }
    return folders;
}

// Why a second name could not be made, as the system tells it; the file
// system's lack of hard links is named as such, since the layout needs them.
std::string linkError(const std::string& link, const std::string& existing, std::error_code cause)
{
    std::string text = "cannot link " + printable(link) + " to " + printable(existing) + ": " + cause.message();
    // A file system without hard links answers with one of these codes; on Linux link() gives
    // EPERM. Other causes, such as two different volumes, keep the plain system message.
    if (cause == std::errc::operation_not_permitted || cause == std::errc::not_supported ||
        cause == std::errc::function_not_supported)
        text += " (the server folder needs a file system with hard links)";
    return text;
}

} // namespace

ServerLayout::Names ServerLayout::localNames()
{
    return platform::namesHoldBackslash() ? Names::nestedAndFlat : Names::nestedOnly;
}

// The number alone tells staged files apart, so no two files of a stage may share one. File 3
// becomes ".n3-" and its copy with suffix ".gz" becomes ".n3-.gz".
std::string ServerLayout::nested(const ReleaseFile& file, const std::string& suffix) const
{
    // No flat name lacks a backslash, so the staged nested names meet none.
    if (form == Form::staging)
        return root + "/.n" + std::to_string(file.number) + "-" + suffix;
    return root + "/" + file.nestedPath() + suffix;
}

std::string ServerLayout::flat(const ReleaseFile& file, const std::string& suffix) const
{
    // Here both names are the same path, so callers test keepsFlatNames() before they treat the
    // flat name as a second file.
    if (!keepsFlatNames())
        return nested(file, suffix);
    return root + "/" + file.fullPath() + suffix;
}

bool ServerLayout::makeRoot(std::string& error) const
{
    // The search starts at 1 so that the leading slash of an absolute path gives no empty prefix.
    // "/srv/www/patch" tries "/srv" and "/srv/www" here, and the whole path after the loop.
    // Parents that exist are left as they are.
    for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
        std::string prefix = root.substr(0, slash);
        platform::FileStatus st;
        if (platform::queryFileStatus(NativeName{prefix}, st) && !makeFolder(prefix, error))
            return false;
    }
    return makeFolder(root, error);
}

bool ServerLayout::makeFolders(const std::vector<ReleaseFile>& files, std::vector<std::string>& problems) const
{
    std::string error;
    for (const std::string& path : foldersOf(root, files)) {
        if (!makeFolder(path, error)) {
            // The first failure ends the work: the folders still to come may lie below this one.
            problems.push_back(error);
            return false;
        }
    }
    return true;
}

bool ServerLayout::installLink(const std::string& existing, const ReleaseFile& file, const std::string& suffix,
                               std::string& error) const
{
    // The nested link comes first because the flat one is linked to it. If the flat link fails,
    // the nested name stays behind.
    std::string target = nested(file, suffix);
    if (std::error_code linked = platform::createHardLink(NativeName{existing}, NativeName{target})) {
        error = linkError(target, existing, linked);
        return false;
    }
    return linkFlatFresh(file, suffix, error);
}

bool ServerLayout::linkFlatFresh(const ReleaseFile& file, const std::string& suffix, std::string& error) const
{
    if (!keepsFlatNames())
        return true;
    std::string target = nested(file, suffix);
    // The flat name holds a backslash ("data\main.dat"): it must reach the system as it is.
    std::error_code linked = platform::createHardLink(NativeName{target}, NativeName{flat(file, suffix)});
    if (!linked)
        return true;
    // The flat name packs the whole path into one component. With a limit of 255 bytes per name, a
    // path of 300 bytes can fit as nested folders and still fail here.
    if (linked == std::errc::filename_too_long)
        error = "the name clients ask for, " + printable(file.fullPath() + suffix) +
                ", is too long for the server's file system";
    else
        error = linkError(flat(file, suffix), target, linked);
    return false;
}

bool ServerLayout::canTake(const std::vector<ReleaseFile>& files, const std::string& suffix,
                           std::vector<std::string>& problems) const
{
    // Callers may pass a list that already holds problems; only those added here count against the
    // result.
    size_t before = problems.size();
    for (const std::string& path : foldersOf(root, files)) {
        platform::FileStatus st;
        if (!platform::queryFileStatus(NativeName{path}, st) && !st.directory)
            problems.push_back("cannot create the folder " + printable(path) + ": something else has that name");
    }
    auto checkName = [&](const std::string& path) {
        platform::FileStatus st;
        // A file under the name is no obstacle, since a rename replaces it; a folder would make
        // the rename fail.
        if (!platform::queryFileStatus(NativeName{path}, st, false) && st.directory)
            problems.push_back("cannot put " + printable(path) + " in place: a folder has that name");
    };
    for (const ReleaseFile& file : files) {
        checkName(nested(file));
        if (keepsFlatNames())
            checkName(flat(file));
        // A negative size means that no compressed copy is offered, so its names are not tested.
        if (file.compressedSize >= 0) {
            checkName(nested(file, suffix));
            if (keepsFlatNames())
                checkName(flat(file, suffix));
        }
    }
    return problems.size() == before;
}

void ServerLayout::takeFrom(const ServerLayout& staged, const std::vector<ReleaseFile>& files,
                            const std::string& suffix, SwitchJournal& journal) const
{
    // Folders go in ahead of the moves, outer ones first, so that each target's folder comes
    // before the files for it.
    for (const std::string& path : foldersOf(root, files))
        journal.addFolder(path);
    // Both names of each, where the flat one is a name of its own.
    auto moveBoth = [&](const ReleaseFile& file, const std::string& withSuffix) {
        journal.addMove(staged.nested(file, withSuffix), nested(file, withSuffix));
        // Without this test flat() would return the nested path, and the same move would be
        // entered twice, the second time with its source gone.
        if (keepsFlatNames())
            journal.addMove(staged.flat(file, withSuffix), flat(file, withSuffix));
    };
    for (const ReleaseFile& file : files) {
        moveBoth(file, {});
        if (file.compressedSize >= 0)
            moveBoth(file, suffix);
    }
}

// Succeeds for a folder it creates and for one that is already there; only a new one has its
// permissions set.
bool ServerLayout::makeFolder(const std::string& path, std::string& error)
{
    std::error_code cause = platform::createDirectory(NativeName{path}, platform::IfExists::fail, 0755);
    if (!cause) {
        // mkdir leaves out what the umask withholds; a web server running as
        // another user would answer 403 for everything below a 0700 folder.
        if (std::error_code opened = platform::setPermissions(NativeName{path}, folderPermissions)) {
            error = "cannot open the folder " + printable(path) + " to others: " + opened.message();
            return false;
        }
        return true;
    }
    bool exists = cause == std::errc::file_exists;
    platform::FileStatus st;
    if (exists && !platform::queryFileStatus(NativeName{path}, st) && st.directory)
        return true;
    error = "cannot create the folder " + printable(path) + ": " +
            (exists ? std::string("something else has that name") : cause.message());
    return false;
}
