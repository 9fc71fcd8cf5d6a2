#include "tools/ChunkStore.h"

#include <deque>
#include <memory>

#include "patchcore/ChunkCodec.h"
#include "patchcore/ChunkIndex.h"
#include "patchcore/Chunker.h"
#include "platform/File.h"
#include "tools/Printable.h"

namespace {

using platform::NativeName;

} // namespace

ReleaseFile ChunkStore::blob(const Sha256::Digest& hash)
{
    ReleaseFile file;
    file.directories = ChunkIndex::storeFolders(hash);
    file.name = ChunkIndex::storeName(hash);
    return file;
}

std::string ChunkStore::storedForm(const std::string& bytes)
{
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    return ChunkCodec::mayShrink(data, bytes.size()) ? ChunkCodec::store(data, bytes.size(), compressionLevel)
                                                     : bytes;
}

std::vector<ReleaseFile> ChunkStore::made() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return fresh;
}

bool ChunkStore::keep(const Sha256::Digest& hash, const std::string& bytes, bool compress, uint32_t& stored,
                      std::string& error)
{
    ReleaseFile file = blob(hash);
    auto form = [&] { return compress ? storedForm(bytes) : bytes; };
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto known = storedSizes.find(file.name);
        if (known != storedSizes.end()) {
            stored = known->second;
            return true;
        }
    }
    // A blob the live store holds under both names is named again as it is,
    // unless it cannot be what it claims (more bytes than the chunk, or not
    // the bytes themselves where they are kept as they are); the staged one
    // then replaces it when the release goes live. Every call for the hash
    // looks, so each names the same form, whichever comes first.
    platform::FileStatus st, flat;
    if (!platform::queryFileStatus(NativeName{live.nested(file)}, st) && st.regular && st.size > 0 &&
        (compress ? static_cast<uint64_t>(st.size) <= bytes.size() : static_cast<uint64_t>(st.size) == bytes.size()) &&
        !platform::queryFileStatus(NativeName{live.flat(file)}, flat) && platform::isSameFile(st, flat)) {
        stored = static_cast<uint32_t>(st.size);
        std::lock_guard<std::mutex> lock(mutex);
        storedSizes[file.name] = stored;
        return true;
    }
    bool makingElsewhere;
    {
        std::lock_guard<std::mutex> lock(mutex);
        makingElsewhere = !claimed.insert(file.name).second;
    }
    if (makingElsewhere) {
        // Being made by another call of this publish: the same bytes give
        // the same stored form.
        stored = static_cast<uint32_t>(form().size());
        return true;
    }
    std::string made = form();
    file.number = nextNumber++;
    std::string path = staged.nested(file);
    auto out = std::make_unique<platform::File>();
    if (std::error_code created = out->tryOpen(NativeName{path}, platform::File::Access::createNew)) {
        error = "cannot create " + printable(path) + ": " + created.message();
        return false;
    }
    try {
        out->write(made.data(), made.size());
        commits.add(std::move(out));
    } catch (const platform::CFileException& e) {
        error = "cannot write " + printable(path) + ": " + e.code().message();
        platform::removeFile(NativeName{path});
        return false;
    }
    if (!staged.linkFlatFresh(file, {}, error)) {
        platform::removeFile(NativeName{path});
        return false;
    }
    stored = static_cast<uint32_t>(made.size());
    std::lock_guard<std::mutex> lock(mutex);
    fresh.push_back(file);
    storedSizes[file.name] = stored;
    return true;
}

bool ChunkStore::add(const std::string& path, ReleaseFile& file, std::string& error)
{
    platform::File in;
    if (std::error_code opened = in.tryOpen(NativeName{path}, platform::File::Access::read)) {
        error = "cannot read " + printable(path) + ": " + opened.message();
        return false;
    }
    // Each chunk's entry is made when it is cut and filled in by its job; a
    // deque keeps the entries where they are as it grows.
    std::deque<ChunkIndex::Chunk> chunks;
    WorkQueue::Batch batch;
    std::mutex failureMutex;
    std::string failure;
    bool failed = false;
    auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failed)
            failure = why;
        failed = true;
    };
    auto hasFailed = [&] {
        std::lock_guard<std::mutex> lock(failureMutex);
        return failed;
    };
    try {
        Chunker::split([&](unsigned char* buffer, size_t capacity) { return in.read(buffer, capacity); },
                       [&](const unsigned char* data, size_t length) {
                           if (hasFailed())
                               return;
                           chunks.emplace_back();
                           ChunkIndex::Chunk& chunk = chunks.back();
                           chunk.length = static_cast<uint32_t>(length);
                           workers.waitBelow(batch, jobsAhead);
                           auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data),
                                                                            length);
                           workers.post(batch, [this, &chunk, bytes, &fail] {
                               std::string why;
                               chunk.hash = Sha256::of(*bytes);
                               if (!keep(chunk.hash, *bytes, true, chunk.stored, why))
                                   fail(why);
                           });
                       });
    } catch (const platform::CFileException& e) {
        fail("cannot read " + printable(path) + ": " + e.code().message());
    } catch (...) {
        workers.waitBelow(batch, 1);
        throw;
    }
    // The jobs hold references to what is here.
    workers.waitBelow(batch, 1);
    if (hasFailed()) {
        error = failure;
        return false;
    }
    ChunkIndex index;
    index.chunks.assign(chunks.begin(), chunks.end());
    if (index.fileSize() != file.size) {
        error = printable(path) + " changed while it was being chunked";
        return false;
    }
    std::string bytes = index.serialize();
    Sha256::Digest hash = Sha256::of(bytes);
    uint32_t stored = 0;
    if (!keep(hash, bytes, false, stored, error))
        return false;
    file.chunkIndexHash = Sha256::hex(hash);
    file.chunkIndexSize = static_cast<int64_t>(bytes.size());
    return true;
}
