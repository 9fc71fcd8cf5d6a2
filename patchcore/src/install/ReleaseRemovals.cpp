#include "ReleaseRemovals.h"

#include <algorithm>

#include "SafePath.h"
#include "patchcore/FileEntry.h"
#include "patchcore/TrustException.h"
#include "platform/File.h"

namespace {

// Whether path names a plain file of the process's own: no link at the name,
// no folder, device or pipe, no second name (a hard link to a file elsewhere).
// Answers errc::no_such_file_or_directory when nothing has the name, and
// fileError::notOwnFile for anything but such a file.
std::error_code ownPlainFile(const std::string& path)
{
    platform::FileStatus status;
    if (std::error_code error =
            platform::queryFileStatus(platform::NativeName{platform::localName(path)}, status, false))
        return error;
    if (!status.regular)
        return platform::fileError::notOwnFile;
    platform::File file;
    if (std::error_code error = file.tryOpen(path, platform::File::Access::ownExisting))
        return error;
    file.close();
    return {};
}

// FNV-1a, 64 bits.
uint64_t hashOf(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string ReleaseRemovals::foldedPath(const std::string& path)
{
    std::string folded = path;
    for (char& c : folded) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

ReleaseRemovals::ReleaseRemovals(const PatchList& document, std::string listName, std::string recordFile)
    : listName(std::move(listName)), record(std::move(recordFile))
{
    if (!record.load())
        throw TrustException("the record of files installed by signed patch lists, " + record.file() +
                             ", cannot be read. Please contact the vendor.");
    for (const auto& element : document.elements()) {
        const std::string tag = element->getTag();
        if (tag == "File") {
            if (std::optional<std::string> path = SafePath::localPath(static_cast<const FileEntry&>(*element))) {
                namedFolded.push_back(hashOf(foldedPath(*path)));
                // A name with a line end cannot be recorded (nor, then, removed).
                if (path->find_first_of("\r\n") == std::string::npos)
                    named.insert(std::move(*path));
            }
        } else if (tag == "Remove") {
            // Read as a file entry reads its Name and Path, checked as one is.
            if (std::optional<std::string> path = SafePath::localPath(FileEntry(*element)))
                removals.push_back(std::move(*path));
        }
    }
    std::sort(namedFolded.begin(), namedFolded.end());
}

bool ReleaseRemovals::namesFolded(const std::string& path) const
{
    return std::binary_search(namedFolded.begin(), namedFolded.end(), hashOf(foldedPath(path)));
}

void ReleaseRemovals::apply(ProgressListener& listener)
{
    const std::set<std::string>& installed = record.paths(listName);
    std::set<std::string> failed;
    for (const std::string& path : removals) {
        if (!installed.count(path) || named.count(path) || namesFolded(path) || failed.count(path))
            continue;
        std::error_code error = ownPlainFile(path);
        if (error == std::errc::no_such_file_or_directory)
            continue; // gone already: the player's or an earlier run's doing
        if (error == platform::fileError::notOwnFile || error == std::errc::too_many_symbolic_link_levels) {
            // Made something else since (a link, a second name, a folder): no
            // longer this installation's file, nor in its record.
            listener.setStatus("Left " + path + " in place: it is no longer a plain file of this installation");
            continue;
        }
        if (!error) {
            listener.setStatus("Removing " + path + "...");
            error = platform::removeFile(path);
        }
        if (error) {
            listener.setStatus("Could not remove " + path + " (" + error.message() +
                               "); it stays, unused, and the next update tries again");
            failed.insert(path);
        }
    }
    // Called once: the new list's paths become the record.
    std::set<std::string> kept = std::move(named);
    kept.insert(failed.begin(), failed.end());
    if (kept != installed && !record.record(listName, kept))
        throw TrustException("the list name " + listName + " cannot be recorded. Please contact the vendor.");
}
