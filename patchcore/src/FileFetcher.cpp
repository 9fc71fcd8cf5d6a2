/*
 * Carries one list entry from the server to its place on the disk. fetchAndInstall runs the steps
 * in a fixed order: begin vets the entry, downloadReporting streams it into the temporary file,
 * the Received values are compared with the entry, and only then are folders made and an installer
 * given the file. Ordinary transfer failures come back as false with a cause noted, while a cancel
 * or a mismatch under a signed list leaves as an exception. The temporary name is fixed, so two
 * fetches in one working folder must not overlap.
 */
#include "FileFetcher.h"

#include "FailureDetail.h"
#include "FileInstaller.h"
#include "InstallBatch.h"
#include "RunCancelled.h"
#include "SafePath.h"
#include "StreamHash.h"
#include "patchcore/Crc32.h"
#include "patchcore/ErrorReport.h"
#include "patchcore/ListVerifier.h"
#include "platform/File.h"

namespace {

constexpr int32_t blockSize = 1024;

} // namespace

bool FileFetcher::fetchAndInstall(const FileEntry& entry, const char* function, const char* sourceFile)
{
    int32_t size = 0;
    const std::optional<std::string> localPath = begin(entry, size);
    if (!localPath)
        return false;

    // A signed entry without a hash is refused before anything is fetched.
    if (checkContent)
        ListVerifier::expectedHash(entry);
    Received received;
    bool transferred = downloadReporting(*localPath, temporaryName, size, received, function, sourceFile);
    if (transferred && checkContent) {
        try {
            ListVerifier::checkContent(entry, received.sha256, received.length);
        } catch (...) {
            // The exception skips the clean-up further down, so the rejected download is removed
            // here before TrustException travels on to the caller.
            platform::removeFile(temporaryName);
            throw;
        }
    }
    // A failed transfer can leave a partial file behind, so this branch removes the temporary file
    // for both cases. The mismatch is noted only after a complete transfer, because a failed one
    // has already noted its own cause.
    if (!transferred || !matchesEntry(entry, received)) {
        if (transferred)
            noteFailure(*localPath, mismatchOf(entry, received));
        platform::removeFile(temporaryName);
        return false;
    }

    // Folders wait until the content has passed, so a rejected file leaves no new folders behind.
    if (!makeFolders(entry)) {
        noteFailure(*localPath, "its folder could not be created");
        return false;
    }
    // Must come before the new installer takes its file: the temporary name is the target plus a
    // fixed suffix, so a pending installer for the same target would share it.
    makeRoomFor(*localPath);
    auto installer = std::make_unique<FileInstaller>(*localPath, entry);
    installer->takeOver(temporaryName);
    // With a batch, the true that follows means handed over, not yet in place. An installation
    // error is not turned into false here; it passes to the caller.
    install(std::move(installer));
    return true;
}

void FileFetcher::makeRoomFor(const std::string& localPath)
{
    if (batch)
        batch->makeRoomFor(localPath);
}

void FileFetcher::install(std::unique_ptr<FileInstaller> installer)
{
    if (batch)
        batch->add(std::move(installer));
    else
        installer->install();
}

// size is written only on success. The two checks share one refusal, and the noted name is built
// from the raw attributes, with an empty part for a missing one.
std::optional<std::string> FileFetcher::begin(const FileEntry& entry, int32_t& size)
{
    std::optional<std::string> localPath = SafePath::localPath(entry);
    const std::optional<int32_t> listedSize = entry.size();
    listener.setStatus("Downloading...");
    if (!localPath || !listedSize) {
        noteFailure(entry.path().value_or("") + "\\" + entry.attribute("Name").value_or(""),
                    "its entry in the list cannot be fetched (no Path, Name or Size, or a path outside the "
                    "installation)");
        return std::nullopt;
    }
    size = *listedSize;
    return localPath;
}

bool FileFetcher::makeFolders(const FileEntry& entry)
{
    const std::optional<std::string> path = entry.path();
    return path && !createDirectories(*path);
}

// On false the local file may still exist, and removing it is left to the caller; only the cancel
// path removes it here, since it raises instead of returning.
bool FileFetcher::downloadReporting(const std::string& remoteName, const std::string& localName, int32_t size,
                                    Received& received, const char* function, const char* sourceFile)
{
    try {
        return download(remoteName, localName, size, received);
    } catch (const platform::CInternetException& e) {
        // A stopped transfer is the cancel arriving, not a fault to report.
        if (cancelled.load()) {
            platform::removeFile(localName);
            throw RunCancelled();
        }
        reportInternetError(function, "", e, sourceFile);
        noteFailure(remoteName, "the transfer failed: " + e.errorText());
    } catch (const platform::CFileException& e) {
        reportException(function, "", e, sourceFile);
        noteFailure(remoteName, "it could not be written here: " + e.errorText());
    }
    return false;
}

