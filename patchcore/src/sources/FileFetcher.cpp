#include "FileFetcher.h"

#include "transfer/FailureDetail.h"
#include "install/FileInstaller.h"
#include "install/InstallBatch.h"
#include "install/MadeFolders.h"
#include "transfer/ResumeState.h"
#include "transfer/RunCancelled.h"
#include "install/SafePath.h"
#include "patchcore/Crc32.h"
#include "patchcore/ErrorReport.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/TrustException.h"
#include "platform/File.h"

namespace {

constexpr int64_t progressBlock = 1024;

} // namespace

const char* const FileFetcher::signedMismatch = "it is not the file the signed list describes";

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
    // Only the bytes of one fetch are sure to belong together: a resumed file
    // that does not pass is fetched once more, whole, and only that decides.
    bool passed = false;
    try {
        passed = transferred && passes(entry, received);
    } catch (const TrustException&) {
        if (!received.resumed) {
            platform::removeFile(temporaryName);
            noteMismatch(*localPath, signedMismatch);
            throw;
        }
    }
    if (transferred && !passed && received.resumed) {
        transferred = downloadReporting(*localPath, temporaryName, size, received, function, sourceFile, false);
        try {
            passed = transferred && passes(entry, received);
        } catch (const TrustException&) {
            platform::removeFile(temporaryName);
            noteMismatch(*localPath, signedMismatch);
            throw;
        } catch (...) {
            platform::removeFile(temporaryName);
            throw;
        }
    }
    if (!passed) {
        if (transferred)
            noteMismatch(*localPath, mismatchOf(entry, received));
        platform::removeFile(temporaryName);
        return false;
    }

    if (!makeFolders(entry)) {
        noteFailure(*localPath, "its folder could not be created");
        return false;
    }
    makeRoomFor(*localPath);
    auto installer = std::make_unique<FileInstaller>(*localPath, entry);
    installer->takeOver(temporaryName);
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

std::optional<std::string> FileFetcher::begin(const FileEntry& entry, int32_t& size)
{
    std::string localPath;
    const bool named = entry.getFullPath(localPath);
    const std::string refused = named ? SafePath::problem(localPath) : std::string();
    const std::optional<int32_t> listedSize = entry.size();
    listener.setStatus(downloadStatus);
    if (!refused.empty()) {
        noteFailure(localPath, "its entry in the list cannot be fetched: " + refused + ". Please contact the vendor.");
        return std::nullopt;
    }
    if (!named || !listedSize) {
        noteFailure(entry.path().value_or("") + "\\" + entry.attribute("Name").value_or(""),
                    "its entry in the list cannot be fetched (no Path, Name or Size). Please contact the vendor.");
        return std::nullopt;
    }
    size = *listedSize;
    return localPath;
}

bool FileFetcher::makeFolders(const FileEntry& entry)
{
    const std::optional<std::string> path = entry.path();
    return path && !(batch ? batch->madeFolders().createDirectories(*path) : createDirectories(*path));
}

bool FileFetcher::passes(const FileEntry& entry, const Received& received) const
{
    if (checkContent)
        ListVerifier::checkContent(entry, received.sha256, received.length);
    return matchesEntry(entry, received);
}

