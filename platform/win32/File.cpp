// Local files over Win32 handles. The handle sits in a C runtime descriptor
// (_open_osfhandle) so that File keeps one member layout on every system; it
// is opened not inheritable, so started programs receive none.
#include "platform/File.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

namespace platform {

namespace {

// One ReadFile or WriteFile moves at most this much; DWORD counts cap it anyway.
constexpr size_t largestTransfer = size_t{1} << 30;
// Windows keeps no permission bits; this is what every file reports and gets.
constexpr unsigned defaultPermissions = 0644;
constexpr unsigned ownerWrite = 0200;

std::error_code systemError(DWORD number)
{
    return std::error_code(static_cast<int>(number), std::system_category());
}

std::error_code lastError()
{
    return systemError(GetLastError());
}

CFileException errorFor(DWORD number, const std::string& name)
{
    return CFileException(systemError(number), name);
}

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

FileStatus statusOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    FileStatus status;
    status.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.directory && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    status.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                             ? (defaultPermissions & ~ownerWrite)
                             : defaultPermissions;
    if (status.directory)
        status.permissions |= 0111;
    status.volume = info.dwVolumeSerialNumber;
    status.fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return status;
}

// The check on an opened name the programs keep for their own file: the name
// itself (opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link is not
// followed) is a plain file on a disk with that one name. Windows has no
// pipes or devices among a folder's names, but a handle to one is refused too.
std::error_code checkOwnFile(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return fileError::notOwnFile;
    // The attributes and the number of names only: GetFileInformationByHandle
    // also asks for the volume's serial number, which under wine costs a
    // round trip through its mount manager (about half a millisecond).
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return lastError();
    if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || standard.Directory)
        return std::make_error_code(std::errc::is_a_directory);
    if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || standard.NumberOfLinks != 1)
        return fileError::notOwnFile;
    return {};
}

// The read-only attribute is the one permission Windows keeps: a file without
// the owner's write bit gets it, any other loses it.
DWORD attributesFor(DWORD attributes, unsigned permissions)
{
    if (permissions & ownerWrite)
        return attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return attributes | FILE_ATTRIBUTE_READONLY;
}

// What a fresh create removes when CREATE_NEW found the name taken: a file,
// or a file link itself (DeleteFile never follows one), only this name of a
// file with several. A folder stays and is refused; a folder link stays and
// makes CREATE_NEW fail again.
std::error_code removeForFreshCreate(const std::string& local)
{
    const DWORD refused = GetLastError();
    if (refused != ERROR_FILE_EXISTS && refused != ERROR_ALREADY_EXISTS && refused != ERROR_ACCESS_DENIED)
        return systemError(refused);
    if (DeleteFileA(local.c_str()))
        return {};
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(local.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::is_a_directory);
    // Gone meanwhile; anything else that stays makes CREATE_NEW fail.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED)
        return systemError(error);
    return {};
}

} // namespace

bool namesHoldBackslash()
{
    return false;
}

std::string localName(const std::string& name)
{
    std::string local = name;
    std::replace(local.begin(), local.end(), '/', '\\');
    return local;
}

std::error_code queryFileStatus(const std::string& name, FileStatus& status)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(localName(name).c_str(), GetFileExInfoStandard, &data))
        return lastError();
    status.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    status.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                             ? (defaultPermissions & ~ownerWrite)
                             : defaultPermissions;
    if (status.directory)
        status.permissions |= 0111;
    return {};
}

std::error_code queryFileStatus(const NativeName& name, FileStatus& status, bool followLinks)
{
    // No access asked for: only the file's description is read. Folders open
    // only with backup semantics.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileA(name.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    BY_HANDLE_FILE_INFORMATION info;
    std::error_code error;
    if (GetFileInformationByHandle(handle, &info))
        status = statusOf(info);
    else
        error = lastError();
    CloseHandle(handle);
    return error;
}

