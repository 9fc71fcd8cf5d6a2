/*
 * Checks a server folder, or a stage not yet live, against its patch list. run() copies the list's
 * entries into plain records, and worker threads pass each to check(), which tests the file, its
 * compressed copy and its chunks under both names. The workers gather findings in two vectors
 * guarded by one mutex; run() prints them sorted once the workers are done. Paths come from the
 * locate function, so beforeLive(), called ahead of run(), can point the same checks at a stage.
 */
#include "tools/ServerVerifier.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "tools/ContentChecksum.h"
#include "patchcore/ChunkCodec.h"
#include "patchcore/ChunkIndex.h"
#include "patchcore/Chunker.h"
#include "patchcore/Crc32.h"
#include "tools/BlobFile.h"
#include "patchcore/FileEntry.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustedKeys.h"
#include "patchcore/UtcTime.h"
#include "tools/GzipReader.h"
#include "tools/InterruptedPublish.h"
#include "tools/NestedName.h"
#include "tools/ParallelRunner.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/ServerLayout.h"
#include "tools/SignedListCheck.h"
#include "tools/ServerLock.h"

// One list entry in plain values, filled on the thread that walks the list. Workers only read it,
// so they need neither the list nor its iterator. The flags tell an absent attribute from one
// whose value is 0.
struct ServerVerifier::Listed {
    std::string fullPath;
    std::string nested; // with "/" separators, below the server folder
    bool hasSize = false, hasCrc = false, compressed = false;
    int32_t size = 0, compressedSize = 0;
    uint32_t crc = 0;
    std::string suffix;
    bool hashed = false; // the content must also match sha256
    Sha256::Digest sha256{};
    bool chunked = false; // the list names a chunk index for it
    Sha256::Digest chunkIndexHash{};
    int32_t chunkIndexSize = 0;
    std::string chunkFault; // set when the chunk attributes cannot be used
    std::string fault; // set when the entry itself cannot be checked
};

namespace {

// Takes 64 bits so that an unsigned checksum keeps its value: 0xFFFFFFFF prints as 4294967295, not
// as -1.
std::string describe(int64_t value)
{
    return std::to_string(value);
}

std::string modeText(unsigned permissions)
{
    char text[16];
    // The mask keeps the permission bits and the three special ones above them, at most four octal
    // digits: 0100640 shows as 0640.
    std::snprintf(text, sizeof text, "%04o", permissions & 07777);
    return text;
}

} // namespace

ServerVerifier::ServerVerifier(std::string serverDir, std::string listName, Progress& progress, unsigned jobs,
                               std::string keys)
    : serverDir(std::move(serverDir)), listName(std::move(listName)), progress(progress), jobs(jobs),
      keys(std::move(keys))
{
    // The lambda holds this object's address, so a copy of the verifier would still look into the
    // first one's folder. The members need "this->" because the constructor's parameters of the
    // same names, already moved from, hide them.
    locate = [this](const std::string& nestedPath, const std::string& flatName) {
        return Location{this->serverDir + "/" + nestedPath, this->serverDir + "/" + flatName};
    };
}

// A non-empty list path is what marks a staged check, so it must not be empty. run() then skips
// the completion of interrupted publishes and the folder permissions, and its messages speak of
// the staged list.
void ServerVerifier::beforeLive(std::string listPath, Locate where)
{
    stagedList = std::move(listPath);
    locate = std::move(where);
}

