// Local files with Windows path semantics: names come in with "\" separators
// and are mapped to local names in one place, localName(). Tools that work in
// the local system's own names pass a NativeName instead, taken as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

// The refusals of the file services themselves (category fileCategory()),
// beside the system's own numbers.
enum class fileError {
    // A name the programs keep for a file of their own (a temporary file, a
    // lock file) holds something they must not write through or take over: a
    // symbolic link or other reparse point, a folder, a device or pipe, a file
    // with a second name (hard link), or a file of another user.
    notOwnFile = 1,
};
const std::error_category& fileCategory();
std::error_code make_error_code(fileError error);

// The local form of a name: every "\" becomes "/". Every file service below
// applies it; callers pass names as the patch list and configuration write them.
std::string localName(const std::string& name);

// A name in the local system's own syntax, handed over without mapping: on
// POSIX systems "\" is an ordinary character there, so "data\main.dat" names one
// file in the current folder (the publisher's top-level links are named so).
struct NativeName {
    std::string path;
};

// Whether a file name of the local system can hold "\" as an ordinary
// character: on POSIX systems it can ("data\main.dat" is one name); on
// Windows it cannot, "\" separating folders there as "/" does, so that such a
// NativeName names the file main.dat in the folder data.
bool namesHoldBackslash();

struct FileStatus {
    int64_t size = 0;
    unsigned permissions = 0; // the permission bits (07777)
    bool directory = false;
    bool regular = false; // a plain file: not a folder, link, device or pipe
    // Two names of one file (hard links) have the same volume and fileId.
    uint64_t volume = 0;
    uint64_t fileId = 0;
};

inline bool isSameFile(const FileStatus& a, const FileStatus& b)
{
    return a.volume == b.volume && a.fileId == b.fileId;
}

// Every answer below that is a std::error_code is empty on success and else
// holds the system's own number (system category); test it against std::errc.

// Fills status; answers errc::no_such_file_or_directory when nothing has the name.
std::error_code queryFileStatus(const std::string& name, FileStatus& status);
// The same; with followLinks false, a symbolic link is described itself (as
// neither a folder nor a regular file).
std::error_code queryFileStatus(const NativeName& name, FileStatus& status, bool followLinks = true);
// False when nothing exists under the name (or it cannot be queried).
bool fileExists(const std::string& name);

// An open file. Reads go straight to the system; writes are buffered and
// reach the system when the buffer fills, on flush() and on close().
// Every descriptor is close-on-exec, so started programs inherit none.
class File {
public:
    // Only read and write follow a link at the name itself: the others are for
    // the programs' own files, whose names a hostile account that may write in
    // the folder can plant. Links among the folders of a name are followed by
    // every access (a data folder moved to another disk stays usable).
    enum class Access {
        read,      // existing file, read only
        // An existing file, read only, for a name someone else may swap: a
        // link at the name itself fails (errc::too_many_symbolic_link_levels)
        // instead of being followed, and a pipe or device there is opened
        // without waiting for a writer. The caller checks status().regular
        // before reading.
        readNoFollow,
        write,     // create or truncate, write only; follows a link at the name
        createNew, // create, failing with errc::file_exists when anything has
                   // the name, a link included (never followed); write only
        // Whatever has the name goes first (the name itself: of a link only
        // the link, never what it leads to; of a file with a second name only
        // this name), then the file is created as createNew does. A folder
        // there fails; so does anything made under the name in between
        // (errc::file_exists). Write only.
        createFresh,
        // An existing file of the process's own, for reading and writing, never
        // truncated: refused with fileError::notOwnFile unless the name itself
        // is a regular file (no link followed) with that one name, owned by
        // the process's user; a folder there fails with errc::is_a_directory.
        // A device or pipe is refused before it is opened at all.
        ownExisting,
        // The lock file: created if missing, else opened without following a
        // link; anything but a regular file with one name is refused with
        // fileError::notOwnFile (a device or pipe before it is opened at all),
        // a folder with errc::is_a_directory. Then an exclusive lock is taken:
        // a second process is refused, the failure's CFileException cause
        // being sharingViolation, and leaves the file as it is. Only once the
        // lock is taken is the file emptied (through the open file, never by
        // name). Write only.
        exclusiveWrite,
    };

    File() = default;
    ~File(); // closes; errors are ignored here, call close() to see them
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Answers the failure, empty when the file is open. New files get the
    // permission bits newFilePermissions() answers.
    std::error_code tryOpen(const std::string& name, Access access);
    std::error_code tryOpen(const NativeName& name, Access access);
    // The same, raising CFileException on failure.
    void openOrThrow(const std::string& name, Access access);
    // Creates a new, empty file in folder under a name no other file has, starting
    // with prefix, readable and writable by its owner only; open for writing.
    // path receives the new file's name (folder, a separator and the file's name).
    std::error_code tryCreateUnique(const NativeName& folder, const std::string& prefix, std::string& path);

