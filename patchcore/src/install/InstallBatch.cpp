#include "InstallBatch.h"

#include <chrono>
#include <optional>

#include "platform/File.h"

void InstallBatch::makeRoomFor(const std::string& target)
{
    const std::string local = platform::localName(target);
    for (const std::unique_ptr<FileInstaller>& installer : pending) {
        if (platform::localName(installer->targetName()) == local) {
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
    if (pending.size() >= maxFiles || pendingBytes >= maxBytes)
        installAll();
}

void InstallBatch::installAll()
{
    std::vector<std::unique_ptr<FileInstaller>> batch;
    batch.swap(pending);
    pendingBytes = 0;
    if (batch.empty())
        return;

    std::vector<platform::File*> files;
    files.reserve(batch.size());
    for (const std::unique_ptr<FileInstaller>& installer : batch)
        files.push_back(&installer->temporaryFile());
    const std::vector<std::error_code> committed = platform::File::commitAll(files);

    // Files in use are waited for once per batch, not each in turn: a running
    // program that holds many of them must not hold the run for each.
    const auto waitUntil = std::chrono::steady_clock::now() + FileInstaller::inUseWait;
    std::optional<platform::CFileException> firstFailure;
    for (size_t i = 0; i < batch.size(); ++i) {
        // A file that did not reach the disk is not installed: its installer
        // removes its temporary file, and the old file stays.
        if (committed[i]) {
            if (!firstFailure)
                firstFailure.emplace(committed[i], batch[i]->targetName());
            continue;
        }
        try {
            batch[i]->complete(waitUntil);
        } catch (const platform::CFileException& e) {
            if (!firstFailure)
                firstFailure = e;
            continue;
        }
        folders.insert(batch[i]->folder());
    }
    batch.clear();
    if (firstFailure)
        throw *firstFailure;
}

void InstallBatch::finish()
{
    std::optional<platform::CFileException> firstFailure;
    try {
        installAll();
    } catch (const platform::CFileException& e) {
        firstFailure = e;
    }
    // The renames reach the disk with their folders, once per folder for the
    // whole walk: a folder of many small files is flushed once, not per batch.
    std::set<std::string> renamedIn;
    renamedIn.swap(folders);
    for (const std::string& folder : renamedIn) {
        if (std::error_code error = platform::commitDirectory(folder); error && !firstFailure)
            firstFailure.emplace(error, folder);
    }
    if (firstFailure)
        throw *firstFailure;
}

void InstallBatch::finishQuietly()
{
    try {
        finish();
    } catch (const platform::CFileException&) {
        // The run has failed already; what could be installed is.
    }
}
