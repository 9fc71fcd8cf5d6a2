/*
 * Gathers finished installers and commits them together: all temporary files are flushed first,
 * then renamed, then their folders are flushed. add starts this when a limit is reached and
 * makeRoomFor when a target repeats, so the owner must call installAll at the end for whatever is
 * still pending.
 */
#include "InstallBatch.h"

#include <algorithm>
#include <optional>

#include "platform/File.h"

void InstallBatch::makeRoomFor(const std::string& target)
{
    const std::string local = platform::localName(target);
    for (const std::unique_ptr<FileInstaller>& installer : pending) {
        if (platform::localName(installer->targetName()) == local) {
            // installAll empties pending, which ends the validity of this loop's iterator, so the
            // method must return at once.
            installAll();
            return;
        }
    }
}

void InstallBatch::add(std::unique_ptr<FileInstaller> installer)
{
    installer->prepare();
    pendingBytes += installer->temporaryFile().length();
    pending.push_back(std::move(installer));
    // Either limit is enough: the 64th tiny file triggers the installation, and so does a single
    // file of 2 MiB.
    if (pending.size() >= maxFiles || pendingBytes >= maxBytes)
        installAll();
}

void InstallBatch::installAll()
{
    std::vector<std::unique_ptr<FileInstaller>> batch;
    // Emptying the members first leaves the batch ready for new files even if something below
    // raises.
    batch.swap(pending);
    pendingBytes = 0;
    if (batch.empty())
        return;

    std::vector<platform::File*> files;
    files.reserve(batch.size());
    for (const std::unique_ptr<FileInstaller>& installer : batch)
        files.push_back(&installer->temporaryFile());
    // Results are matched by position: committed[i] belongs to batch[i].
    const std::vector<std::error_code> committed = platform::File::commitAll(files);

    std::optional<platform::CFileException> firstFailure;
    std::vector<std::string> folders;
    for (size_t i = 0; i < batch.size(); ++i) {
        // A file that did not reach the disk is not installed: its installer
        // removes its temporary file, and the old file stays.
        if (committed[i]) {
            if (!firstFailure)
                firstFailure.emplace(committed[i], batch[i]->targetName());
            continue;
        }
        try {
            batch[i]->complete();
        } catch (const platform::CFileException& e) {
            // Only the first error is kept and the loop goes on: if the second of three files
            // fails, the third is still installed before that error is raised.
            if (!firstFailure)
                firstFailure = e;
            continue;
        }
        std::string folder = batch[i]->folder();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    // The renames reach the disk with their folders.
    for (const std::string& folder : folders) {
        if (std::error_code error = platform::commitDirectory(folder); error && !firstFailure)
            firstFailure.emplace(error, folder);
    }
    batch.clear();
    if (firstFailure)
        throw *firstFailure;
}

void InstallBatch::installAllQuietly()
{
    try {
        installAll();
    } catch (const platform::CFileException&) {
        // The run has failed already; what could be installed is.
    }
}
