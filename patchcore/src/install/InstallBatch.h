// Installs finished files several at a time, so that putting them on the disk
// before their renames costs about one disk flush per batch instead of one per
// file: a run of many small files would otherwise spend most of its time
// waiting for the disk. Each file is still whole on the disk before its name
// changes. A run that is killed loses at most the batch's files, which stay
// as temporary files beside their targets until the next update of each.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileInstaller.h"
#include "MadeFolders.h"

class InstallBatch {
public:
    // A batch is installed once it holds this many files or this much
    // content: few enough open files and little enough work lost to a kill,
    // many enough for the flushes to merge. A large file goes in at once.
    static constexpr size_t maxFiles = 128;
    static constexpr int64_t maxBytes = 1024 * 1024;

    // A batch destroyed with files pending removes their temporary files:
    // only finish installs them.
    InstallBatch() = default;
    InstallBatch(const InstallBatch&) = delete;
    InstallBatch& operator=(const InstallBatch&) = delete;

    // Before a file for target is made: a pending file of the same target
    // would lose its temporary name, so the batch is installed first.
    void makeRoomFor(const std::string& target);
    // Takes an installer whose temporary file is complete; installs the batch
    // when it is full. Raises CFileException as FileInstaller::install does.
    void add(std::unique_ptr<FileInstaller> installer);
    // Puts every pending file on the disk at once, then renames each over its
    // target in order, the files in use waited for together
    // (FileInstaller::inUseWait for the whole batch). Raises CFileException
    // for the first file that failed; the others are installed.
    void installAll();
    // installAll, then puts the folder of every target installed since the
    // last finish on the disk, each once: until then a power cut may undo a
    // rename, which leaves the old file, never an empty one. Raises as
    // installAll does, or for the first folder that failed.
    void finish();
    // finish for a run that already failed: errors are not raised.
    void finishQuietly();
    bool empty() const { return pending.empty(); }
    // The folders of this walk's targets, each made (or found) once.
    MadeFolders& madeFolders() { return made; }

private:
    std::vector<std::unique_ptr<FileInstaller>> pending;
    int64_t pendingBytes = 0;
    // The folders of the targets renamed since the last finish, each once.
    std::set<std::string> folders;
    MadeFolders made;
};
