#include "ChunkAssembler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "transfer/DownloadScheduler.h"
#include "FileFetcher.h"
#include "install/FileInstaller.h"
#include "transfer/ResumeState.h"
#include "transfer/RunCancelled.h"
#include "patchcore/ChunkCodec.h"
#include "patchcore/ChunkIndex.h"
#include "patchcore/Chunker.h"
#include "patchcore/Crc32.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/Sha256.h"
#include "platform/File.h"
#include "platform/Internet.h"

namespace {

constexpr size_t blockSize = 64 * 1024;
// How many chunks past the one being assembled each connection may fetch:
// they wait in partial files (at most maxSize each), so the memory does not
// grow with them, and the workers stay busy while the old file's chunks are
// copied.
constexpr size_t chunksAheadPerConnection = 8;
// While the file is assembled the system is asked, each time this much more
// was written, to start putting it on the disk: the flush before the install
// then waits for the last part only.
constexpr int64_t commitStep = 8 << 20;
// What an interrupted update left is looked through for chunks the old file
// lacks; those found are held in memory up to this much, the rest fetched.
constexpr size_t leftoverBytes = 64u << 20;
// The old file is read this much at a time, and each window cut and its
// chunks hashed on this many threads.
constexpr size_t scanWindow = 16u << 20;
constexpr size_t scanThreads = 4;
const char* const assemblyStatus = "Downloading the changed parts...";

// A local file chunks are taken from, read forward; a chunk that lies
// behind the position opens it again.
struct LocalFile {
    LocalFile(std::string name, platform::File::Access access) : name(std::move(name)), access(access) {}

    std::string name;
    platform::File::Access access;
    platform::File file;
    int64_t at = -1;

