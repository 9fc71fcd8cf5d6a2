#include "patchcore/CompressingPatcher.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "ChunkAssembler.h"
#include "FileFetcher.h"
#include "FileInstaller.h"
#include "SafePath.h"
#include "StreamHash.h"
#include "patchcore/Crc32.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustException.h"
#include "platform/File.h"

namespace {

const char* const temporaryName = FileFetcher::temporaryName;
constexpr int blockSize = 1024;
constexpr unsigned gzipBufferSize = 128 * 1024;

// No limit to what copyInflated writes.
constexpr int64_t unlimited = -1;

// Copies what the gzip reader delivers into target. False when the data cannot
// be read to its end, or as soon as it passes limit bytes (a small copy can
// inflate to any length: nothing past what the list promises is written);
// errors of the target raise CFileException. The reader stays open for the
// caller to close.
bool copyInflated(gzFile input, platform::File& target, int64_t limit, uint32_t& checksum, int64_t& count,
                  StreamHash* sha256 = nullptr)
{
    gzbuffer(input, gzipBufferSize);
    Crc32 crc;
    char buffer[blockSize];
    int n;
    while ((n = gzread(input, buffer, sizeof buffer)) > 0) {
        if (limit != unlimited && count + n > limit)
            return false;
        target.write(buffer, static_cast<size_t>(n));
        crc.update(buffer, n, checksum);
        if (sha256)
            sha256->update(buffer, static_cast<size_t>(n));
        count += n;
    }
    // A stream cut short ends with 0 from gzread but leaves Z_BUF_ERROR behind.
    int error = Z_OK;
    gzerror(input, &error);
    return n == 0 && error == Z_OK;
}

// inflateFile into an open file, at most limit bytes, also answering what was written.
bool inflateInto(const std::string& source, platform::File& target, int64_t limit,
                 FileFetcher::Received& written, bool hash)
{
    gzFile input = gzopen(platform::localName(source).c_str(), "rb");
    if (!input)
        return false;
    uint32_t checksum = 0;
    int64_t count = 0;
    bool complete;
    std::optional<StreamHash> sha256;
    if (hash)
        sha256.emplace();
    try {
        complete = copyInflated(input, target, limit, checksum, count, sha256 ? &*sha256 : nullptr);
    } catch (...) {
        gzclose(input);
        throw;
    }
    if (gzclose(input) != Z_OK)
        complete = false;
    written.checksum = checksum;
    written.length = count;
    if (sha256)
        written.sha256 = sha256->finish();
    return complete;
}

} // namespace

std::unique_ptr<PatchList> CompressingPatcher::getPatchList()
{
    return collectOutdated(true);
}

bool CompressingPatcher::getFile(const FileEntry& entry)
{
    const char* const function = "CompressingPatcher::getFile()";
    const char* const sourceFile = "CompressingPatcher";
    const std::optional<int32_t> compressedSize = entry.compressedSize();
    FileFetcher fetch = fetcher();
    if (ChunkAssembler::offered(entry) && fetchChunks(fetch, entry))
        return true;
    if (!compressedSize)
        return fetch.fetchAndInstall(entry, function, sourceFile);

    int32_t size = 0;
    const std::optional<std::string> localPath = fetch.begin(entry, size);
    if (!localPath)
        return false;
    const std::string suffix = entry.compressedSuffix().value_or("");
    if (fetch.checksContent())
        ListVerifier::expectedHash(entry);

    // A compressed copy is checked once inflated. Only the bytes of one fetch
    // are sure to belong together: a resumed copy that does not inflate to the
    // listed file is fetched once more, whole, and only that decides.
    for (bool mayResume : {true, false}) {
        FileFetcher::Received received;
        if (!fetch.downloadReporting(*localPath + suffix, temporaryName, *compressedSize, received, function,
                                     sourceFile, mayResume)) {
            platform::removeFile(temporaryName);
            return false;
        }

        if (!fetch.makeFolders(entry)) {
            fetch.noteFailure(*localPath, "its folder could not be created");
            return false;
        }

        fetch.makeRoomFor(*localPath);
        auto installer = std::make_unique<FileInstaller>(*localPath, entry);
        listener->setStatus("Decompressing...");
        FileFetcher::Received inflated;
        bool complete;
        try {
            complete =
                inflateInto(temporaryName, installer->createTemporary(), size, inflated, fetch.checksContent());
        } catch (const platform::CFileException& e) {
            // A full disk must not keep the copy either; the installer drops its own
            // file. The error names the file being updated, not the temporary one.
            platform::removeFile(temporaryName);
            throw platform::CFileException(e.code(), *localPath);
        }
        platform::removeFile(temporaryName);
        // The inflated content is what is checked: the copy itself is not listed.
        // A copy that inflates past "Size" was stopped there and is refused below.
        bool trusted = true;
        try {
            if (fetch.checksContent() && complete)
                ListVerifier::checkContent(entry, inflated.sha256, inflated.length);
        } catch (const TrustException&) {
            if (!received.resumed) {
                fetch.noteMismatch(*localPath, FileFetcher::signedMismatch);
                throw;
            }
            trusted = false;
        }
        if (complete && trusted && FileFetcher::matchesEntry(entry, inflated)) {
            fetch.install(std::move(installer));
            return true;
        }
        if (received.resumed)
            continue;
        if (!complete) {
            fetch.noteMismatch(*localPath + suffix, "the compressed copy does not inflate to the " +
                                                        std::to_string(size) + " bytes the list gives");
            return false;
        }
        fetch.noteMismatch(*localPath, FileFetcher::mismatchOf(entry, inflated));
        return false;
    }
    return false;
}

