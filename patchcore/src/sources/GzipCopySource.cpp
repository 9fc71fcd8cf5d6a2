#include "GzipCopySource.h"

#include "install/FileInstaller.h"
#include "GzipInflater.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/TrustException.h"
#include "platform/File.h"

namespace {

const char* const temporaryName = FileFetcher::temporaryName;

std::string suffixOf(const FileEntry& entry)
{
    return entry.compressedSuffix().value_or("");
}

} // namespace

bool GzipCopySource::offers(const FileEntry& entry) const
{
    return entry.compressedSize().has_value();
}

std::optional<FileSource::Transfer> GzipCopySource::plannedTransfer(const FileEntry& entry) const
{
    const std::optional<int32_t> compressedSize = entry.compressedSize();
    if (!compressedSize)
        return std::nullopt;
    std::string localPath;
    entry.getFullPath(localPath);
    return Transfer{localPath + suffixOf(entry), *compressedSize};
}

FileSource::Outcome GzipCopySource::fetchAndInstall(FileFetcher& fetch, const FileEntry& entry,
                                                    const PlanListener& onPlan)
{
    (void)onPlan;
    int32_t size = 0;
    const std::optional<std::string> localPath = fetch.begin(entry, size);
    if (!localPath)
        return Outcome::failed();
    if (fetch.checksContent())
        ListVerifier::expectedHash(entry);

    // A compressed copy is checked once inflated. Only the bytes of one fetch
    // are sure to belong together: a resumed copy that does not inflate to the
    // listed file is fetched once more, whole, and only that decides.
    for (bool mayResume : {true, false}) {
        const Try tried = fetchOnce(fetch, entry, *localPath, size, mayResume);
        if (tried != Try::again)
            return tried == Try::installed ? Outcome::installed() : Outcome::failed();
    }
    return Outcome::failed();
}

GzipCopySource::Try GzipCopySource::fetchOnce(FileFetcher& fetch, const FileEntry& entry,
                                              const std::string& localPath, int32_t size, bool mayResume)
{
    const std::string copyName = localPath + suffixOf(entry);
    FileFetcher::Received received;
    if (!fetch.downloadReporting(copyName, temporaryName, *entry.compressedSize(), received, function,
                                 sourceFile, mayResume)) {
        platform::removeFile(temporaryName);
        return Try::failed;
    }
    if (!fetch.makeFolders(entry)) {
        fetch.noteFailure(localPath, "its folder could not be created");
        return Try::failed;
    }

    fetch.makeRoomFor(localPath);
    auto installer = std::make_unique<FileInstaller>(localPath, entry);
    FileFetcher::Received inflated;
    const bool complete = inflate(fetch, localPath, size, *installer, inflated);
    // The inflated content is what is checked: the copy itself is not listed.
    // A copy that inflates past "Size" was stopped there and is refused below.
    const bool checked = !complete || trusted(fetch, entry, localPath, inflated, received.resumed);
    if (complete && checked && FileFetcher::matchesEntry(entry, inflated)) {
        fetch.install(std::move(installer));
        return Try::installed;
    }
    if (received.resumed)
        return Try::again;
    if (!complete) {
        fetch.noteMismatch(copyName, "the compressed copy does not inflate to the " + std::to_string(size) +
                                         " bytes the list gives");
        return Try::failed;
    }
    fetch.noteMismatch(localPath, FileFetcher::mismatchOf(entry, inflated));
    return Try::failed;
}

bool GzipCopySource::inflate(FileFetcher& fetch, const std::string& localPath, int32_t size,
                             FileInstaller& installer, FileFetcher::Received& inflated)
{
    fetch.progress().setStatus("Decompressing...");
    bool complete;
    try {
        complete = GzipInflater::inflateInto(temporaryName, installer.createTemporary(), size, inflated,
                                             fetch.checksContent());
    } catch (const platform::CFileException& e) {
        // A full disk must not keep the copy either; the installer drops its own
        // file. The error names the file being updated, not the temporary one.
        platform::removeFile(temporaryName);
        throw platform::CFileException(e.code(), localPath);
    }
    platform::removeFile(temporaryName);
    return complete;
}

bool GzipCopySource::trusted(FileFetcher& fetch, const FileEntry& entry, const std::string& localPath,
                             const FileFetcher::Received& inflated, bool resumed)
{
    if (!fetch.checksContent())
        return true;
    try {
        ListVerifier::checkContent(entry, inflated.sha256, inflated.length);
    } catch (const TrustException&) {
        if (!resumed) {
            fetch.noteMismatch(localPath, FileFetcher::signedMismatch);
            throw;
        }
        return false;
    }
    return true;
}
