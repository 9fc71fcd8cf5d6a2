/*
 * Works out what a publish would do to the live release and reports it through progress. report
 * measures each new file, compares it with the live record, and hands added and changed files to
 * weigh, which picks one way of fetching: chunks, a gzip copy or the whole file. Sizes are found
 * by doing the work and dropping the output: the file is really compressed, or really split and
 * looked up in the store. report also fills removedFiles, which previewPrune reads, so report has
 * to run first.
 */
#include "tools/DryRun.h"

#include <set>
#include <zlib.h>

#include "patchcore/ChunkIndex.h"
#include "patchcore/Chunker.h"
#include "patchcore/Crc32.h"
#include "patchcore/Sha256.h"
#include "platform/File.h"
#include "tools/ChunkStore.h"
#include "tools/ContentChecksum.h"
#include "tools/Leftovers.h"
#include "tools/Printable.h"
#include "tools/SizeText.h"

namespace {

using platform::NativeName;

// The publisher's own level for copies (Publisher.cpp), so the size told is the size made.
constexpr int compressionLevel = 9;

// A list's full path (data\main.dat, .\a.txt) as the publisher names files: data/main.dat.
std::string shown(std::string fullPath)
{
    if (fullPath.rfind(".\\", 0) == 0)
        fullPath.erase(0, 2);
    for (char& c : fullPath)
        if (c == '\\')
            c = '/';
    return printable(fullPath);
}

std::string count(size_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

} // namespace

// Compresses the whole file and keeps nothing but the byte count. size means something only when
// true is returned: a read that fails half-way leaves the count so far in it.
bool DryRun::gzipSize(const std::string& path, int64_t& size, std::string& error)
{
    platform::File in;
    if (std::error_code opened = in.tryOpen(NativeName{path}, platform::File::Access::readNoFollow)) {
        error = "cannot read " + printable(path) + ": " + opened.message();
        return false;
    }
    z_stream z{};
    // 15 is the largest window; the added 16 makes zlib write a gzip header and trailer, so both
    // are part of size.
    if (deflateInit2(&z, compressionLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "cannot start compressing";
        return false;
    }
    std::vector<unsigned char> input(128 * 1024), output(256 * 1024);
    size = 0;
    bool ok = true;
    // Failures leave the loop through ok, not by a return, so that deflateEnd below still frees
    // the zlib state.
    for (bool last = false; ok && !last;) {
        size_t n = 0;
        try {
            n = in.read(input.data(), input.size());
        } catch (const platform::CFileException& e) {
            error = "cannot read " + printable(path) + ": " + e.code().message();
            ok = false;
            break;
        }
        // A read of 0 bytes is the end of the file. The pass still goes on, without input, because
        // Z_FINISH has to bring out what zlib holds back and the trailer. An empty file gets here
        // on its first pass.
        last = n == 0;
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(n);
        int result = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again. If the
        // data ended exactly with the buffer, that call returns Z_BUF_ERROR, which ends this loop
        // and is not a failure.
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            size += static_cast<int64_t>(output.size() - z.avail_out);
        } while (result == Z_OK && z.avail_out == 0);
        if (result == Z_STREAM_ERROR) {
            error = "cannot compress " + printable(path);
            ok = false;
        }
    }
    deflateEnd(&z);
    return ok;
}

// Adds to weighed, so the caller passes a fresh one. chunks counts repeats too; missing and bytes
// count a chunk once, and only if the live store lacks it. For the chunks A B A with B in the
// store, chunks is 3, missing is 1, and bytes is the length of A plus the index.
bool DryRun::weighChunks(const std::string& path, Weighed& weighed, std::string& error) const
{
    platform::File in;
    if (std::error_code opened = in.tryOpen(NativeName{path}, platform::File::Access::readNoFollow)) {
        error = "cannot read " + printable(path) + ": " + opened.message();
        return false;
    }
    std::set<std::string> counted; // a chunk that repeats is fetched once
    bool ok = true;
    try {
        Chunker::split([&](unsigned char* buffer, size_t capacity) { return in.read(buffer, capacity); },
                       [&](const unsigned char* data, size_t length) {
                           ++weighed.chunks;
                           const Sha256::Digest hash =
                               Sha256::of(std::string(reinterpret_cast<const char*>(data), length));
                           const ReleaseFile blob = ChunkStore::blob(hash);
                           platform::FileStatus st;
                           // An error code that is not set means the blob was found. The return
                           // leaves only this callback; the splitting goes on.
                           if (!platform::queryFileStatus(NativeName{live.nested(blob)}, st) && st.regular)
                               return;
                           if (!counted.insert(blob.name).second)
                               return;
                           ++weighed.missing;
                           weighed.bytes += static_cast<int64_t>(length);
                       });
    } catch (const platform::CFileException& e) {
        error = "cannot read " + printable(path) + ": " + e.code().message();
        ok = false;
    }
    // The client asks for the file's new index first; its size depends on the count alone.
    ChunkIndex index;
    index.chunks.resize(weighed.chunks);
    weighed.bytes += static_cast<int64_t>(index.serialize().size());
    return ok;
}

// Chunks are decided first, by size alone: a file of at least minFileSize goes that way without
// its gzip size being worked out.
bool DryRun::weigh(const ReleaseFile& file, bool mayCompress, Weighed& weighed, std::string& error) const
{
    const std::string path = options.releaseDir + "/" + file.nestedPath();
    if (options.chunks && file.size >= ChunkStore::minFileSize) {
        weighed.fetch = Fetch::chunks;
        return weighChunks(path, weighed, error);
    }
    // With a size of 1000 and minSaving 10, a copy of 900 bytes is taken (90000 <= 90000) and one
    // of 901 is not. The separate test against file.size counts when minSaving is 0: a copy as big
    // as the file would pass the other one.
    if (mayCompress) {
        int64_t compressed = 0;
        if (!gzipSize(path, compressed, error))
            return false;
        // As the publish decides: offered when it saves --min-saving.
        if (compressed < file.size && compressed * 100 <= file.size * (100 - options.minSaving)) {
            weighed.fetch = Fetch::gzip;
            weighed.bytes = compressed;
            return true;
        }
    }
    weighed.fetch = Fetch::whole;
    weighed.bytes = file.size;
    return true;
}

// copyBlocked is read with the index of files, so it needs an entry for each. liveFiles is keyed
// by full path. A file that cannot be read or weighed is added to problems and the loop goes on,
// so one run tells of them all. The result is true only if problems ends up empty, entries from
// before the call included.
bool DryRun::report(const std::vector<ReleaseFile>& files, const std::vector<bool>& copyBlocked,
                    const std::map<std::string, LiveFile>& liveFiles, std::vector<std::string>& problems)
{
    progress.phase("Dry run: what publishing " + printable(options.releaseDir) + " into " +
                   printable(options.serverDir) + " would do (nothing is written)");
    size_t added = 0, changed = 0, unchanged = 0, removed = 0;
    int64_t totalBytes = 0;
    struct Kind {
        size_t files = 0;
        int64_t bytes = 0;
    } whole, gzip, chunked;
    size_t chunks = 0, missingChunks = 0;
    std::set<std::string> named;
    for (size_t i = 0; i < files.size(); ++i) {
        const ReleaseFile& file = files[i];
        // Noted before the file is read, so that one that fails below is not also reported as
        // removed.
        named.insert(file.fullPath());
        totalBytes += file.size;
        const std::string path = options.releaseDir + "/" + file.nestedPath();
        uint32_t crc = 0;
        int64_t length = 0;
        std::string error;
        if (!ContentChecksum::ofFile(path, crc32, crc, length, error)) {
            problems.push_back("cannot read " + printable(file.nestedPath()) + ": " + error);
            continue;
        }
        auto it = liveFiles.find(file.fullPath());
        if (it != liveFiles.end() && it->second.size == length && it->second.crc == crc) {
            ++unchanged;
            continue;
        }
        const bool isNew = it == liveFiles.end();
        (isNew ? added : changed)++;
        Weighed weighed;
        if (!weigh(file, options.gzip && !copyBlocked[i], weighed, error)) {
            problems.push_back("cannot weigh " + printable(file.nestedPath()) + ": " + error);
            continue;
        }
        std::string how;
        switch (weighed.fetch) {
        case Fetch::chunks:
            ++chunked.files;
            chunked.bytes += weighed.bytes;
            chunks += weighed.chunks;
            missingChunks += weighed.missing;
            how = SizeText::of(weighed.bytes) + " in chunks (" + std::to_string(weighed.missing) + " of " +
                  std::to_string(weighed.chunks) + " chunks not in the store, and its index)";
            break;
        case Fetch::gzip:
            ++gzip.files;
            gzip.bytes += weighed.bytes;
            how = SizeText::of(weighed.bytes) + " as its gzip copy";
            break;
        default:
            ++whole.files;
            whole.bytes += weighed.bytes;
            how = SizeText::of(weighed.bytes) + ", the whole file";
            break;
        }
        progress.phase(std::string(isNew ? "  added     " : "  changed   ") + printable(file.nestedPath()) + " (" +
                       SizeText::of(file.size) + "): a client fetches " + how);
    }
    // Names in the live list that the new one lacks; previewPrune needs them again later.
    for (const auto& [name, recorded] : liveFiles)
        if (!named.count(name)) {
            ++removed;
            removedFiles.push_back(name);
            progress.phase("  removed   " + shown(name) + " (" + SizeText::of(recorded.size) +
                           "): the new list no longer names it");
        }
    progress.phase("  " + std::to_string(added) + " added, " + std::to_string(changed) + " changed, " +
                   std::to_string(removed) + " removed, " + std::to_string(unchanged) + " unchanged");
    const int64_t fetched = whole.bytes + gzip.bytes + chunked.bytes;
    std::string fetch = "A client on the live release fetches " + SizeText::of(fetched);
    if (fetched > 0) {
        std::vector<std::string> parts;
        if (whole.files)
            parts.push_back(SizeText::of(whole.bytes) + " as whole files (" + count(whole.files, "file") + ")");
        if (gzip.files)
            parts.push_back(SizeText::of(gzip.bytes) + " as gzip copies (" + count(gzip.files, "file") + ")");
        if (chunked.files)
            parts.push_back(SizeText::of(chunked.bytes) + " in chunks (" + count(chunked.files, "file") + ", " +
                            std::to_string(missingChunks) + " of " + std::to_string(chunks) +
                            " chunks not in the store, and the indexes; before compression)");
        fetch += ":";
        for (size_t i = 0; i < parts.size(); ++i)
            fetch += (i ? "; " : " ") + parts[i];
    }
    progress.phase(fetch);
    progress.phase("Would publish " + count(files.size(), "file") + " (" + SizeText::of(totalBytes) + ")");
    return problems.empty();
}

// Leftovers goes by the lists now in the server folder, and these still name the files the new
// list drops. Such files would be left over only after the publish, so they are told separately,
// from removedFiles.
bool DryRun::previewPrune(std::string& error)
{
    Leftovers leftovers(options.serverDir);
    if (!leftovers.find(error))
        return false;
    for (const std::string& name : leftovers.names())
        progress.phase("  would prune " + printable(name));
    std::string line = "--prune would remove " + count(static_cast<size_t>(leftovers.files()), "file") + " (" +
                       SizeText::of(leftovers.bytes()) + ") that no list in " + printable(options.serverDir) +
                       " names now";
    if (!removedFiles.empty())
        line += ", and then the " + count(removedFiles.size(), "file") +
                " the new list no longer names (with their copies and the chunks only they use) unless "
                "another list there names them";
    progress.phase(line);
    return true;
}
