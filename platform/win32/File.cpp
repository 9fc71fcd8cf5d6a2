// Local files over Win32 handles. The handle sits in a C runtime descriptor
// (_open_osfhandle) so that File keeps one member layout on every system; it
// is opened not inheritable, so started programs receive none.
#include "platform/File.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform {

namespace {

constexpr size_t writeBufferSize = 64 * 1024;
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

void writeAll(int fd, const char* data, size_t n, const std::string& name)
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

// The read-only attribute is the one permission Windows keeps: a file without
// the owner's write bit gets it, any other loses it.
DWORD attributesFor(DWORD attributes, unsigned permissions)
{
    if (permissions & ownerWrite)
        return attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return attributes | FILE_ATTRIBUTE_READONLY;
}

} // namespace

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

bool fileExists(const std::string& name)
{
    FileStatus status;
    return !queryFileStatus(name, status);
}

File::~File()
{
    try {
        close();
    } catch (const CFileException&) {
    }
}

std::error_code File::tryOpen(const std::string& name, Access access)
{
    if (isOpen()) {
        try {
            close();
        } catch (const CFileException&) {
        }
    }
    DWORD desired = GENERIC_WRITE;
    // Readers and writers let others read, as files elsewhere do; the lock file
    // shares nothing, which is what makes it exclusive.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = CREATE_ALWAYS;
    switch (access) {
    case Access::read:
        desired = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
    case Access::write:
        share = FILE_SHARE_READ;
        break;
    case Access::createNew:
        share = FILE_SHARE_READ;
        disposition = CREATE_NEW;
        break;
    case Access::exclusiveWrite:
        // Truncated only once the file is ours: CREATE_ALWAYS on a held file
        // fails anyway, but an open that shares nothing must come first.
        share = 0;
        disposition = OPEN_ALWAYS;
        break;
    }

    HANDLE handle = CreateFileA(localName(name).c_str(), desired, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    if (access == Access::exclusiveWrite && !SetEndOfFile(handle)) {
        std::error_code error = lastError();
        CloseHandle(handle);
        return error;
    }
    const int flags = (access == Access::read ? _O_RDONLY : _O_WRONLY) | _O_BINARY | _O_NOINHERIT;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return systemError(ERROR_TOO_MANY_OPEN_FILES);
    }

    descriptor = fd;
    fileName = name;
    bufferedBytes = 0;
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

void File::write(const void* data, size_t n)
{
    if (!isOpen())
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
    if (n == 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    // A buffer's worth with nothing waiting goes straight through: copying it
    // first would only add a pass over memory and a second system call.
    if (bufferedBytes == 0 && n >= writeBufferSize) {
        writeAll(descriptor, bytes, n, fileName);
        return;
    }
    // Left uninitialised: clearing it for every small file costs more than the file.
    if (!writeBuffer)
        writeBuffer.reset(new char[writeBufferSize]);

    if (bufferedBytes + n <= writeBufferSize) {
        std::memcpy(writeBuffer.get() + bufferedBytes, bytes, n);
        bufferedBytes += n;
        if (bufferedBytes == writeBufferSize)
            flushBuffer();
        return;
    }

    // Top up and drain the buffer, then pass whole buffers' worth straight through.
    size_t room = writeBufferSize - bufferedBytes;
    std::memcpy(writeBuffer.get() + bufferedBytes, bytes, room);
    bufferedBytes = writeBufferSize;
    bytes += room;
    n -= room;
    flushBuffer();
    if (n >= writeBufferSize) {
        writeAll(descriptor, bytes, n, fileName);
        return;
    }
    std::memcpy(writeBuffer.get(), bytes, n);
    bufferedBytes = n;
}

void File::flushBuffer()
{
    if (bufferedBytes == 0)
        return;
    size_t pending = bufferedBytes;
    // Dropped even on failure: the error is raised once, not again on every close.
    bufferedBytes = 0;
    writeAll(descriptor, writeBuffer.get(), pending, fileName);
}

void File::flush()
{
    if (!isOpen())
        return;
    flushBuffer();
}

void File::close()
{
    if (!isOpen())
        return;
    int fd = descriptor;
    descriptor = -1;
    try {
        if (bufferedBytes > 0) {
            size_t pending = bufferedBytes;
            bufferedBytes = 0;
            writeAll(fd, writeBuffer.get(), pending, fileName);
        }
    } catch (const CFileException&) {
        _close(fd);
        throw;
    }
    // _close closes the handle as well.
    if (_close(fd) != 0)
        throw errorFor(ERROR_INVALID_HANDLE, fileName);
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
    if (DeleteFileA(localName(name).c_str()))
        return {};
    return lastError();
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
    if (MoveFileExA(localName(from).c_str(), localName(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return lastError();
}

std::error_code createDirectory(const std::string& name, IfExists ifExists)
{
    if (CreateDirectoryA(localName(name).c_str(), nullptr))
        return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && ifExists == IfExists::succeed)
        return {};
    return systemError(error);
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

unsigned newFilePermissions()
{
    return defaultPermissions;
}

} // namespace platform