std::error_code File::openLocal(const std::string& local, const std::string& name, Access access)
{
    DWORD desired = GENERIC_WRITE;
    // Readers and writers let others read, as files elsewhere do, and let the
    // name be renamed or removed while the file is open, which the engine does
    // with its temporaries as it would elsewhere; the lock file shares nothing,
    // which is what makes it exclusive.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = CREATE_ALWAYS;
    // The programs' own names: a link (reparse point) at the name is opened
    // itself, never followed.
    DWORD flagsAndAttributes = FILE_ATTRIBUTE_NORMAL;
    switch (access) {
    case Access::read:
        desired = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
    case Access::readNoFollow:
        // Windows keeps no pipes among a folder's names, so nothing can make
        // the open wait; a link is opened itself and refused below.
        desired = GENERIC_READ;
        disposition = OPEN_EXISTING;
        flagsAndAttributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    case Access::write:
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
        break;
    case Access::createFresh:
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
        disposition = CREATE_NEW;
        flagsAndAttributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    case Access::createNew:
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
        disposition = CREATE_NEW;
        flagsAndAttributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    case Access::ownExisting:
        desired = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
        disposition = OPEN_EXISTING;
        flagsAndAttributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    case Access::exclusiveWrite:
        // Not truncated by the open: the file is emptied below, once it is
        // known to be the lock's own.
        share = 0;
        disposition = OPEN_ALWAYS;
        flagsAndAttributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    }

    HANDLE handle =
        CreateFileA(local.c_str(), desired, share, nullptr, disposition, flagsAndAttributes, nullptr);
    // A fresh name is created at the first try: each lookup of a name that is
    // not there costs a search of its folder. Only what is there is removed.
    if (handle == INVALID_HANDLE_VALUE && access == Access::createFresh) {
        if (std::error_code error = removeForFreshCreate(local))
            return error;
        handle = CreateFileA(local.c_str(), desired, share, nullptr, disposition, flagsAndAttributes, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    if (access == Access::ownExisting || access == Access::exclusiveWrite) {
        if (std::error_code refused = checkOwnFile(handle)) {
            CloseHandle(handle);
            return refused;
        }
    }
    if (access == Access::exclusiveWrite) {
        // Sharing nothing, the handle is the lock: whatever an earlier file
        // held goes, through the handle, never by name (a new handle stands
        // at the start, where the end is set).
        if (!SetEndOfFile(handle)) {
            const std::error_code error = lastError();
            CloseHandle(handle);
            return error;
        }
    }
    if (access == Access::readNoFollow) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(handle);
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
    }
    const bool readOnly = access == Access::read || access == Access::readNoFollow;
    const int flags = (readOnly                        ? _O_RDONLY
                       : access == Access::ownExisting ? _O_RDWR
                                                       : _O_WRONLY) |
                      _O_BINARY | _O_NOINHERIT;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return systemError(ERROR_TOO_MANY_OPEN_FILES);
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
    static std::atomic<unsigned> serial{0};
    // A name taken meanwhile is skipped; CREATE_NEW makes the choice atomic.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned number = (GetCurrentProcessId() * 7919u + GetTickCount() + serial++) % 1000000u;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06u", number);
        const std::string candidate = folder.path + "\\" + prefix + suffix;
        const std::error_code error = tryOpen(NativeName{candidate}, Access::createNew);
        if (!error) {
            path = candidate;
            return {};
        }
        if (error != std::errc::file_exists)
            return error;
    }
    return systemError(ERROR_FILE_EXISTS);
}

void File::openOrThrow(const std::string& name, Access access)
{
    if (std::error_code error = tryOpen(name, access))
        throw CFileException(error, name);
}

size_t File::read(void* buffer, size_t n)
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    DWORD got = 0;
    if (!ReadFile(handleOf(descriptor), buffer, static_cast<DWORD>(std::min(n, largestTransfer)), &got,
                  nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
            return 0;
        throw errorFor(error, fileName);
    }
    return got;
}

void File::writeAll(int fd, const char* data, size_t n, const std::string& name)
{
    HANDLE handle = handleOf(fd);
    while (n > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min(n, largestTransfer));
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            throw errorFor(GetLastError(), name);
        // A zero-length answer to a non-empty write would loop for ever.
        if (written == 0)
            throw errorFor(ERROR_DISK_FULL, name);
        data += written;
        n -= written;
    }
}

std::error_code File::notOpenError()
{
    return systemError(ERROR_INVALID_HANDLE);
}

std::error_code File::closeDescriptor(int fd)
{
    // _close closes the handle as well.
    if (_close(fd) != 0)
        return systemError(ERROR_INVALID_HANDLE);
    return {};
}

void File::commit()
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    flushBuffer();
    if (!FlushFileBuffers(handleOf(descriptor)))
        throw errorFor(GetLastError(), fileName);
}

void File::startCommit()
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    // FlushFileBuffers waits; there is no request that only starts the writing.
    flushBuffer();
}

std::error_code File::commitOne(int fd)
{
    HANDLE handle = handleOf(fd);
    if (handle != INVALID_HANDLE_VALUE && !FlushFileBuffers(handle))
        return lastError();
    return {};
}

FileStatus File::status() const
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handleOf(descriptor), &info))
        throw errorFor(GetLastError(), fileName);
    FileStatus status = statusOf(info);
    status.size += static_cast<int64_t>(bufferedBytes);
    return status;
}

