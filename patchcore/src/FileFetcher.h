// Fetches one file of a patch list and installs it: the block transfer into
// "tmpfile" with its progress, the folders of the entry's path, the check that
// what arrived is what the list promises, and the move into place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "patchcore/FileEntry.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/RemoteSite.h"
#include "patchcore/Sha256.h"

class FailureDetail;
class FileInstaller;
class InstallBatch;

class FileFetcher {
public:
    // What a transfer delivered: its checksum and length, for the check before installing.
    struct Received {
        uint32_t checksum = 0;
        int64_t length = 0;
        Sha256::Digest sha256{}; // only when the fetcher checks content
    };

    static constexpr const char* temporaryName = "tmpfile";

    // cancelled is looked at after every block: once set, the transfer stops,
    // its local file is removed and RunCancelled is raised.
    // checkContent: the list is signed, so what arrives must also match the
    // entry's "SHA256" and "Size" (a mismatch raises TrustException); the
    // hash is taken while the data streams. With a batch, a finished file is
    // handed to it; without one, it is installed at once.
    FileFetcher(RemoteSite& site, ProgressListener& listener, const std::atomic<bool>& cancelled,
                bool checkContent = false, InstallBatch* batch = nullptr)
        : site(site), listener(listener), cancelled(cancelled), checkContent(checkContent), batch(batch)
    {
    }

    bool checksContent() const { return checkContent; }

    // Where each failure's cause is noted, for the message's second line.
    void noteFailuresIn(FailureDetail& failureDetail) { detail = &failureDetail; }
    // "name: cause", noted when a detail is attached.
    void noteFailure(const std::string& name, const std::string& cause);
    // Why what arrived is not what the entry promises, in the user's words.
    static std::string mismatchOf(const FileEntry& entry, const Received& received);

    // Downloads the entry's file under its own name, checks it and moves it
    // into place. A network or file error of the transfer is reported as
    // raised in function of sourceFile; false for every failure.
    bool fetchAndInstall(const FileEntry& entry, const char* function, const char* sourceFile);

    // The first step of every fetch: announces the download and answers the
    // entry's local path with its "Size". Empty when nothing may be fetched: a
    // path outside the installation, no "Path" or "Name" (it can never be
    // installed), or no length.
    std::optional<std::string> begin(const FileEntry& entry, int32_t& size);
    // The block transfer of remoteName into localName. False when the site
    // refused to open it (the user has been told why) or it passes size bytes
    // (it stops there); errors of the remote and the local file raise.
    bool download(const std::string& remoteName, const std::string& localName, int32_t size,
                  Received& received);
    // download, with a network or file error reported as raised in function of
    // sourceFile and answered false.
    bool downloadReporting(const std::string& remoteName, const std::string& localName, int32_t size,
                           Received& received, const char* function, const char* sourceFile);
    // The entry's "Path" folders, made before its file is installed; false when
    // it has no "Path" or they cannot be made.
    static bool makeFolders(const FileEntry& entry);
    // Every ancestor of path, then path itself ("\" separates); no error, or
    // that of the first folder that cannot be made.
    static std::error_code createDirectories(const std::string& path);
    // True when what arrived is what the entry promises (always, without a "CRC" number).
    static bool matchesEntry(const FileEntry& entry, const Received& received);
    // Before an installer for localPath is made: see InstallBatch::makeRoomFor.
    void makeRoomFor(const std::string& localPath);
    // Installs a finished installer's file, at once or with the batch.
    // Raises CFileException naming the target.
    void install(std::unique_ptr<FileInstaller> installer);

private:
    RemoteSite& site;
    ProgressListener& listener;
    const std::atomic<bool>& cancelled;
    bool checkContent;
    InstallBatch* batch;
    FailureDetail* detail = nullptr;
};