std::optional<Patcher::Transfer> CompressingPatcher::plannedTransfer(const FileEntry& entry)
{
    // A chunked file is fetched by its chunks on its turn, over connections
    // of their own; its copy or whole file only when they fail. Neither is
    // planned.
    if (ChunkAssembler::offered(entry))
        return std::nullopt;
    std::optional<Transfer> transfer = Patcher::plannedTransfer(entry);
    const std::optional<int32_t> compressedSize = entry.compressedSize();
    if (!transfer || !compressedSize)
        return transfer;
    return Transfer{transfer->remoteName + entry.compressedSuffix().value_or(""), *compressedSize};
}

bool CompressingPatcher::fetchChunks(FileFetcher& fetch, const FileEntry& entry)
{
    const std::optional<std::string> localPath = SafePath::localPath(entry);
    if (!localPath)
        return false; // the whole-file path tells why
    // The run's total counted the copy or the whole file for this entry; it
    // counts what the chunks cost instead, and that again if they fail.
    const int64_t counted = entry.compressedSize().value_or(entry.size().value_or(0));
    int64_t planned = -1;
    auto setTotal = [&](int64_t total) {
        totalBytes = static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
        listener->setTotal(totalBytes);
    };
    ChunkAssembler chunks(fetch, static_cast<unsigned>(settings.parallelDownloads),
                          std::chrono::seconds(settings.networkTimeout));
    std::string why;
    bool installed = chunks.fetchAndInstall(
        entry, *localPath,
        [&](int64_t bytes) {
            planned = bytes;
            setTotal(static_cast<int64_t>(totalBytes) - counted + planned);
        },
        why);
    if (installed)
        return true;
    if (planned >= 0)
        setTotal(static_cast<int64_t>(totalBytes) - planned + chunks.fetched() + counted);
    // Said for the whole download that follows, not only for a moment.
    fetch.setDownloadStatus("Downloading " + *localPath + " whole: its changed parts could not be used (" + why +
                            ")...");
    return false;
}

bool CompressingPatcher::inflateFile(const std::string& source, const std::string& target)
{
    // The source is opened first: a copy that cannot be opened leaves the target alone.
    gzFile input = gzopen(platform::localName(source).c_str(), "rb");
    if (!input)
        return false;
    platform::File file;
    uint32_t checksum = 0;
    int64_t count = 0;
    bool complete;
    try {
        file.openOrThrow(target, platform::File::Access::createFresh);
        complete = copyInflated(input, file, unlimited, checksum, count);
        file.close();
    } catch (...) {
        gzclose(input);
        throw;
    }
    if (gzclose(input) != Z_OK)
        complete = false;
    return complete;
}