// Fills received only on success; every other way out leaves it as the caller passed it. The local
// file is opened before the server is asked, so a folder that cannot be written to costs no
// request.
bool FileFetcher::download(const std::string& remoteName, const std::string& localName, int32_t size,
                           Received& received)
{
    platform::File local;
    // Created afresh: a link put under the name must never lead the download elsewhere.
    local.openOrThrow(localName, platform::File::Access::createFresh);
    listener.startFile(remoteName, size);
    std::unique_ptr<platform::RemoteFile> remote = site.openFile(remoteName);
    if (!remote) {
        local.close();
        // A refusal text means the server answered but did not deliver the file, which the user is
        // told directly. Without one there was no usable answer, so only the cause is noted.
        if (!site.refusal().empty()) {
            listener.showMessage("Could not open file " + remoteName + ": " + site.refusal());
            noteFailure(remoteName, "the server does not have it (it answered \"" + site.refusal() + "\")");
        } else {
            noteFailure(remoteName, "the server could not be asked for it");
        }
        return false;
    }

    Crc32 crc;
    std::optional<StreamHash> sha256;
    if (checkContent)
        sha256.emplace();
    uint32_t checksum = 0;
    // 64 bits wide because size may be as large as 2147483647, and adding a block of up to 1024
    // bytes to a count near that would overflow an int32_t.
    int64_t count = 0;
    char buffer[blockSize];
    while (count < size) {
        size_t n = remote->read(buffer, sizeof buffer);
        // The loop runs only while bytes are missing, so an empty read means an early end, say
        // after 2048 of 5000 bytes. Raising it as a network error lets downloadReporting handle it
        // like a broken connection.
        if (n == 0) {
            throw platform::CInternetException(platform::internetError::connectionAborted,
                                               "The file " + remoteName + " ended after " +
                                                   std::to_string(count) + " of " + std::to_string(size) +
                                                   " bytes");
        }
        // More than the list promised: the server sends another file, or one
        // without end. Nothing past the length is kept; like any other file
        // that is not the listed one, it is not reported.
        if (count + static_cast<int64_t>(n) > size) {
            noteFailure(remoteName, "the server sent more than the " + std::to_string(size) +
                                        " bytes the list gives");
            remote->close();
            local.close();
            return false;
        }
        local.write(buffer, n);
        listener.addProgress(static_cast<int32_t>(n));
        crc.update(buffer, static_cast<int32_t>(n), checksum);
        if (sha256)
            sha256->update(buffer, n);
        count += static_cast<int64_t>(n);
        // Looked at after the last block too, so a cancel that arrives then still discards a
        // complete file. Both ends are closed before the file is removed.
        if (cancelled.load()) {
            remote->close();
            local.close();
            platform::removeFile(localName);
            throw RunCancelled();
        }
    }
    remote->close();
    // Closing can still raise a file error, so it comes before received is filled and success is
    // reported.
    local.close();
    received.checksum = checksum;
    received.length = count;
    if (sha256)
        received.sha256 = sha256->finish();
    return true;
}

// Works from the outermost folder inwards, since a folder needs its parent first: "a\b\c" makes
// "a", then "a\b", then "a\b\c". Folders that already exist count as success, so repeating a path
// does no harm.
std::error_code FileFetcher::createDirectories(const std::string& path)
{
    size_t searchStart = 0;
    for (;;) {
        size_t found = path.find('\\', searchStart);
        std::string prefix = found == std::string::npos ? path : path.substr(0, found);
        if (std::error_code error = platform::createDirectory(prefix, platform::IfExists::succeed))
            return error;
        if (found == std::string::npos || found == 0)
            return {};
        searchStart = found + 1;
    }
}

// Without a CRC the length is not compared either. With one, both must agree.
bool FileFetcher::matchesEntry(const FileEntry& entry, const Received& received)
{
    const std::optional<uint32_t> crc = entry.crc();
    if (!crc)
        return true;
    return received.checksum == *crc && received.length == entry.size().value_or(0);
}

void FileFetcher::noteFailure(const std::string& name, const std::string& cause)
{
    if (detail)
        detail->note(name + ": " + cause);
}

// Length is tested first because it tells the user more: 900 bytes against a listed 1000 is
// reported as such, and the checksum is blamed only when the lengths agree.
std::string FileFetcher::mismatchOf(const FileEntry& entry, const Received& received)
{
    const int64_t listed = entry.size().value_or(0);
    if (received.length != listed)
        return "it has " + std::to_string(received.length) + " bytes where the list gives " +
               std::to_string(listed);
    return "its checksum differs from the list";
}
