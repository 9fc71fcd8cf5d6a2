/*
 * Finds the names under the server folder that no list accounts for, and removes them on request.
 * find first gathers the names in use into one set, from the lists at the top of the folder and
 * those of the kept releases. It then walks the tree and records what is not in the set in
 * unnamed, and the folders it went through in folders. A list that does not load or an index that
 * does not read makes it fail, since the names they hold would look left over. remove works on
 * what find recorded, so find must have succeeded first.
 */
#include "tools/Leftovers.h"

#include <algorithm>
#include <set>
#include <utility>

#include "patchcore/ChunkIndex.h"
#include "patchcore/FileEntry.h"
#include "patchcore/Sha256.h"
#include "tools/BlobFile.h"
#include "tools/KeptReleases.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "platform/File.h"
#include "tools/NestedName.h"
#include "tools/Printable.h"
#include "tools/RolloutPublisher.h"
#include "tools/StagingArea.h"

namespace {

using platform::NativeName;

// Lists are what the publisher writes: markup that opens with the "Head"
// element. Only top-level names without a backslash can be one (the names
// with one are the clients' names of listed files).
bool looksLikeList(const std::string& path)
{
    platform::File file;
    if (file.tryOpen(NativeName{path}, platform::File::Access::readNoFollow))
        return false;
    char start[5] = {};
    size_t got = 0;
    try {
        // Tested before reading, so that only regular files are read.
        if (!file.status().regular)
            return false;
        // A read may give fewer bytes than asked for, so it is repeated until five are there or
        // the file ends. A shorter file is no list.
        while (got < sizeof start) {
            size_t n = file.read(start + got, sizeof start - got);
            if (n == 0)
                break;
            got += n;
        }
    } catch (const platform::CFileException&) {
        return false;
    }
    return got == sizeof start && std::string(start, sizeof start) == "<Head";
}

// A file's chunk index and every chunk it names. An index that is named but
// cannot be read leaves its chunks unknown: nothing may then be pruned.
bool nameChunks(const std::string& serverDir, const FileEntry& entry, std::set<std::string>& named, std::string& error)
{
    Sha256::Digest indexHash;
    // An entry without an index hash names no chunks, and that is a success.
    auto hex = entry.chunkIndexSha256();
    if (!hex)
        return true;
    if (!Sha256::parseHex(*hex, indexHash)) {
        error = "a list names the chunk index '" + printable(*hex) + "', which is not a SHA-256";
        return false;
    }
    // A blob can stand under two names, its place in the store and the name clients ask for, and
    // both have to be kept. A hash that begins with ab has its store name in chunks/ab/.
    auto nameBlob = [&](const Sha256::Digest& hash) {
        std::string nested = "chunks/" + Sha256::hex(hash).substr(0, 2) + "/" + Sha256::hex(hash);
        named.insert(nested);
        named.insert(ChunkIndex::requestName(hash));
        return nested;
    };
    std::string path = nameBlob(indexHash);
    std::string bytes;
    ChunkIndex index;
    if (!BlobFile::read(serverDir + "/" + path, ChunkIndex::maxBytes, bytes, error))
        return false;
    // Checked against the hash before its chunks are believed: an altered index could leave out
    // chunks that are still in use.
    if (Sha256::of(bytes) != indexHash || !ChunkIndex::parse(bytes, index, error)) {
        error = "the chunk index " + printable(path) + " is not the one the list names";
        return false;
    }
    for (const ChunkIndex::Chunk& chunk : index.chunks)
        nameBlob(chunk.hash);
    return true;
}

} // namespace