    // Up to n bytes; 0 at the end. Raises CFileException.
    size_t read(void* buffer, size_t n);
    // Raises CFileException (disk full, file size limit, ...).
    void write(const void* data, size_t n);
    void flush();
    // Flushes and has the system put the content on the disk. Raises CFileException.
    void commit();
    // Flushes and asks the system to start putting what was written on the
    // disk without waiting for it, so that a large file's commit() later
    // waits only for the rest. Where the system has no such request
    // (Windows), it only flushes. Raises CFileException.
    void startCommit();
    // commit for several open files at once, answering one error (empty on
    // success) per file. The system is asked for all of them together (in
    // parallel), so that the disk's flushes merge: a batch of small files costs
    // about one flush instead of one each.
    static std::vector<std::error_code> commitAll(const std::vector<File*>& files);
    // Flushes and closes; raises CFileException when either fails. No effect when not open.
    void close();

    bool isOpen() const { return descriptor >= 0; }
    const std::string& name() const { return fileName; }
    int64_t length() const;                    // raises CFileException
    FileStatus status() const;                 // raises CFileException
    void setPermissions(unsigned permissions); // raises CFileException

private:
    // The backend's open of a name already in the system's form; nothing is open then.
    std::error_code openLocal(const std::string& path, const std::string& name, Access access);
    // Closes a file still open, its write errors dropped (a new open replaces it).
    void closeQuietly();
    void adopt(int fd, const std::string& name);
    void flushBuffer();
    // The backend's system calls under the portable buffering, close and
    // commitAll: all n bytes or CFileException; the descriptor released,
    // answering the failure; the content to the disk, answering the failure;
    // the failure for a file that is not open.
    static void writeAll(int fd, const char* data, size_t n, const std::string& name);
    static std::error_code closeDescriptor(int fd);
    static std::error_code commitOne(int fd);
    static std::error_code notOpenError();

    int descriptor = -1;
    std::string fileName;
    std::unique_ptr<char[]> writeBuffer;
    size_t bufferedBytes = 0;
};

// Removes the name itself: of a link only the link, never what it leads to.
std::error_code removeFile(const std::string& name);
std::error_code removeFile(const NativeName& name);
// Whether error says that another program holds the file open, so that it
// cannot be renamed, replaced or removed now (a running program, a scanner
// reading it), the CFileException cause sharingViolation: on Windows a file
// opened without sharing or mapped into memory (replaceFile answers a running
// program's own file so too); on POSIX systems only the lock's refusal, since
// a rename there passes whoever holds the file.
bool isFileInUse(const std::error_code& error);

// Fails with errc::file_exists when the target exists.
std::error_code moveFile(const std::string& from, const std::string& to);
// Renames over an existing target in one step. A target on another volume
// fails with errc::cross_device_link on every system (the caller copies then).
std::error_code replaceFile(const std::string& from, const std::string& to);
std::error_code replaceFile(const NativeName& from, const NativeName& to);
// A second name for the file target; fails with errc::file_exists when the
// name is taken, and where the file system has no hard links.
std::error_code createHardLink(const NativeName& target, const NativeName& link);

// Whether an existing name counts as success when creating a folder.
enum class IfExists { fail, succeed };
// Creates one folder. A name that already exists, folder or not, fails with
// errc::file_exists (on Windows ERROR_ALREADY_EXISTS, 183) unless ifExists is
// succeed; a file in the way then shows when something is made inside it.
std::error_code createDirectory(const std::string& name, IfExists ifExists);
// The same with the permission bits the folder gets (less what the process's
// settings withhold, as for files; ignored where folders have no such bits).
std::error_code createDirectory(const NativeName& name, IfExists ifExists, unsigned permissions = 0777);
// The names in a folder, "." and ".." left out, in the system's order. On a
// failure part-way, names holds those read before it.
std::error_code listDirectory(const NativeName& name, std::vector<std::string>& names);
// Creates a new, empty folder in folder under a name nothing else has, starting
// with prefix, open to its owner only; path receives its name (folder, a
// separator and the new folder's name).
std::error_code createUniqueDirectory(const NativeName& folder, const std::string& prefix, std::string& path);
// Removes an empty folder; never what a link at the name leads to.
std::error_code removeDirectory(const NativeName& name);

// Has the system put the folder's entries (names just made, renamed or
// removed in it) on the disk, as commit does for a file's content. Where the
// file system records such changes durably by itself (Windows: NTFS journals
// them) this answers success without doing anything.
std::error_code commitDirectory(const std::string& name);
std::error_code commitDirectory(const NativeName& name);

// Follows a link at the name: only for names the user chose, never for the
// programs' own files (File::setPermissions works on the open file instead).
std::error_code setPermissions(const std::string& name, unsigned permissions);
// Exactly these bits, whatever the process's settings withhold from new files.
std::error_code setPermissions(const NativeName& name, unsigned permissions);
// The permission bits a file created now gets (0644 less what the process's
// settings withhold; where files have no such bits, 0644).
unsigned newFilePermissions();

} // namespace platform

namespace std {
// platform::fileError values compare with and convert to std::error_code.
template <> struct is_error_code_enum<platform::fileError> : true_type {
};
} // namespace std
