#include "ChunkAssembler.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "FileFetcher.h"
#include "FileInstaller.h"
#include "RunCancelled.h"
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
// What an interrupted update left is looked through for chunks the old file
// lacks; those found are held in memory up to this much, the rest fetched.
constexpr size_t leftoverBytes = 64u << 20;
// The old file is read and cut this much at a time, and its chunks hashed on
// this many threads.
constexpr size_t scanWindow = 16u << 20;
constexpr size_t hashThreads = 4;

struct Place {
    int64_t offset = 0;
    uint32_t length = 0;
};

// Splits the local file at name into chunks and hands each whose length some
// wanted chunk has (the rest cannot match: they need no hash) to found, with
// its hash and offset, in order. The file is read in large windows whose
// chunks are hashed on a few threads at once: hashing is what chunking a
// local file costs, and the old file is on the update's critical path.
// Quietly nothing when the file cannot be read; what was found before a read
// error is still good (the whole result is checked against the list).
void scanLocal(const std::string& name, const std::set<uint32_t>& lengths,
               const std::function<void(const Sha256::Digest&, int64_t, const unsigned char*, size_t)>& found,
               const std::function<bool()>& cancelled)
{
    platform::File file;
    if (file.tryOpen(name, platform::File::Access::read))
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
    try {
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
            cuts.clear();
            size_t at = 0;
            while (at < filled && (ended || filled - at >= Chunker::maxSize)) {
                size_t length = Chunker::cut(window.data() + at, filled - at);
                cuts.push_back({at, length, {}});
                at += length;
            }
            auto hashSome = [&](size_t first, size_t step) {
                Sha256 sha;
                for (size_t i = first; i < cuts.size(); i += step)
                    if (lengths.count(static_cast<uint32_t>(cuts[i].length))) {
                        sha.update(window.data() + cuts[i].start, cuts[i].length);
                        cuts[i].hash = sha.finish();
                    }
            };
            std::vector<std::thread> helpers;
            for (size_t t = 1; t < hashThreads; ++t)
                helpers.emplace_back(hashSome, t, hashThreads);
            hashSome(0, hashThreads);
            for (std::thread& helper : helpers)
                helper.join();
            for (const Cut& cut : cuts)
                if (lengths.count(static_cast<uint32_t>(cut.length)))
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

} // namespace

bool ChunkAssembler::offered(const FileEntry& entry)
{
    return entry.chunkIndex() || entry.chunkIndexSha256() || entry.chunkIndexSize();
}

bool ChunkAssembler::fetchBlob(const std::string& name, uint32_t size, std::string& out, std::string& why)
{
    out.clear();
    RemoteSite& site = fetch.remoteSite();
    std::unique_ptr<platform::RemoteFile> remote = site.openFile(name);
    if (!remote) {
        why = site.refusal().empty() ? name + " could not be asked for"
                                     : "the server does not have " + name + " (\"" + site.refusal() + "\")";
        return false;
    }
    out.resize(size);
    size_t count = 0;
    char extra;
    while (count < size) {
        size_t n = remote->read(out.data() + count, std::min(blockSize, size - count));
        if (n == 0)
            break;
        count += n;
        fetchedBytes += static_cast<int64_t>(n);
        fetch.progress().addProgress(static_cast<int32_t>(n));
        if (fetch.cancelRequested()) {
            remote->close();
            throw RunCancelled();
        }
    }
    // One byte more shows a blob that is not the one the index describes.
    bool longer = count == size && remote->read(&extra, 1) != 0;
    remote->close();
    if (count != size || longer) {
        why = name + " is not the size the chunk index gives";
        return false;
    }
    return true;
}

bool ChunkAssembler::fetchAndInstall(const FileEntry& entry, const std::string& localPath,
                                     const PlanListener& onPlan, std::string& why)
{
    const std::optional<std::string> indexName = entry.chunkIndex();
    const std::optional<std::string> indexHex = entry.chunkIndexSha256();
    const std::optional<int32_t> indexSize = entry.chunkIndexSize();
    const std::optional<int32_t> listedSize = entry.size();
    Sha256::Digest indexHash;
    // The index is asked for only by the name its hash gives: a list cannot
    // lead this path anywhere else on the server.
    if (!indexName || !indexHex || !indexSize || !listedSize || !Sha256::parseHex(*indexHex, indexHash) ||
        *indexName != ChunkIndex::requestName(indexHash) || *indexSize <= 0 ||
        static_cast<size_t>(*indexSize) > ChunkIndex::maxBytes) {
        why = "its chunk index is not named as it must be";
        return false;
    }
    ProgressListener& listener = fetch.progress();
    std::unique_ptr<FileInstaller> installer;
    try {
        listener.setStatus("Downloading the changed parts...");
        listener.startFile(*indexName, *indexSize);
        std::string indexBytes;
        ChunkIndex index;
        std::string error;
        if (!fetchBlob(*indexName, static_cast<uint32_t>(*indexSize), indexBytes, why))
            return false;
        if (Sha256::of(indexBytes) != indexHash || !ChunkIndex::parse(indexBytes, index, error) ||
            index.fileSize() != *listedSize) {
            why = "its chunk index is not the one the list names";
            return false;
        }

        // Where each wanted chunk is found here, and how often the file uses it.
        std::map<Sha256::Digest, int> uses;
        std::set<uint32_t> lengths;
        for (const ChunkIndex::Chunk& chunk : index.chunks) {
            ++uses[chunk.hash];
            lengths.insert(chunk.length);
        }
        auto cancelled = [&] { return fetch.cancelRequested(); };
        listener.setStatus("Looking for the parts already here...");
        std::map<Sha256::Digest, Place> inOld;
        scanLocal(localPath, lengths,
                  [&](const Sha256::Digest& hash, int64_t offset, const unsigned char*, size_t length) {
                      if (uses.count(hash))
                          inOld.emplace(hash, Place{offset, static_cast<uint32_t>(length)});
                  },
                  cancelled);
        // The leftovers of an interrupted update go when it starts again, so
        // what they hold is taken into memory now.
        std::map<Sha256::Digest, std::string> held;
        size_t heldBytes = 0;
        for (const std::string& leftover :
             {localPath + FileInstaller::temporarySuffix, std::string(FileFetcher::temporaryName)}) {
            scanLocal(leftover, lengths,
                      [&](const Sha256::Digest& hash, int64_t, const unsigned char* data, size_t length) {
                          if (uses.count(hash) && !inOld.count(hash) && !held.count(hash) &&
                              heldBytes + length <= leftoverBytes) {
                              held.emplace(hash, std::string(reinterpret_cast<const char*>(data), length));
                              heldBytes += length;
                          }
                      },
                      cancelled);
        }
        int64_t missing = 0;
        std::set<Sha256::Digest> planned;
        for (const ChunkIndex::Chunk& chunk : index.chunks)
            if (!inOld.count(chunk.hash) && !held.count(chunk.hash) && planned.insert(chunk.hash).second)
                missing += chunk.stored;
        onPlan(fetchedBytes + missing);

        if (!FileFetcher::makeFolders(entry)) {
            why = "its folder could not be created";
            return false;
        }
        fetch.makeRoomFor(localPath);
        installer = std::make_unique<FileInstaller>(localPath, entry);
        platform::File& out = installer->createTemporary();
        listener.setStatus("Downloading the changed parts...");
        listener.startFile(localPath, static_cast<int32_t>(missing));

        // The old file is read forward; a chunk that moved back opens it again.
        platform::File old;
        int64_t oldAt = -1;
        std::vector<char> buffer(Chunker::maxSize);
        Crc32 crc32;
        uint32_t checksum = 0;
        int64_t length = 0;
        Sha256 sha;
        for (const ChunkIndex::Chunk& chunk : index.chunks) {
            const char* data = nullptr;
            std::string fetched;
            auto here = inOld.find(chunk.hash);
            auto kept = held.find(chunk.hash);
            if (kept != held.end()) {
                data = kept->second.data();
            } else if (here != inOld.end()) {
                const Place& place = here->second;
                if (oldAt < 0 || oldAt > place.offset) {
                    old.close();
                    old.openOrThrow(localPath, platform::File::Access::read);
                    oldAt = 0;
                }
                while (oldAt < place.offset) {
                    size_t skip = static_cast<size_t>(std::min<int64_t>(place.offset - oldAt, Chunker::maxSize));
                    size_t n = old.read(buffer.data(), skip);
                    if (n == 0)
                        break;
                    oldAt += static_cast<int64_t>(n);
                }
                size_t got = 0;
                while (oldAt == place.offset + static_cast<int64_t>(got) && got < place.length) {
                    size_t n = old.read(buffer.data() + got, place.length - got);
                    if (n == 0)
                        break;
                    got += n;
                    oldAt += static_cast<int64_t>(n);
                }
                if (got != place.length) {
                    why = "the old file changed while it was being updated";
                    return false;
                }
                data = buffer.data();
            } else {
                std::string stored;
                if (!fetchBlob(ChunkIndex::requestName(chunk.hash), chunk.stored, stored, why))
                    return false;
                if (!ChunkCodec::restore(stored, chunk.length, fetched) || Sha256::of(fetched) != chunk.hash) {
                    why = "a part from the server is not the one the chunk index names";
                    return false;
                }
                data = fetched.data();
                // A chunk the file uses again is kept for the next time.
                if (uses[chunk.hash] > 1)
                    held.emplace(chunk.hash, fetched);
            }
            out.write(data, chunk.length);
            crc32.update(data, static_cast<int32_t>(chunk.length), checksum);
            if (fetch.checksContent())
                sha.update(data, chunk.length);
            length += chunk.length;
            if (--uses[chunk.hash] == 0)
                held.erase(chunk.hash);
        }
        old.close();

        FileFetcher::Received received;
        received.checksum = checksum;
        received.length = length;
        if (!FileFetcher::matchesEntry(entry, received) || length != *listedSize ||
            (fetch.checksContent() && sha.finish() != ListVerifier::expectedHash(entry))) {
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
