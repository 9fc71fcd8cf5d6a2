// Puts new content in place of a file without ever losing the old one: the
// content is completed in a temporary file beside the target, put on the disk,
// then renamed over the target in one step. The temporary file is removed
// unless it was installed.
//
// The temporary file's name is fixed, so a hostile account that may write in
// the installation can plant a link there: it is always created afresh
// (whatever had the name goes, a link never followed), a finished file is
// taken over only when it is a plain file of the process's own, and its mode
// is set on the open file, never through its name.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "patchcore/FileEntry.h"
#include "platform/File.h"

class FileInstaller {
public:
    // target is the local path as the list writes it; entry supplies "Mode".
    FileInstaller(std::string target, const FileEntry& entry);
    ~FileInstaller();
    FileInstaller(const FileInstaller&) = delete;
    FileInstaller& operator=(const FileInstaller&) = delete;

    // Appended to the target's name to name its temporary file.
    static constexpr const char* temporarySuffix = ".~quillet";

    // Creates the temporary file beside the target afresh, open for writing: a
    // file a killed run left there, or a link, is removed first.
    // Raises CFileException naming the target.
    platform::File& createTemporary();
    // Closes the temporary file and leaves it where it is, not installed: the
    // next update of the target takes up what it holds (an interrupted
    // assembly's chunks) before it creates the file afresh.
    void keepTemporary();
    // Takes a finished file (such as "tmpfile") over as the temporary file:
    // moved beside the target on its file system, else copied there. Refused
    // (CFileException naming the target, platform::fileError::notOwnFile) unless
    // source is a plain file of the process's own: no link, no second name.
    void takeOver(const std::string& source);
    // A target that another program holds open is tried again for this long
    // before the install fails (platform::isFileInUse): a scanner reading the
    // file lets go within moments, a running program not until it ends, and
    // then a longer wait only delays the message that says so.
    static constexpr std::chrono::milliseconds inUseWait{2000};
    static constexpr std::chrono::milliseconds inUseRetryInterval{100};

    // Puts the temporary file on the disk and renames it over the target, then
    // puts the target's folder on the disk. Raises CFileException naming the
    // target; the old file stays then, and the temporary file goes.
    void install();
    // takeOver, then install.
    void installFrom(const std::string& source);

    // install in steps, for installing many files at once (InstallBatch):
    // prepare, then the temporary file put on the disk by the caller, then
    // complete. Both raise as install does.
    void prepare();
    platform::File& temporaryFile() { return file; }
    // Renames the temporary file over the target, trying again while it is
    // in use until waitUntil; the folder is the caller's.
    void complete(std::chrono::steady_clock::time_point waitUntil);
    const std::string& targetName() const { return target; }
    // The folder the target lies in, as the file services name it.
    std::string folder() const;

    // The permission bits the installed file gets: the old file's bits, else
    // the entry's octal "Mode" (its permission bits, & 0777), else what a new file gets.
    unsigned permissionsFor() const;
    // The entry's "Mode" when it is octal text.
    static bool parseMode(const std::string& text, unsigned& mode);

private:
    [[noreturn]] void fail(std::error_code error) const;
    void discardTemporary();
    std::string temporaryName() const { return target + temporarySuffix; }

    std::string target;
    bool hasMode = false;
    unsigned mode = 0;
    std::string temporary;
    // The name a taken-over file came from: it goes back there when it cannot
    // be put in place.
    std::string takenFrom;
    platform::File file;
    // The temporary file as takeOver or prepare found it, to know it again
    // after the rename.
    std::optional<platform::FileStatus> identity;
};
