// Local files with Windows path semantics: names come in with "\" separators
// and are mapped to local names in one place, localName().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

// The local form of a name: every "\" becomes "/". Every file service below
// applies it; callers pass names as the patch list and configuration write them.
std::string localName(const std::string& name);

struct FileStatus {
    int64_t size = 0;
    unsigned permissions = 0; // the permission bits (07777)
    bool directory = false;
};

// False when nothing exists under the name (or it cannot be queried).
bool getFileStatus(const std::string& name, FileStatus& status);
bool fileExists(const std::string& name);

// An open file. Reads go straight to the system; writes are buffered and
// reach the system when the buffer fills, on flush() and on close().
// Every descriptor is close-on-exec, so started programs inherit none.
class File {
public:
    enum class Access {
        read,           // existing file, read only
        write,          // create or truncate, write only
        createNew,      // create, failing when the name exists; write only
        exclusiveWrite, // create if missing, take an exclusive lock (a second
                        // process is refused with sharingViolation), then truncate
    };

    File() = default;
    ~File(); // closes; errors are ignored here, call close() to see them
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Answers false on failure; error, when given, receives the failure.
    // New files get the permission bits 0644 less the umask.
    bool open(const std::string& name, Access access, CFileException* error = nullptr);
    // The same, raising CFileException on failure.
    void openOrThrow(const std::string& name, Access access);

    // Up to n bytes; 0 at the end. Raises CFileException.
    size_t read(void* buffer, size_t n);
    // Raises CFileException (disk full, file size limit, ...).
    void write(const void* data, size_t n);
    void flush();
    // Flushes and closes; raises CFileException when either fails. No effect when not open.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    int64_t length() const;                    // raises CFileException
    void setPermissions(unsigned permissions); // raises CFileException

private:
    void flushBuffer();

    int fd_ = -1;
    std::string name_;
    std::vector<char> buffer_;
    size_t buffered_ = 0;
};

// DeleteFile: true when the file was removed.
bool removeFile(const std::string& name);
// MoveFile: true when moved; fails when the target exists.
bool moveFile(const std::string& from, const std::string& to);
// Renames over an existing target in one step. Answers 0 or the errno value.
int replaceFile(const std::string& from, const std::string& to);
// CreateDirectory: 0 when created, 183 when it already exists, else the errno value.
constexpr int errorAlreadyExists = 183;
int createDirectory(const std::string& name);
// Answers 0 or the errno value.
int setPermissions(const std::string& name, unsigned permissions);
// The process's umask, read without changing it.
unsigned currentUmask();

} // namespace platform
