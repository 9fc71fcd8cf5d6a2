// Installs finished files several at a time, so that putting them on the disk
// before their renames costs about one disk flush per batch instead of one per
// file: a run of many small files would otherwise spend most of its time
// waiting for the disk. Each file is still whole on the disk before its name
// changes. A run that is killed loses at most the batch's files, which stay
// as temporary files beside their targets until the next update of each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileInstaller.h"

class InstallBatch {
public:
    // A batch is installed once it holds this many files or this much
    // content: few enough open files and little enough work lost to a kill,
    // many enough for the flushes to merge. A large file goes in at once.
    static constexpr size_t maxFiles = 64;
    static constexpr int64_t maxBytes = 1024 * 1024;

    InstallBatch() = default;
    InstallBatch(const InstallBatch&) = delete;
    InstallBatch& operator=(const InstallBatch&) = delete;

    // Before a file for target is made: a pending file of the same target
    // would lose its temporary name, so the batch is installed first.
    void makeRoomFor(const std::string& target);
    // Takes an installer whose temporary file is complete; installs the batch
    // when it is full. Raises CFileException as FileInstaller::install does.
    void add(std::unique_ptr<FileInstaller> installer);
    // Puts every pending file on the disk at once, renames each over its
    // target in order, then puts each target's folder on the disk. Raises
    // CFileException for the first file that failed; the others are installed.
    void installAll();
    // installAll for a run that already failed: errors are not raised.
    void installAllQuietly();
    bool empty() const { return pending.empty(); }

private:
    std::vector<std::unique_ptr<FileInstaller>> pending;
    int64_t pendingBytes = 0;
};