// Starts from nothing each time, so it can be called again after the folder has changed.
bool Leftovers::find(std::string& error)
{
    unnamed.clear();
    folders.clear();
    unnamedFiles = 0;
    unnamedBytes = 0;

    std::vector<std::string> top;
    if (std::error_code listed = platform::listDirectory(NativeName{serverDir}, top)) {
        error = "cannot read the folder " + printable(serverDir) + ": " + listed.message();
        return false;
    }
    std::set<std::string> named;
    std::vector<std::string> lists;
    for (const std::string& name : top) {
        if (name.find('\\') != std::string::npos || StagingArea::isWorkingName(name) ||
            !looksLikeList(serverDir + "/" + name))
            continue;
        named.insert(name);
        lists.push_back(serverDir + "/" + name);
    }
    // The releases kept for --rollback need their chunks in the store; their
    // files they keep by links of their own, in a folder never left over, so
    // the live names of those files may go.
    const size_t liveLists = lists.size();
    for (const std::string& kept : KeptReleases::allLists(serverDir))
        lists.push_back(kept);
    // Live lists come first in the vector, so i < liveLists tells them from kept ones. Kept lists
    // add only their chunks and a rollout folder, not their file names.
    for (size_t i = 0; i < lists.size(); ++i) {
        PatchList list;
        if (!list.load(lists[i], PatchList::Keep::entries)) {
            error = "cannot read the list " + printable(lists[i]) + ", so what it names is not known";
            return false;
        }
        // A staged rollout's folder is a server folder of its own, whole.
        if (std::string rollout = RolloutPublisher::folderNamedBy(list); !rollout.empty())
            named.insert(rollout);
        PatchListIterator cursor(list);
        while (FileEntry* entry = cursor.nextFile()) {
            std::string path, fileName, suffix;
            int32_t compressedSize = 0;
            if (i < liveLists && entry->getPath(path) && entry->getName(fileName)) {
                // Each file is named in both forms, nested and flat; the flat one for the path "."
                // and a.txt is ".\a.txt". With a compressed copy, both forms with the suffix are
                // added too.
                std::string nested = nestedName(path, fileName);
                std::string flat = path + "\\" + fileName;
                named.insert(nested);
                named.insert(flat);
                if (entry->getCompressedSize(compressedSize) && entry->getCompressedSuffix(suffix)) {
                    named.insert(nested + suffix);
                    named.insert(flat + suffix);
                }
            }
            if (!nameChunks(serverDir, *entry, named, error))
                return false;
            cursor.advance();
        }
    }

    // Names that are hard links to one file share a volume and file id. Each name goes into
    // unnamed, but the file and its bytes are counted once.
    std::set<std::pair<uint64_t, uint64_t>> counted;
    // Folders still to be visited, relative to serverDir; the empty string is serverDir itself.
    // Its names come from top, read at the start, and it is never put into folders.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string folder = pending.back();
        pending.pop_back();
        std::vector<std::string> names;
        std::string folderPath = folder.empty() ? serverDir : serverDir + "/" + folder;
        if (folder.empty())
            names = top;
        else if (std::error_code listed = platform::listDirectory(NativeName{folderPath}, names)) {
            error = "cannot read the folder " + printable(folderPath) + ": " + listed.message();
            return false;
        }
        if (!folder.empty())
            folders.push_back(folder);
        for (const std::string& name : names) {
            // Working names and the kept releases' folder are passed over at the top level only;
            // deeper down, the same names are treated like others.
            if (folder.empty() && (StagingArea::isWorkingName(name) || name == KeptReleases::folderName))
                continue;
            std::string relative = folder.empty() ? name : folder + "/" + name;
            // Lists name files only: a named name needs no look (most of them).
            if (named.count(relative))
                continue;
            platform::FileStatus st;
            // A name whose status cannot be had is not listed, so remove will not touch it.
            if (platform::queryFileStatus(NativeName{serverDir + "/" + relative}, st, false))
                continue;
            if (st.directory) {
                pending.push_back(relative);
            } else {
                unnamed.push_back(relative);
                if (counted.insert({st.volume, st.fileId}).second) {
                    ++unnamedFiles;
                    unnamedBytes += st.size;
                }
            }
        }
    }
    // Sorting puts "data" before "data/maps", the order remove depends on.
    std::sort(unnamed.begin(), unnamed.end());
    std::sort(folders.begin(), folders.end());
    return true;
}

// Goes on after a failure and adds a line to problems for each, so one stubborn file does not hold
// up the rest.
void Leftovers::remove(std::vector<std::string>& problems)
{
    for (const std::string& name : unnamed)
        if (std::error_code removed = platform::removeFile(NativeName{serverDir + "/" + name}))
            problems.push_back("cannot remove " + printable(serverDir + "/" + name) + ": " + removed.message());
    // Inner folders sort after their outer ones: backwards, each is emptied first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::vector<std::string> names;
        std::string path = serverDir + "/" + *it;
        // folders holds every folder visited, also those with named files inside. Listing it again
        // now shows whether it is empty; one that is not stays, without a problem being reported.
        if (!platform::listDirectory(NativeName{path}, names) && names.empty())
            if (std::error_code removed = platform::removeDirectory(NativeName{path}))
                problems.push_back("cannot remove the folder " + printable(path) + ": " + removed.message());
    }
}