int64_t File::length() const
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handleOf(descriptor), &size))
        throw errorFor(GetLastError(), fileName);
    // Writes only ever append, so what waits in the buffer lies past the end.
    return static_cast<int64_t>(size.QuadPart) + static_cast<int64_t>(bufferedBytes);
}

void File::setPermissions(unsigned permissions)
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    FILE_BASIC_INFO info;
    HANDLE handle = handleOf(descriptor);
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info))
        throw errorFor(GetLastError(), fileName);
    info.FileAttributes = attributesFor(info.FileAttributes, permissions);
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info))
        throw errorFor(GetLastError(), fileName);
}

std::error_code removeFile(const std::string& name)
{
    return removeFile(NativeName{localName(name)});
}

std::error_code removeFile(const NativeName& name)
{
    // DeleteFileA removes a link itself, never what it leads to.
    if (DeleteFileA(name.path.c_str()))
        return {};
    return lastError();
}

std::error_code createHardLink(const NativeName& target, const NativeName& link)
{
    if (CreateHardLinkA(link.path.c_str(), target.path.c_str(), nullptr))
        return {};
    return lastError();
}

std::error_code listDirectory(const NativeName& name, std::vector<std::string>& names)
{
    names.clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((name.path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return lastError();
    do {
        const std::string entry = found.cFileName;
        if (entry != "." && entry != "..")
            names.push_back(entry);
    } while (FindNextFileA(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        return systemError(error);
    return {};
}

std::error_code moveFile(const std::string& from, const std::string& to)
{
    // MoveFileA itself refuses an existing target (ERROR_ALREADY_EXISTS).
    if (MoveFileA(localName(from).c_str(), localName(to).c_str()))
        return {};
    return lastError();
}

std::error_code replaceFile(const std::string& from, const std::string& to)
{
    // No MOVEFILE_COPY_ALLOWED: across volumes this fails with
    // ERROR_NOT_SAME_DEVICE and the caller copies. WRITE_THROUGH returns only
    // once the rename is on the disk.
    return replaceFile(NativeName{localName(from)}, NativeName{localName(to)});
}

std::error_code replaceFile(const NativeName& from, const NativeName& to)
{
    if (MoveFileExA(from.path.c_str(), to.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED)
        return systemError(error);
    // A running program's .exe or DLL refuses the rename as a read-only file
    // or a denied access does. An open for writing tells them apart: the
    // running file refuses it as a sharing violation, which is then the
    // answer. The open changes nothing and shares everything.
    HANDLE probe = CreateFileA(to.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return systemError(error);
    }
    return systemError(GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error);
}

std::error_code createDirectory(const std::string& name, IfExists ifExists)
{
    return createDirectory(NativeName{localName(name)}, ifExists);
}

std::error_code createDirectory(const NativeName& name, IfExists ifExists, unsigned)
{
    // Folders keep no permission bits here.
    if (CreateDirectoryA(name.path.c_str(), nullptr))
        return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && ifExists == IfExists::succeed)
        return {};
    return systemError(error);
}

std::error_code commitDirectory(const std::string& name)
{
    return commitDirectory(NativeName{localName(name)});
}

std::error_code commitDirectory(const NativeName& name)
{
    // NTFS journals a folder's entries itself, and replaceFile's rename is
    // written through; there is nothing to flush. The folder must exist.
    const DWORD attributes = GetFileAttributesA(name.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return systemError(ERROR_DIRECTORY);
    return {};
}

std::error_code setPermissions(const std::string& name, unsigned permissions)
{
    const std::string local = localName(name);
    const DWORD attributes = GetFileAttributesA(local.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!SetFileAttributesA(local.c_str(), attributesFor(attributes, permissions)))
        return lastError();
    return {};
}

std::error_code setPermissions(const NativeName& name, unsigned permissions)
{
    const DWORD attributes = GetFileAttributesA(name.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!SetFileAttributesA(name.path.c_str(), attributesFor(attributes, permissions)))
        return lastError();
    return {};
}

std::error_code createUniqueDirectory(const NativeName& folder, const std::string& prefix, std::string& path)
{
    static std::atomic<unsigned long> counter{0};
    // Bounded: only names another process took in between are tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder.path + "\\" + prefix + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
        // The folder inherits its parent's access list; Windows has no owner-only mode bits.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path = candidate;
            return {};
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return lastError();
    }
    return systemError(ERROR_ALREADY_EXISTS);
}

std::error_code removeDirectory(const NativeName& name)
{
    // Of a folder link only the link goes, never what it leads to.
    if (RemoveDirectoryA(name.path.c_str()))
        return {};
    return lastError();
}

unsigned newFilePermissions()
{
    return defaultPermissions;
}

} // namespace platform
