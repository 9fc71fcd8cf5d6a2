#include "tools/ServerLayout.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/Printable.h"
#include "tools/TempName.h"

namespace {

bool makeFolder(const std::string& path, std::string& error)
{
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    int cause = errno;
    struct stat st;
    if (cause == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    error = "cannot create the folder " + printable(path) + ": " +
            (cause == EEXIST ? std::string("something else has that name") : std::strerror(cause));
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
        struct stat st;
        if (::stat(prefix.c_str(), &st) != 0 && !makeFolder(prefix, error)) {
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
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot put " + printable(target) + " in place: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return linkFlat(file, suffix, error);
}

bool ServerLayout::linkFlat(const ReleaseFile& file, const std::string& suffix, std::string& error) const
{
    std::string target = nested(file, suffix);
    std::string alias = flat(file, suffix);
    struct stat targetStatus, aliasStatus;
    if (::stat(target.c_str(), &targetStatus) != 0) {
        error = "cannot examine " + printable(target) + ": " + std::strerror(errno);
        return false;
    }
    if (::lstat(alias.c_str(), &aliasStatus) != 0) {
        // Nothing to replace: the link can take its name at once. Should another
        // name appear meanwhile, the replacing path below still applies.
        if (::link(target.c_str(), alias.c_str()) == 0)
            return true;
    } else if (aliasStatus.st_dev == targetStatus.st_dev && aliasStatus.st_ino == targetStatus.st_ino) {
        return true;
    }
    std::string link = TempName::unused(root);
    if (::link(target.c_str(), link.c_str()) != 0) {
        error = "cannot link " + printable(alias) + " to " + printable(target) + ": " + std::strerror(errno) +
                " (the server folder needs a file system with hard links)";
        return false;
    }
    if (::rename(link.c_str(), alias.c_str()) != 0) {
        error = "cannot put " + printable(alias) + " in place: " + std::strerror(errno);
        ::unlink(link.c_str());
        return false;
    }
    return true;
}