    // Reads length bytes at offset into buffer; false when they are not there
    // (the file changed since it was looked through).
    bool read(int64_t offset, size_t length, char* buffer)
    {
        if (at < 0 || at > offset) {
            file.close();
            file.openOrThrow(name, access);
            at = 0;
        }
        while (at < offset) {
            size_t n = file.read(buffer, static_cast<size_t>(std::min<int64_t>(offset - at, Chunker::maxSize)));
            if (n == 0)
                return false;
            at += static_cast<int64_t>(n);
        }
        size_t got = 0;
        while (got < length) {
            size_t n = file.read(buffer + got, length - got);
            if (n == 0)
                return false;
            got += n;
            at += static_cast<int64_t>(n);
        }
        return true;
    }
};

// Where a chunk lies in the local files.
struct Place {
    size_t file = 0;
    int64_t offset = 0;
    uint32_t length = 0;
};

// Splits the local file at name into chunks and hands each whose length some
// wanted chunk has (the rest cannot match: they need no hash) to found, with
// its hash and offset, in order. The file is read in large windows, each cut
// and its chunks hashed on a few threads at once: the old file is on the
// update's critical path.
// Quietly nothing when the file cannot be read, or is not a plain file when
// opened with readNoFollow; what was found before a read error is still good
// (the whole result is checked against the list).
void scanLocal(const std::string& name, platform::File::Access access, const std::set<uint32_t>& wanted,
               const std::function<void(const Sha256::Digest&, int64_t, const unsigned char*, size_t)>& found,
               const std::function<bool()>& cancelled)
{
    platform::File file;
    if (file.tryOpen(name, access))
        return;
    std::vector<unsigned char> window(scanWindow + Chunker::maxSize);
    size_t filled = 0;
    bool ended = false;
    int64_t windowOffset = 0;
    struct Cut {
        size_t start;
        size_t length;
        Sha256::Digest hash;
    };
    std::vector<Cut> cuts;
    std::vector<size_t> lengths;
    try {
        if (access == platform::File::Access::readNoFollow && !file.status().regular)
            return;
        while (!ended || filled > 0) {
            while (!ended && filled < window.size()) {
                size_t n = file.read(window.data() + filled, window.size() - filled);
                if (n == 0)
                    ended = true;
                filled += n;
            }
            if (cancelled())
                throw RunCancelled();
            // Cut while a maximal chunk is ahead (or the file ends): each cut
            // sees what it would see in the whole file.
            lengths.clear();
            const size_t at = Chunker::cutBlock(window.data(), filled, ended, scanThreads, lengths);
            cuts.clear();
            size_t start = 0;
            for (size_t length : lengths) {
                cuts.push_back({start, length, {}});
                start += length;
            }
            auto hashSome = [&](size_t first, size_t step) {
                Sha256 sha;
                for (size_t i = first; i < cuts.size(); i += step)
                    if (wanted.count(static_cast<uint32_t>(cuts[i].length))) {
                        sha.update(window.data() + cuts[i].start, cuts[i].length);
                        cuts[i].hash = sha.finish();
                    }
            };
            std::vector<std::thread> helpers;
            for (size_t t = 1; t < scanThreads; ++t)
                helpers.emplace_back(hashSome, t, scanThreads);
            hashSome(0, scanThreads);
            for (std::thread& helper : helpers)
                helper.join();
            for (const Cut& cut : cuts)
                if (wanted.count(static_cast<uint32_t>(cut.length)))
                    found(cut.hash, windowOffset + static_cast<int64_t>(cut.start), window.data() + cut.start,
                          cut.length);
            std::memmove(window.data(), window.data() + at, filled - at);
            filled -= at;
            windowOffset += static_cast<int64_t>(at);
        }
    } catch (const platform::CFileException&) {
        // Keep what was found.
    }
}

// However an assembly ends, the workers are stopped and joined (their
// partial files removed); what was assembled and not installed stays for the
// next attempt, which takes up the chunks in it.
struct Unfinished {
    std::unique_ptr<DownloadScheduler>& parts;
    std::unique_ptr<FileInstaller>& installer;
    ~Unfinished()
    {
        parts.reset();
        if (installer)
            installer->keepTemporary();
    }
};

std::string lowerExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool ChunkAssembler::offered(const FileEntry& entry)
{
    return entry.chunkIndex() || entry.chunkIndexSha256() || entry.chunkIndexSize();
}

std::vector<std::string> ChunkAssembler::othersBeside(const std::string& localPath, int64_t size)
{
    const size_t separator = localPath.rfind('\\');
    const std::string folder = separator == std::string::npos ? "" : localPath.substr(0, separator + 1);
    const std::string own = localPath.substr(folder.size());
    const std::string extension = lowerExtension(own);
    std::vector<std::string> names;
    platform::listDirectory(platform::NativeName{platform::localName(folder.empty() ? "." : folder)}, names);
    struct Candidate {
        int64_t distance;
        int64_t size;
        std::string name;
        bool operator<(const Candidate& other) const
        {
            return distance != other.distance ? distance < other.distance : name < other.name;
        }
    };
    std::vector<Candidate> near;
    for (const std::string& name : names) {
        // A name with "\\" in it cannot be written as a list's path.
        if (name == own || name.find('\\') != std::string::npos || lowerExtension(name) != extension ||
            endsWith(name, FileInstaller::temporarySuffix))
            continue;
        platform::FileStatus status;
        // A link is passed over: it may lead anywhere, and is not a rename's leftover.
        if (platform::queryFileStatus(platform::NativeName{platform::localName(folder + name)}, status, false) ||
            !status.regular || status.size < size / 2 ||
            status.size > 2 * size)
            continue;
        near.push_back({std::abs(status.size - size), status.size, folder + name});
    }
    std::sort(near.begin(), near.end());
    std::vector<std::string> chosen;
    int64_t bytes = 0;
    for (const Candidate& candidate : near) {
        if (chosen.size() == maxOthers)
            break;
        if (bytes + candidate.size > 2 * size)
            continue;
        bytes += candidate.size;
        chosen.push_back(candidate.name);
    }
    return chosen;
}

bool ChunkAssembler::fetchBlob(const std::string& name, uint32_t size, DownloadScheduler* parts, std::string& out,
                               std::string& why)
{
    out.clear();
    std::string partial;
    if (!fetch.fetchPart(name, static_cast<int32_t>(size), parts, fetchedBytes, partial, why))
        return false;
    // A complete partial holds exactly size bytes.
    try {
        platform::File file;
        file.openOrThrow(partial, platform::File::Access::ownExisting);
        out.resize(size);
        size_t count = 0;
        while (count < size) {
            size_t n = file.read(out.data() + count, std::min(blockSize, size - count));
            if (n == 0)
                break;
            count += n;
        }
        out.resize(count);
    } catch (...) {
        ResumeState::discard(partial);
        throw;
    }
    ResumeState::discard(partial);
    if (out.size() != size) {
        why = name + " is not the size the chunk index gives";
        return false;
    }
    return true;
}

// Where the chunks the new content needs are found here.
struct ChunkAssembler::Found {
    // How often the new content uses each chunk, and the lengths of its chunks.
    std::map<Sha256::Digest, int> uses;
    std::set<uint32_t> lengths;
    // The old file, or the files that may be it under another name.
    std::deque<LocalFile> files;
    std::map<Sha256::Digest, Place> inOld;
    // Chunks kept in memory: from an interrupted update's leftovers, and
    // fetched chunks the content uses again.
    std::map<Sha256::Digest, std::string> held;
};

// What was written of the new content so far.
struct ChunkAssembler::Written {
    Crc32 crc32;
    uint32_t checksum = 0;
    int64_t length = 0;
    Sha256 sha;
};

bool ChunkAssembler::fetchAndInstall(const FileEntry& entry, const std::string& localPath,
                                     const PlanListener& onPlan, std::string& why)
{
    Sha256::Digest indexHash;
    if (!indexNamed(entry, indexHash)) {
        why = "its chunk index is not named as it must be";
        return false;
    }
    ProgressListener& listener = fetch.progress();
    fetch.setDownloadStatus(assemblyStatus);
    std::unique_ptr<FileInstaller> installer;
    std::unique_ptr<DownloadScheduler> parts;
    Unfinished unfinished{parts, installer};
    try {
        ChunkIndex index;
        if (!fetchIndex(entry, indexHash, index, why))
            return false;
        Found found = findLocal(index, localPath, *entry.size());
        const int64_t missing = planMissing(index, found, onPlan, parts);
        if (!fetch.makeFolders(entry)) {
            why = "its folder could not be created";
            return false;
        }
        fetch.makeRoomFor(localPath);
        installer = std::make_unique<FileInstaller>(localPath, entry);
        platform::File& out = installer->createTemporary();
        listener.setStatus(assemblyStatus);
        listener.startFile(localPath, static_cast<int32_t>(missing));
        Written written;
        if (!assemble(index, found, parts.get(), out, written, why))
            return false;
        parts.reset();
        if (!describes(entry, written)) {
            why = "the assembled file is not the one the list describes";
            return false;
        }
    } catch (const platform::CInternetException& e) {
        if (fetch.cancelRequested())
            throw RunCancelled();
        why = "the transfer failed: " + e.errorText();
        return false;
    } catch (const platform::CFileException& e) {
        why = "it could not be assembled here: " + e.errorText();
        return false;
    }
    fetch.install(std::move(installer));
    return true;
}

bool ChunkAssembler::indexNamed(const FileEntry& entry, Sha256::Digest& indexHash)
{
    const std::optional<std::string> indexName = entry.chunkIndex();
    const std::optional<std::string> indexHex = entry.chunkIndexSha256();
    const std::optional<int32_t> indexSize = entry.chunkIndexSize();
    // The index is asked for only by the name its hash gives: a list cannot
    // lead this path anywhere else on the server.
    return indexName && indexHex && indexSize && entry.size() && Sha256::parseHex(*indexHex, indexHash) &&
           *indexName == ChunkIndex::requestName(indexHash) && *indexSize > 0 &&
           static_cast<size_t>(*indexSize) <= ChunkIndex::maxBytes;
}

bool ChunkAssembler::fetchIndex(const FileEntry& entry, const Sha256::Digest& indexHash, ChunkIndex& index,
                                std::string& why)
{
    const std::string indexName = *entry.chunkIndex();
    const int32_t indexSize = *entry.chunkIndexSize();
    ProgressListener& listener = fetch.progress();
    listener.setStatus(assemblyStatus);
    listener.startFile(indexName, indexSize);
    std::string indexBytes;
    std::string error;
    if (!fetchBlob(indexName, static_cast<uint32_t>(indexSize), nullptr, indexBytes, why))
        return false;
    if (Sha256::of(indexBytes) != indexHash || !ChunkIndex::parse(indexBytes, index, error) ||
        index.fileSize() != *entry.size()) {
        why = "its chunk index is not the one the list names";
        return false;
    }
    return true;
}

ChunkAssembler::Found ChunkAssembler::findLocal(const ChunkIndex& index, const std::string& localPath,
                                                int64_t size)
{
    Found found;
    for (const ChunkIndex::Chunk& chunk : index.chunks) {
        ++found.uses[chunk.hash];
        found.lengths.insert(chunk.length);
    }
    auto cancelled = [&] { return fetch.cancelRequested(); };
    fetch.progress().setStatus("Looking for the parts already here...");
    // The old file; when there is none, the files that may be it under
    // another name.
    if (platform::fileExists(localPath))
        found.files.emplace_back(localPath, platform::File::Access::read);
    else
        for (const std::string& other : othersBeside(localPath, size))
            found.files.emplace_back(other, platform::File::Access::readNoFollow);
    for (size_t i = 0; i < found.files.size(); ++i)
        scanLocal(found.files[i].name, found.files[i].access, found.lengths,
                  [&](const Sha256::Digest& hash, int64_t offset, const unsigned char*, size_t length) {
                      if (found.uses.count(hash))
                          found.inOld.emplace(hash, Place{i, offset, static_cast<uint32_t>(length)});
                  },
                  cancelled);
    // The leftovers of an interrupted update go when it starts again, so
    // what they hold is taken into memory now.
    size_t heldBytes = 0;
    for (const std::string& leftover :
         {localPath + FileInstaller::temporarySuffix, std::string(FileFetcher::temporaryName)}) {
        scanLocal(leftover, platform::File::Access::readNoFollow, found.lengths,
                  [&](const Sha256::Digest& hash, int64_t, const unsigned char* data, size_t length) {
                      if (found.uses.count(hash) && !found.inOld.count(hash) && !found.held.count(hash) &&
                          heldBytes + length <= leftoverBytes) {
                          found.held.emplace(hash, std::string(reinterpret_cast<const char*>(data), length));
                          heldBytes += length;
                      }
                  },
                  cancelled);
    }
    return found;
}

int64_t ChunkAssembler::planMissing(const ChunkIndex& index, const Found& found, const PlanListener& onPlan,
                                    std::unique_ptr<DownloadScheduler>& parts)
{
    // The missing chunks, each once, in the order the file needs them.
    int64_t missing = 0;
    std::vector<DownloadScheduler::Job> jobs;
    std::set<Sha256::Digest> planned;
    for (const ChunkIndex::Chunk& chunk : index.chunks)
        if (!found.inOld.count(chunk.hash) && !found.held.count(chunk.hash) && planned.insert(chunk.hash).second) {
            missing += chunk.stored;
            jobs.push_back({ChunkIndex::requestName(chunk.hash), static_cast<int32_t>(chunk.stored)});
        }
    onPlan(fetchedBytes + missing);
    if (connections > 1 && jobs.size() > 1) {
        RemoteSite& site = fetch.remoteSite();
        parts = std::make_unique<DownloadScheduler>(
            std::move(jobs), connections, [&site](const std::atomic<bool>& stop) { return site.openAnother(stop); },
            retryAfterBound, false, chunksAheadPerConnection * connections);
    }
    return missing;
}

bool ChunkAssembler::assemble(const ChunkIndex& index, Found& found, DownloadScheduler* parts, platform::File& out,
                              Written& written, std::string& why)
{
    std::vector<char> buffer(Chunker::maxSize);
    for (const ChunkIndex::Chunk& chunk : index.chunks) {
        if (fetch.cancelRequested())
            throw RunCancelled();
        std::string fetched;
        const char* data = chunkData(chunk, found, parts, buffer, fetched, why);
        if (!data)
            return false;
        out.write(data, chunk.length);
        if ((written.length + chunk.length) / commitStep != written.length / commitStep)
            out.startCommit();
        written.crc32.update(data, static_cast<int32_t>(chunk.length), written.checksum);
        if (fetch.checksContent())
            written.sha.update(data, chunk.length);
        written.length += chunk.length;
        if (--found.uses[chunk.hash] == 0)
            found.held.erase(chunk.hash);
    }
    return true;
}

const char* ChunkAssembler::chunkData(const ChunkIndex::Chunk& chunk, Found& found, DownloadScheduler* parts,
                                      std::vector<char>& buffer, std::string& fetched, std::string& why)
{
    auto kept = found.held.find(chunk.hash);
    if (kept != found.held.end())
        return kept->second.data();
    auto here = found.inOld.find(chunk.hash);
    if (here != found.inOld.end()) {
        const Place& place = here->second;
        if (!found.files[place.file].read(place.offset, place.length, buffer.data())) {
            why = "the old file changed while it was being updated";
            return nullptr;
        }
        return buffer.data();
    }
    std::string stored;
    if (!fetchBlob(ChunkIndex::requestName(chunk.hash), chunk.stored, parts, stored, why))
        return nullptr;
    if (!ChunkCodec::restore(stored, chunk.length, fetched) || Sha256::of(fetched) != chunk.hash) {
        why = "a part from the server is not the one the chunk index names";
        return nullptr;
    }
    // A chunk the file uses again is kept for the next time.
    if (found.uses[chunk.hash] > 1)
        found.held.emplace(chunk.hash, fetched);
    return fetched.data();
}

bool ChunkAssembler::describes(const FileEntry& entry, Written& written) const
{
    FileFetcher::Received received;
    received.checksum = written.checksum;
    received.length = written.length;
    return FileFetcher::matchesEntry(entry, received) && written.length == *entry.size() &&
           (!fetch.checksContent() || written.sha.finish() == ListVerifier::expectedHash(entry));
}
