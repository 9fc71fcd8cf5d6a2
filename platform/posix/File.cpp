// Local files over POSIX descriptors, with Windows path semantics.
#include "platform/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace platform {

namespace {

constexpr mode_t newFileMode = 0644;

std::error_code systemError(int number)
{
    return std::error_code(number, std::system_category());
}

std::error_code lastError()
{
    return systemError(errno);
}

CFileException errorFor(int number, const std::string& name)
{
    return CFileException(systemError(number), name);
}

int openRetrying(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags, newFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The process's umask, read without changing it.
unsigned currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
            } catch (const std::exception&) {
                break;
            }
        }
    }
    // Without /proc the only way to read it is to set it and put it back.
    mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

// The check before a name the programs keep for their own file is opened
// at all: opening a device can have effects of its own, and opening a pipe
// for writing waits for a reader.
std::error_code refuseAllButPlainFile(const std::string& path, bool missingIsFine)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && missingIsFine)
            return {};
        return lastError();
    }
    // A folder keeps the system's own answer, which says what is there.
    if (S_ISDIR(st.st_mode))
        return systemError(EISDIR);
    if (!S_ISREG(st.st_mode))
        return fileError::notOwnFile;
    return {};
}

// The check after the open, on what was opened: a regular file with one name
// (a second name would be a way to a file elsewhere), and for ownerOnly the
// process's user's.
std::error_code checkOwnFile(int fd, bool ownerOnly)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return lastError();
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        return fileError::notOwnFile;
    if (ownerOnly && st.st_uid != ::geteuid())
        return fileError::notOwnFile;
    // The open never blocks; what follows may wait like any other file.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return lastError();
    return {};
}

FileStatus statusOf(const struct stat& st)
{
    FileStatus status;
    status.size = static_cast<int64_t>(st.st_size);
    status.permissions = static_cast<unsigned>(st.st_mode & 07777);
    status.directory = S_ISDIR(st.st_mode);
    status.regular = S_ISREG(st.st_mode);
    status.volume = static_cast<uint64_t>(st.st_dev);
    status.fileId = static_cast<uint64_t>(st.st_ino);
    return status;
}

} // namespace

bool namesHoldBackslash()
{
    return true;
}

std::string localName(const std::string& name)
{
    std::string local = name;
    std::replace(local.begin(), local.end(), '\\', '/');
    return local;
}

std::error_code queryFileStatus(const std::string& name, FileStatus& status)
{
    return queryFileStatus(NativeName{localName(name)}, status);
}

std::error_code queryFileStatus(const NativeName& name, FileStatus& status, bool followLinks)
{
    struct stat st;
    int rc = followLinks ? ::stat(name.path.c_str(), &st) : ::lstat(name.path.c_str(), &st);
    if (rc != 0)
        return lastError();
    status = statusOf(st);
    return {};
}

std::error_code File::openLocal(const std::string& path, const std::string& name, Access access)
{
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::read:
        flags |= O_RDONLY;
        break;
    case Access::readNoFollow:
        // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
        flags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        break;
    case Access::write:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Access::createFresh:
        // unlink removes a link itself and never follows it.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return lastError();
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case Access::createNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case Access::ownExisting:
        if (std::error_code refused = refuseAllButPlainFile(path, false))
            return refused;
        flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        break;
    case Access::exclusiveWrite:
        if (std::error_code refused = refuseAllButPlainFile(path, true))
            return refused;
        // No O_TRUNC: the file is emptied below, once the lock is ours; a
        // refused second opener leaves the holder's file as it is.
        flags |= O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        break;
    }

    int fd = openRetrying(path, flags);
    if (fd < 0) {
        // A link put there after the check.
        if (errno == ELOOP && (access == Access::ownExisting || access == Access::exclusiveWrite))
            return fileError::notOwnFile;
        return lastError();
    }

    if (access == Access::ownExisting || access == Access::exclusiveWrite) {
        if (std::error_code refused = checkOwnFile(fd, access == Access::ownExisting)) {
            ::close(fd);
            return refused;
        }
    }

    if (access == Access::exclusiveWrite) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            std::error_code error = lastError();
            ::close(fd);
            return error;
        }
        // The lock is ours: whatever an earlier file held goes, through the
        // descriptor that holds the lock, never by name.
        do {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            std::error_code error = lastError();
            ::close(fd);
            return error;
        }
    }

    adopt(fd, name);
    return {};
}

void File::adopt(int fd, const std::string& name)
{
    descriptor = fd;
    fileName = name;
    bufferedBytes = 0;
}

std::error_code File::tryCreateUnique(const NativeName& folder, const std::string& prefix, std::string& path)
{
    if (isOpen()) {
        try {
            close();
        } catch (const CFileException&) {
        }
    }
    std::string pattern = folder.path + "/" + prefix + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return lastError();
    adopt(fd, pattern);
    path = pattern;
    return {};
}

void File::openOrThrow(const std::string& name, Access access)
{
    if (std::error_code error = tryOpen(name, access))
        throw CFileException(error, name);
}

size_t File::read(void* buffer, size_t n)
{
    if (!isOpen())
        throw errorFor(EBADF, fileName);
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, n);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            throw errorFor(errno, fileName);
    }
}

