#include "tools/ServerLayout.h"

#include <set>

#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/TempName.h"

namespace {

using platform::NativeName;

bool makeFolder(const std::string& path, std::string& error)
{
    std::error_code cause = platform::createDirectory(NativeName{path}, platform::IfExists::fail, 0755);
    if (!cause)
        return true;
    bool exists = cause == std::errc::file_exists;
    platform::FileStatus st;
    if (exists && !platform::queryFileStatus(NativeName{path}, st) && st.directory)
        return true;
    error = "cannot create the folder " + printable(path) + ": " +
            (exists ? std::string("something else has that name") : cause.message());
    return false;
}

} // namespace

std::string ServerLayout::nested(const ReleaseFile& file, const std::string& suffix) const
{
    return root + "/" + file.nestedPath() + suffix;
}

std::string ServerLayout::flat(const ReleaseFile& file, const std::string& suffix) const
{
    return root + "/" + file.fullPath() + suffix;
}

std::string ServerLayout::nestedFolder(const ReleaseFile& file) const
{
    std::string path = root;
    for (const std::string& directory : file.directories)
        path += "/" + directory;
    return path;
}

bool ServerLayout::makeFolders(const std::vector<ReleaseFile>& files, std::vector<std::string>& problems)
{
    std::string error;
    std::string prefix;
    // The server folder itself may need its parents, as mkdir -p makes them.
    for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
        prefix = root.substr(0, slash);
        platform::FileStatus st;
        if (platform::queryFileStatus(NativeName{prefix}, st) && !makeFolder(prefix, error)) {
            problems.push_back(error);
            return false;
        }
    }
    if (!makeFolder(root, error)) {
        problems.push_back(error);
        return false;
    }
    std::set<std::string> made;
    for (const ReleaseFile& file : files) {
        std::string path = root;
        for (const std::string& directory : file.directories) {
            path += "/" + directory;
            if (!made.insert(path).second)
                continue;
            if (!makeFolder(path, error)) {
                problems.push_back(error);
                return false;
            }
        }
    }
    return true;
}

bool ServerLayout::install(const std::string& temporary, const ReleaseFile& file, const std::string& suffix,
                           std::string& error) const
{
    std::string target = nested(file, suffix);
    if (std::error_code renamed = platform::replaceFile(NativeName{temporary}, NativeName{target})) {
        error = "cannot put " + printable(target) + " in place: " + renamed.message();
        platform::removeFile(NativeName{temporary});
        return false;
    }
    return linkFlat(file, suffix, error);
}

bool ServerLayout::linkFlat(const ReleaseFile& file, const std::string& suffix, std::string& error) const
{
    std::string target = nested(file, suffix);
    std::string alias = flat(file, suffix);
    platform::FileStatus targetStatus, aliasStatus;
    if (std::error_code examined = platform::queryFileStatus(NativeName{target}, targetStatus)) {
        error = "cannot examine " + printable(target) + ": " + examined.message();
        return false;
    }
    // The flat name holds a backslash ("data\main.dat"): it must reach the system as it is.
    if (platform::queryFileStatus(NativeName{alias}, aliasStatus, false)) {
        // Nothing to replace: the link can take its name at once. Should another
        // name appear meanwhile, the replacing path below still applies.
        if (!platform::createHardLink(NativeName{target}, NativeName{alias}))
            return true;
    } else if (platform::isSameFile(aliasStatus, targetStatus)) {
        return true;
    }
    std::string link = TempName::unused(root);
    if (std::error_code linked = platform::createHardLink(NativeName{target}, NativeName{link})) {
        error = "cannot link " + printable(alias) + " to " + printable(target) + ": " + linked.message() +
                " (the server folder needs a file system with hard links)";
        return false;
    }
    if (std::error_code renamed = platform::replaceFile(NativeName{link}, NativeName{alias})) {
        error = "cannot put " + printable(alias) + " in place: " + renamed.message();
        platform::removeFile(NativeName{link});
        return false;
    }
    return true;
}