bool FileFetcher::downloadReporting(const std::string& remoteName, const std::string& localName, int32_t size,
                                    Received& received, const char* function, const char* sourceFile,
                                    bool mayResume)
{
    try {
        return download(remoteName, localName, size, received, mayResume);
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

class FileFetcher::ListenerEvents : public FileDownload::Events {
public:
    explicit ListenerEvents(FileFetcher& fetcher) : fetcher(fetcher) {}
    void received(int64_t bytes) override
    {
        fetcher.currentTold += bytes;
        // In blocks as a transfer reads them, also when the bytes arrived on
        // another connection in the meantime or in an earlier run.
        while (bytes > 0) {
            const int64_t block = bytes < progressBlock ? bytes : progressBlock;
            fetcher.listener.addProgress(static_cast<int32_t>(block));
            bytes -= block;
        }
    }
    void retrying(int attempt, int attempts) override
    {
        retried = true;
        fetcher.listener.setStatus(RetryPolicy::retryingStatus(attempt, attempts));
    }
    void answered() override
    {
        if (retried)
            fetcher.listener.setStatus(fetcher.downloadStatus);
        retried = false;
    }

private:
    FileFetcher& fetcher;
    bool retried = false;
};

bool FileFetcher::download(const std::string& remoteName, const std::string& localName, int32_t size,
                           Received& received, bool mayResume)
{
    // What localName held (the list) stays until the file arrives; a transfer
    // that fails or is cancelled leaves nothing there.
    bool complete = false;
    try {
        complete = fetchInto(remoteName, localName, size, received, mayResume);
    } catch (...) {
        platform::removeFile(localName);
        throw;
    }
    if (!complete)
        platform::removeFile(localName);
    return complete;
}

FileDownload::Result FileFetcher::transfer(const std::string& remoteName, int32_t size, bool mayResume,
                                           DownloadScheduler* from, FileDownload::Events& events,
                                           Received& received, std::string& partial, std::string& refusal)
{
    std::optional<DownloadScheduler::Outcome> planned;
    if (from && mayResume)
        planned = from->take(remoteName, events, cancelled);

    FileDownload::Result result;
    if (planned) {
        partial = planned->partial;
        if (planned->error) {
            ResumeState::discard(partial);
            if (cancelled.load())
                throw RunCancelled();
            std::rethrow_exception(planned->error);
        }
        result = planned->result;
        received = planned->received;
        refusal = planned->refusal;
    } else {
        partial = ResumeState::partialNameFor(remoteName);
        FileDownload download(site, cancelled, policy, checkContent, currentTold);
        try {
            result = download.run(remoteName, partial, size, mayResume, received, events);
        } catch (...) {
            ResumeState::discard(partial);
            throw;
        }
        refusal = download.refusal();
    }
    if (result == FileDownload::Result::complete)
        ResumeState::forget(partial);
    else
        ResumeState::discard(partial);
    return result;
}

bool FileFetcher::fetchInto(const std::string& remoteName, const std::string& localName, int32_t size,
                            Received& received, bool mayResume)
{
    if (remoteName != currentFile) {
        listener.startFile(remoteName, size);
        currentFile = remoteName;
        currentTold = 0;
    }
    ListenerEvents events(*this);
    std::string partial;
    std::string refusal;
    const FileDownload::Result result =
        transfer(remoteName, size, mayResume, downloads, events, received, partial, refusal);
    if (result != FileDownload::Result::complete) {
        if (result == FileDownload::Result::tooLong) {
            noteMismatch(remoteName, "the server sent more than the " + std::to_string(size) +
                                         " bytes the list gives");
        } else if (!refusal.empty()) {
            listener.showMessage("Could not open file " + remoteName + ": " + refusal);
            noteFailure(remoteName, "the server does not have it (it answered \"" + refusal + "\")");
        } else {
            noteFailure(remoteName, "the server could not be asked for it");
        }
        return false;
    }
    if (std::error_code error = platform::replaceFile(partial, localName)) {
        ResumeState::discard(partial);
        throw platform::CFileException(error, localName);
    }
    return true;
}

bool FileFetcher::fetchPart(const std::string& remoteName, int32_t size, DownloadScheduler* parts, int64_t& told,
                            std::string& partial, std::string& why)
{
    // Each part is a transfer of its own: none of its bytes was told before.
    currentTold = 0;
    ListenerEvents events(*this);
    Received received;
    std::string refusal;
    FileDownload::Result result;
    try {
        result = transfer(remoteName, size, true, parts, events, received, partial, refusal);
    } catch (...) {
        told += currentTold;
        throw;
    }
    told += currentTold;
    if (result == FileDownload::Result::complete)
        return true;
    if (result == FileDownload::Result::tooLong)
        why = remoteName + " is longer than the chunk index gives";
    else if (!refusal.empty())
        why = "the server does not have " + remoteName + " (\"" + refusal + "\")";
    else
        why = remoteName + " could not be asked for";
    return false;
}

std::error_code FileFetcher::createDirectories(const std::string& path)
{
    return MadeFolders().createDirectories(path);
}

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

void FileFetcher::noteMismatch(const std::string& name, const std::string& cause)
{
    if (detail)
        detail->noteMismatch(name + ": " + cause);
}

std::string FileFetcher::mismatchOf(const FileEntry& entry, const Received& received)
{
    const int64_t listed = entry.size().value_or(0);
    if (received.length != listed)
        return "it has " + std::to_string(received.length) + " bytes where the list gives " +
               std::to_string(listed);
    return "its checksum differs from the list";
}
