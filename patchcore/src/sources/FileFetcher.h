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

#include "transfer/DownloadScheduler.h"
#include "transfer/FileDownload.h"
#include "transfer/RetryPolicy.h"
#include "patchcore/FileEntry.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/RemoteSite.h"
#include "patchcore/Sha256.h"

class FailureDetail;
class FileInstaller;
class InstallBatch;

class FileFetcher {
public:
    // What a transfer delivered: its checksum and length (and SHA-256 when the
    // fetcher checks content), for the check before installing, and whether
    // part of it came from an earlier attempt.
    using Received = FileDownload::Received;

    static constexpr const char* temporaryName = "tmpfile";
    // The cause noted for a file that a signed list's check refused (the
    // run's message is the TrustException's own).
    static const char* const signedMismatch;

    // cancelled is looked at after every block: once set, the transfer stops,
    // its local file is removed and RunCancelled is raised.
    // checkContent: the list is signed, so what arrives must also match the
    // entry's "SHA256" and "Size" (a mismatch raises TrustException); the
    // hash is taken while the data streams. With a batch, a finished file is
    // handed to it; without one, it is installed at once. A file that
    // downloads (when given) has planned is taken from it.
    FileFetcher(RemoteSite& site, ProgressListener& listener, const std::atomic<bool>& cancelled,
                RetryPolicy& policy, bool checkContent = false, InstallBatch* batch = nullptr,
                DownloadScheduler* downloads = nullptr)
        : site(site), listener(listener), cancelled(cancelled), policy(policy), checkContent(checkContent),
          batch(batch), downloads(downloads)
    {
    }

    bool checksContent() const { return checkContent; }
    // For the fetches of another kind (chunks): the same site, progress and cancel.
    RemoteSite& remoteSite() { return site; }
    ProgressListener& progress() { return listener; }
    bool cancelRequested() const { return cancelled.load(); }
    // What the status line says while this fetcher downloads ("Downloading...").
    void setDownloadStatus(std::string text) { downloadStatus = std::move(text); }

    // Where each failure's cause is noted, for the message's second line.
    void noteFailuresIn(FailureDetail& failureDetail) { detail = &failureDetail; }
    // "name: cause", noted when a detail is attached.
    void noteFailure(const std::string& name, const std::string& cause);
    // noteFailure for a file that arrived but is not what its entry
    // describes (FailureDetail::noteMismatch).
    void noteMismatch(const std::string& name, const std::string& cause);
    // Why what arrived is not what the entry promises, in the user's words.
    static std::string mismatchOf(const FileEntry& entry, const Received& received);

    // Downloads the entry's file under its own name, checks it and moves it
    // into place. A network or file error of the transfer is reported as
    // raised in function of sourceFile; false for every failure.
    bool fetchAndInstall(const FileEntry& entry, const char* function, const char* sourceFile);

    // The first step of every fetch: announces the download and answers the
    // entry's local path with its "Size". Empty when nothing may be fetched: a
    // path SafePath refuses (the failure's note says why), no "Path" or "Name"
    // (it can never be installed), or no length.
    std::optional<std::string> begin(const FileEntry& entry, int32_t& size);
    // The block transfer of remoteName into localName, through its partial
    // file: resumed where an earlier attempt stopped when mayResume, retried
    // after a failure that may pass. False when the site refused to open it
    // (the user has been told why) or it passes size bytes (it stops there);
    // errors of the remote and the local file raise after the last try. No
    // partial file stays after a failure, nor anything under localName.
    bool download(const std::string& remoteName, const std::string& localName, int32_t size,
                  Received& received, bool mayResume = true);
    // download, with a network or file error reported as raised in function of
    // sourceFile and answered false.
    bool downloadReporting(const std::string& remoteName, const std::string& localName, int32_t size,
                           Received& received, const char* function, const char* sourceFile,
                           bool mayResume = true);
    // One part of the file being fetched (a chunk of it), fetched as download
    // fetches a file: taken from parts when one of its workers has it (parts
    // may be null), else over the site, resumed and retried alike. Its bytes
    // are added to the progress of the file last announced, and to told. The
    // user is told nothing and nothing is noted: false with the reason in
    // why. On success partial names the file that holds it, for the caller
    // to read and discard (ResumeState::discard). Raises as download does.
    bool fetchPart(const std::string& remoteName, int32_t size, DownloadScheduler* parts, int64_t& told,
                   std::string& partial, std::string& why);
    // The entry's "Path" folders, made before its file is installed (with a
    // batch, each folder once for the whole walk); false when it has no
    // "Path" or they cannot be made.
    bool makeFolders(const FileEntry& entry);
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
    class ListenerEvents;

    // download, leaving localName as it was when it fails.
    bool fetchInto(const std::string& remoteName, const std::string& localName, int32_t size,
                   Received& received, bool mayResume);
    // The transfer of remoteName into its partial file, named in partial:
    // taken from from when it has planned it, else over the site. Only a
    // complete partial stays (its state forgotten); what the download raised
    // is raised again, the partial removed.
    FileDownload::Result transfer(const std::string& remoteName, int32_t size, bool mayResume,
                                  DownloadScheduler* from, FileDownload::Events& events, Received& received,
                                  std::string& partial, std::string& refusal);

    // True when what arrived for entry passes every check before installing;
    // a signed entry's content that does not match raises TrustException.
    bool passes(const FileEntry& entry, const Received& received) const;

    RemoteSite& site;
    ProgressListener& listener;
    const std::atomic<bool>& cancelled;
    RetryPolicy& policy;
    bool checkContent;
    InstallBatch* batch;
    DownloadScheduler* downloads;
    // The file the listener was last told of, and how many of its bytes:
    // fetching it again in full adds nothing until it passes them.
    std::string currentFile;
    int64_t currentTold = 0;
    FailureDetail* detail = nullptr;
    std::string downloadStatus = "Downloading...";
};