// Prints its own reason before it returns false, so run() just ends with 1. An expired list is
// refused even when its signature is good.
bool ServerVerifier::checkSignature(const std::string& listPath, const PatchList& list)
{
    const std::string shown = stagedList.empty() ? printable(listPath) : "the staged list " + printable(listName);
    auto refuse = [&](const std::string& text) {
        std::fprintf(stderr, "mkpatchlist: %s: %s\n", shown.c_str(), text.c_str());
        return false;
    };
    TrustedKeys trusted;
    std::string badWord;
    if (!trusted.parse(keys, badWord) || trusted.empty())
        return refuse("--keys holds \"" + printable(badWord) + "\", which is not a key");
    std::string text;
    {
        // The check gets the file's own bytes besides the parsed list; binary mode keeps the line
        // ends as they are stored.
        FILE* file = std::fopen(listPath.c_str(), "rb");
        if (!file)
            return refuse("cannot be read");
        char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    const SignedListCheck::Result checked = SignedListCheck::check(text, list, listName, trusted);
    if (checked.verdict != SignedListCheck::Verdict::ok)
        return refuse(SignedListCheck::reason(checked, "one of --keys"));
    // The moment of expiry itself already counts as expired.
    if (checked.expiry <= UtcTime::now())
        return refuse("expired " + UtcTime::format(checked.expiry) + "; publish it again to renew it");
    if (stagedList.empty())
        progress.phase("Signed with key " + checked.keyId + ": sequence " + std::to_string(checked.sequence) +
                       ", expires " + UtcTime::format(checked.expiry));
    return true;
}

// Called from the workers, hence the lock. The name is made printable here, but the text is taken
// as it is, so callers must do that for any names inside it. One problem makes run() return 1;
// warnings do not.
void ServerVerifier::problem(const std::string& name, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    problems.push_back(printable(name) + ": " + text);
}

void ServerVerifier::warning(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    warnings.push_back(text);
}

void ServerVerifier::checkReadable(const std::string& name, const platform::FileStatus& status)
{
    // Tests the read bit for others: 0640 draws the warning, 0644 does not. It stays a warning
    // because a server running as the file's owner can still read it.
    if ((status.permissions & 0004) == 0)
        warning(printable(name) + ": others cannot read it (mode " + modeText(status.permissions) +
                "); a web or FTP server running as another user cannot serve it (chmod o+r)");
}

void ServerVerifier::checkFolders(const std::vector<Listed>& entries)
{
    // The empty string stands for the server folder itself. For "data/maps/a.map" the loop adds
    // "data" and "data/maps"; the set keeps a folder shared by many files from being reported more
    // than once.
    std::set<std::string> folders{""};
    for (const Listed& entry : entries)
        for (size_t slash = entry.nested.find('/'); slash != std::string::npos;
             slash = entry.nested.find('/', slash + 1))
            folders.insert(entry.nested.substr(0, slash));
    for (const std::string& folder : folders) {
        std::string path = folder.empty() ? serverDir : serverDir + "/" + folder;
        platform::FileStatus st;
        // Both bits are needed, read to list and execute to enter: 0751 has only the second and is
        // reported. A folder that is absent is passed over, as check() reports the files missing
        // from it.
        if (!platform::queryFileStatus(platform::NativeName{path}, st) && st.directory &&
            (st.permissions & 0005) != 0005)
            warning("the folder " + printable(folder.empty() ? serverDir : folder) +
                    ": others cannot list or enter it (mode " + modeText(st.permissions) +
                    "); a web or FTP server running as another user serves nothing in it (chmod o+rx)");
    }
}

// Runs on a worker thread and reports through problem() and warning() instead of returning a
// result. An entry with a fault gets that one line, since its names or values cannot be relied on
// for the rest.
void ServerVerifier::check(const Listed& entry)
{
    if (!entry.fault.empty()) {
        problem(entry.fullPath, entry.fault);
        return;
    }
    Crc32 crc32;
    // Where flat names are not kept the nested file is the one clients ask for.
    const bool flatNames = ServerLayout::localNames() == ServerLayout::Names::nestedAndFlat;
    // Tests one file under its nested and its flat name, and calls checkContent with each path
    // that needs reading. When both names are links to one file the content is read once; separate
    // files are both read. The chunk checks use it too.
    NameCheck checkNames = [&](const std::string& nestedPath, const std::string& flatName,
                               const std::function<void(const std::string&)>& checkContent) {
        const Location at = locate(nestedPath, flatName);
        const std::string& nested = at.nested;
        const std::string& flat = at.flat;
        platform::FileStatus nestedStatus, flatStatus;
        bool haveNested =
            !platform::queryFileStatus(platform::NativeName{nested}, nestedStatus) && nestedStatus.regular;
        if (!haveNested) {
            problem(flatName, "missing (no file " + printable(nestedPath) + ")");
        } else {
            checkReadable(flatName, nestedStatus);
            checkContent(nested);
        }
        if (!flatNames)
            return;
        bool haveFlat =
            !platform::queryFileStatus(platform::NativeName{flat}, flatStatus) && flatStatus.regular;
        if (!haveFlat)
            problem(flatName, "missing (no file named " + printable(flatName) +
                                  " in the top level of the server folder)");
        // Links share one mode, so a second look is needed only for a separate file. If its mode
        // equals the nested one's, the warning is left out, as it would repeat the same line.
        if (haveFlat && (!haveNested || !platform::isSameFile(flatStatus, nestedStatus)) &&
            (!haveNested || flatStatus.permissions != nestedStatus.permissions))
            checkReadable(flatName, flatStatus);
        // Two separate files where one link was expected: each must hold the content.
        if (haveFlat && (!haveNested || !platform::isSameFile(flatStatus, nestedStatus)))
            checkContent(flat);
    };

    checkNames(entry.nested, entry.fullPath, [&](const std::string& path) {
        uint32_t crc = 0;
        int64_t length = 0;
        std::string error;
        Sha256 sha256;
        // One pass over the file yields the length, the CRC and, if asked for, the SHA-256; a null
        // pointer leaves the hash out. The comparisons below are independent, so a file cut short
        // can be reported several times.
        if (!ContentChecksum::ofFile(path, crc32, crc, length, error, entry.hashed ? &sha256 : nullptr)) {
            problem(entry.fullPath, "cannot be read: " + error);
            return;
        }
        if (entry.hashed && sha256.finish() != entry.sha256)
            problem(entry.fullPath, "does not match its SHA256");
        if (entry.hasSize && length != entry.size)
            problem(entry.fullPath,
                    "has " + describe(length) + " bytes, the list says " + describe(entry.size));
        if (entry.hasCrc && crc != entry.crc)
            problem(entry.fullPath,
                    "has checksum " + describe(crc) + ", the list says " + describe(entry.crc));
        progress.add(0, length);
    });

    if (entry.compressed) {
        std::string copyName = entry.fullPath + entry.suffix;
        checkNames(entry.nested + entry.suffix, copyName, [&](const std::string& path) {
            platform::FileStatus st;
            // A wrong stored size does not end the check: the copy is still inflated, so the
            // report also tells whether its content is damaged.
            if (!platform::queryFileStatus(platform::NativeName{path}, st) && st.size != entry.compressedSize)
                problem(copyName, "has " + describe(st.size) + " bytes, the list says " +
                                      describe(entry.compressedSize));
            uint32_t crc = 0;
            int64_t length = 0;
            std::string error;
            Sha256 sha256;
            // The record holds no checksum of the compressed bytes, only their size. The copy is
            // therefore judged by what it inflates to, against the size, CRC and hash of the plain
            // file.
            if (!GzipReader::inflatedChecksum(path, crc32, crc, length, error,
                                              entry.hashed ? &sha256 : nullptr)) {
                problem(copyName, "does not inflate: " + error);
                return;
            }
            if (entry.hashed && sha256.finish() != entry.sha256)
                problem(copyName, "does not inflate to content matching the SHA256");
            if ((entry.hasSize && length != entry.size) || (entry.hasCrc && crc != entry.crc))
                problem(copyName, "does not inflate to the listed file (" + describe(length) +
                                      " bytes, checksum " + describe(crc) + ")");
        });
    }
    // The fault must be tested first: a faulty entry also has chunked set, but its index hash and
    // size cannot be used.
    if (!entry.chunkFault.empty())
        problem(entry.fullPath, entry.chunkFault);
    else if (entry.chunked)
        checkChunks(entry, checkNames);
    progress.add(1, 0);
}

// Called only for entries without a fault, so the size and CRC compared at the end are known to be
// present.
void ServerVerifier::checkChunks(const Listed& entry, const NameCheck& checkNames)
{
    std::string indexName = ChunkIndex::requestName(entry.chunkIndexHash);
    // The first two hex digits of the hash name the subfolder: a hash starting "ab12" lies in
    // "chunks/ab/" under its full hex name.
    std::string indexNested = "chunks/" + Sha256::hex(entry.chunkIndexHash).substr(0, 2) + "/" +
                              Sha256::hex(entry.chunkIndexHash);
    ChunkIndex index;
    bool haveIndex = false;
    checkNames(indexNested, indexName, [&](const std::string& path) {
        std::string bytes, error;
        ChunkIndex read;
        // The tests go from cheap to costly, and the limit bounds what is read into memory.
        // Parsing comes last, so it only sees bytes that match the hash in the list.
        if (!BlobFile::read(path, ChunkIndex::maxBytes, bytes, error)) {
            problem(indexName, error);
        } else if (static_cast<int64_t>(bytes.size()) != entry.chunkIndexSize) {
            problem(indexName, "the chunk index of " + printable(entry.fullPath) + " has " +
                                   describe(static_cast<int64_t>(bytes.size())) + " bytes, the list says " +
                                   describe(entry.chunkIndexSize));
        } else if (Sha256::of(bytes) != entry.chunkIndexHash) {
            problem(indexName, "the chunk index of " + printable(entry.fullPath) + " does not match its SHA-256");
        } else if (!ChunkIndex::parse(bytes, read, error)) {
            problem(indexName, "the chunk index of " + printable(entry.fullPath) + " cannot be read: " + error);
        } else if (!haveIndex) {
            // If the two names are separate files both are checked, but the first good one is
            // kept; the other can pass only with the same hash.
            index = std::move(read);
            haveIndex = true;
        }
    });
    // Whatever left no usable index has already been reported above.
    if (!haveIndex)
        return;
    // Each chunk's stored form gives back its hash; the chunks of the nested
    // names, in order, give back the file.
    Crc32 crc32;
    uint32_t crc = 0;
    int64_t length = 0;
    Sha256 sha256;
    bool whole = true;
    for (size_t i = 0; i < index.chunks.size(); ++i) {
        const ChunkIndex::Chunk& chunk = index.chunks[i];
        std::string hex = Sha256::hex(chunk.hash);
        std::string name = ChunkIndex::requestName(chunk.hash);
        std::string nested = "chunks/" + hex.substr(0, 2) + "/" + hex;
        bool fed = false;
        checkNames(nested, name, [&](const std::string& path) {
            std::string stored, bytes, error;
            if (!BlobFile::read(path, Chunker::maxSize, stored, error)) {
                problem(name, error);
                return;
            }
            // The order matters: restore() fills bytes, and the hash is taken only when that
            // succeeded. The length from the index tells it how much content to expect.
            if (stored.size() != chunk.stored || !ChunkCodec::restore(stored, chunk.length, bytes) ||
                Sha256::of(bytes) != chunk.hash) {
                problem(name, "chunk " + describe(static_cast<int64_t>(i)) + " of " + printable(entry.fullPath) +
                                  " does not give back its SHA-256 (changed or cut short)");
                return;
            }
            // Only the nested copy feeds the running sums. If a separate flat copy were added as
            // well, a chunk of 1000 bytes would count as 2000 and the file would seem wrong.
            if (!fed && path == locate(nested, name).nested) {
                crc32.update(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int32_t>(bytes.size()), crc);
                sha256.update(bytes.data(), bytes.size());
                length += static_cast<int64_t>(bytes.size());
                fed = true;
            }
        });
        // The loop goes on after a bad chunk so that the others are reported too, though the sums
        // are then of no use.
        whole = whole && fed;
    }
    if (!whole)
        return;
    // Finds what single chunks cannot show: an index listing B, A instead of A, B has good chunks
    // and the right length, but the CRC differs.
    if (length != entry.size || crc != entry.crc || (entry.hashed && sha256.finish() != entry.sha256))
        problem(entry.fullPath, "its chunks do not reassemble to the listed file (" + describe(length) +
                                    " bytes, checksum " + describe(crc) + ")");
}

// Returns 0 when there are no problems, even if there are warnings, and 1 for any problem or for a
// list that cannot be used.
int ServerVerifier::run()
{
    const bool live = stagedList.empty();
    // A publish interrupted while it went live is completed first: the folder
    // is checked as it will be served from now on. Only then is the lock
    // needed, so a folder that cannot be written to is checked as before. (A
    // publish checking its own stage has completed any such publish itself.)
    if (live && InterruptedPublish::anyIn(serverDir)) {
        ServerLock lock;
        std::string error;
        // The lock has to be held before anything is completed; if it is refused, completeAll() is
        // not called.
        if (!lock.take(serverDir, error) || !InterruptedPublish::completeAll(serverDir, progress, error)) {
            std::fprintf(stderr, "mkpatchlist: %s\n", error.c_str());
            std::fprintf(stderr, "mkpatchlist: nothing was checked\n");
            return 1;
        }
    }
    const std::string listPath = live ? serverDir + "/" + listName : stagedList;
    const std::string shown = live ? printable(listPath) : "the staged list " + printable(listName);
    platform::FileStatus st;
    PatchList list;
    if (platform::queryFileStatus(platform::NativeName{listPath}, st) || !st.regular) {
        std::fprintf(stderr, "mkpatchlist: there is no patch list %s\n", printable(listPath).c_str());
        return 1;
    }
    if (live)
        progress.phase("Reading " + shown);
    if (!list.load(listPath, PatchList::Keep::entries)) {
        std::fprintf(stderr, "mkpatchlist: %s is not a complete patch list\n", shown.c_str());
        return 1;
    }

    // Without keys neither the signature nor the SHA-256 of the files is looked at, and the CRC
    // and size decide.
    if (!keys.empty() && !checkSignature(listPath, list))
        return 1;

    std::vector<Listed> entries;
    int64_t totalBytes = 0;
    PatchListIterator cursor(list);
    while (FileEntry* file = cursor.nextFile()) {
        Listed entry;
        std::string name, path;
        bool hasName = file->getName(name);
        bool hasPath = file->getPath(path);
        // Built even when a part is missing, so that the fault has some name to be reported under.
        entry.fullPath = path + "\\" + name;
        entry.hasSize = file->getSize(entry.size);
        entry.hasCrc = file->getCrc(entry.crc);
        entry.compressed = file->getCompressedSize(entry.compressedSize);
        file->getCompressedSuffix(entry.suffix);
        // The first fault that applies is kept. The nested path is assigned inside the chain, so
        // it stays empty if the name, path, size or CRC is missing.
        if (!hasName || !hasPath)
            entry.fault = "the entry has no \"Name\" or no \"Path\"";
        else if (!entry.hasSize || !entry.hasCrc)
            entry.fault = "the entry has no \"Size\" or no \"CRC\"";
        else if ((entry.nested = nestedName(path, name)).empty())
            entry.fault = "the entry names a file outside the server folder";
        else if (entry.compressed && (entry.suffix.empty() || entry.suffix.find('/') != std::string::npos))
            entry.fault = "the compressed copy has no usable \"CompressedSuffix\"";
        auto indexName = file->chunkIndex();
        auto indexHex = file->chunkIndexSha256();
        auto indexSize = file->chunkIndexSize();
        // One of the three attributes is enough to expect an index, so an incomplete set is
        // reported instead of being passed over.
        if (indexName || indexHex || indexSize) {
            entry.chunked = true;
            // The presence tests must come first, since the later ones dereference the values. The
            // sign is tested before the cast because -1 would turn into a huge size_t.
            if (!indexName || !indexHex || !indexSize || !Sha256::parseHex(*indexHex, entry.chunkIndexHash) ||
                *indexName != ChunkIndex::requestName(entry.chunkIndexHash) || *indexSize <= 0 ||
                static_cast<size_t>(*indexSize) > ChunkIndex::maxBytes) {
                entry.chunkFault = "the entry's \"ChunkIndex\", \"ChunkIndexSHA256\" and \"ChunkIndexSize\" do "
                                  "not name a chunk index of the chunk store";
            } else {
                entry.chunkIndexSize = *indexSize;
            }
        }
        if (!keys.empty()) {
            std::string hex;
            // With keys given, each entry must carry a readable SHA256; its absence is noted only
            // if no earlier fault is set.
            entry.hashed = file->getAttribute("SHA256", hex) && Sha256::parseHex(hex, entry.sha256);
            if (!entry.hashed && entry.fault.empty())
                entry.fault = "the entry of a signed list has no \"SHA256\"";
        }
        totalBytes += entry.size > 0 ? entry.size : 0;
        entries.push_back(std::move(entry));
        cursor.advance();
    }

    progress.phase((live ? "Checking " : "Checking the staged list before it goes live: ") +
                   std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files"));
    progress.startCounter(static_cast<int64_t>(entries.size()), totalBytes);
    // The entries must not change from here until the run ends, as the workers hold references
    // into the vector. A jobs value of 0 selects the default number of threads.
    ParallelRunner::run(
        entries.size(), jobs ? jobs : ParallelRunner::defaultThreads(), [&](size_t i) { check(entries[i]); },
        [&] { progress.draw(); });
    progress.endCounter();
    if (live)
        checkFolders(entries);

    // Both vectors are read without the mutex from here on, which relies on the workers having
    // ended.
    std::sort(warnings.begin(), warnings.end());
    for (const std::string& text : warnings)
        std::fprintf(stderr, "mkpatchlist: warning: %s\n", text.c_str());
    if (!problems.empty()) {
        // Workers finish in any order; sorted, the report reads the same every run.
        std::sort(problems.begin(), problems.end());
        for (const std::string& text : problems)
            std::fprintf(stderr, "mkpatchlist: %s\n", text.c_str());
        std::fprintf(stderr, "mkpatchlist: %zu problem%s in %s\n", problems.size(),
                     problems.size() == 1 ? "" : "s", shown.c_str());
        return 1;
    }
    // A staged check that succeeds prints no closing line; its caller learns the result from the
    // return value.
    if (live)
        progress.phase("Every file of " + printable(listPath) + " is in place (" +
                   std::to_string(entries.size()) + " checked)");
    return 0;
}
