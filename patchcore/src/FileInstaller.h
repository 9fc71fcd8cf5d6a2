// Puts new content in place of a file without ever losing the old one: the
// content is completed in a temporary file beside the target, then renamed
// over it in one step. The temporary file is removed unless it was installed.
#pragma once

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

    // Creates (or truncates) the temporary file beside the target, open for writing.
    // Raises CFileException naming the target.
    platform::File& createTemporary();
    // Closes the temporary file and renames it over the target.
    // Raises CFileException naming the target; the old file stays then.
    void install();
    // Installs a finished file (such as "tmpfile") over the target: by rename
    // when it lies on the target's file system, else through a copy beside it.
    void installFrom(const std::string& source);

    // The permission bits the installed file gets: the old file's bits, else
    // the entry's octal "Mode" (its permission bits, & 0777), else what a new file gets.
    unsigned permissionsFor() const;
    // The entry's "Mode" when it is octal text.
    static bool parseMode(const std::string& text, unsigned& mode);

private:
    [[noreturn]] void fail(std::error_code error) const;
    void discardTemporary();

    std::string target;
    bool hasMode = false;
    unsigned mode = 0;
    std::string temporary;
    platform::File file;
};