void File::writeAll(int fd, const char* data, size_t n, const std::string& name)
{
    while (n > 0) {
        ssize_t written = ::write(fd, data, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw errorFor(errno, name);
        }
        // A zero-length answer to a non-empty write would loop for ever.
        if (written == 0)
            throw errorFor(ENOSPC, name);
        data += written;
        n -= static_cast<size_t>(written);
    }
}

std::error_code File::notOpenError()
{
    return systemError(EBADF);
}

std::error_code File::closeDescriptor(int fd)
{
    // Linux releases the descriptor even when close reports EINTR; retrying could close another.
    if (::close(fd) != 0 && errno != EINTR)
        return lastError();
    return {};
}

void File::commit()
{
    if (!isOpen())
        throw errorFor(EBADF, fileName);
    flushBuffer();
    if (::fsync(descriptor) != 0)
        throw errorFor(errno, fileName);
}

void File::startCommit()
{
    if (!isOpen())
        throw errorFor(EBADF, fileName);
    flushBuffer();
#ifdef __linux__
    // A request only: what it does not start, commit() does.
    ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::error_code File::commitOne(int fd)
{
    if (::fsync(fd) != 0)
        return lastError();
    return {};
}

FileStatus File::status() const
{
    if (!isOpen())
        throw errorFor(EBADF, fileName);
    struct stat st;
    if (::fstat(descriptor, &st) != 0)
        throw errorFor(errno, fileName);
    FileStatus status = statusOf(st);
    status.size += static_cast<int64_t>(bufferedBytes);
    return status;
}

int64_t File::length() const
{
    if (!isOpen())
        throw errorFor(EBADF, fileName);
    struct stat st;
    if (::fstat(descriptor, &st) != 0)
        throw errorFor(errno, fileName);
    // Writes only ever append, so what waits in the buffer lies past the end.
    return static_cast<int64_t>(st.st_size) + static_cast<int64_t>(bufferedBytes);
}

void File::setPermissions(unsigned permissions)
{
    if (!isOpen())
        throw errorFor(EBADF, fileName);
    if (::fchmod(descriptor, static_cast<mode_t>(permissions & 07777)) != 0)
        throw errorFor(errno, fileName);
}

std::error_code removeFile(const std::string& name)
{
    return removeFile(NativeName{localName(name)});
}

std::error_code removeFile(const NativeName& name)
{
    if (::unlink(name.path.c_str()) == 0)
        return {};
    return lastError();
}

std::error_code moveFile(const std::string& from, const std::string& to)
{
    const std::string source = localName(from);
    const std::string target = localName(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return lastError();

    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target.
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return lastError();
    if (!S_ISDIR(st.st_mode)) {
        if (::link(source.c_str(), target.c_str()) != 0)
            return lastError();
        if (::unlink(source.c_str()) != 0) {
            std::error_code error = lastError();
            ::unlink(target.c_str());
            return error;
        }
        return {};
    }
    if (::lstat(target.c_str(), &st) == 0)
        return systemError(EEXIST);
    if (::rename(source.c_str(), target.c_str()) != 0)
        return lastError();
    return {};
}

std::error_code replaceFile(const std::string& from, const std::string& to)
{
    return replaceFile(NativeName{localName(from)}, NativeName{localName(to)});
}

std::error_code replaceFile(const NativeName& from, const NativeName& to)
{
    if (::rename(from.path.c_str(), to.path.c_str()) == 0)
        return {};
    return lastError();
}

std::error_code createHardLink(const NativeName& target, const NativeName& link)
{
    if (::link(target.path.c_str(), link.path.c_str()) == 0)
        return {};
    return lastError();
}

std::error_code createDirectory(const std::string& name, IfExists ifExists)
{
    return createDirectory(NativeName{localName(name)}, ifExists);
}

std::error_code createDirectory(const NativeName& name, IfExists ifExists, unsigned permissions)
{
    if (::mkdir(name.path.c_str(), static_cast<mode_t>(permissions & 07777)) == 0)
        return {};
    if (errno == EEXIST && ifExists == IfExists::succeed)
        return {};
    return lastError();
}

std::error_code listDirectory(const NativeName& name, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(name.path.c_str());
    if (!dir)
        return lastError();
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.push_back(std::move(entryName));
        errno = 0;
    }
    std::error_code error = errno != 0 ? lastError() : std::error_code();
    ::closedir(dir);
    return error;
}

std::error_code commitDirectory(const std::string& name)
{
    return commitDirectory(NativeName{localName(name)});
}

std::error_code commitDirectory(const NativeName& name)
{
    int fd = openRetrying(name.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code error;
    // Some file systems have nothing to flush for a folder and say so with EINVAL.
    if (::fsync(fd) != 0 && errno != EINVAL)
        error = lastError();
    ::close(fd);
    return error;
}

std::error_code setPermissions(const std::string& name, unsigned permissions)
{
    return setPermissions(NativeName{localName(name)}, permissions);
}

std::error_code setPermissions(const NativeName& name, unsigned permissions)
{
    if (::chmod(name.path.c_str(), static_cast<mode_t>(permissions & 07777)) == 0)
        return {};
    return lastError();
}

std::error_code createUniqueDirectory(const NativeName& folder, const std::string& prefix, std::string& path)
{
    std::string pattern = folder.path + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return lastError();
    path = pattern;
    return {};
}

std::error_code removeDirectory(const NativeName& name)
{
    if (::rmdir(name.path.c_str()) == 0)
        return {};
    return lastError();
}

unsigned newFilePermissions()
{
    return newFileMode & ~currentUmask();
}

} // namespace platform
