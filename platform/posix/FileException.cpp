// CFileException's system side: causes and texts from errno values.
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace {

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer);
// these overloads take whichever the C library provides.
[[maybe_unused]] const char* errorTextOf(const char* result, const char*)
{
    return result;
}
[[maybe_unused]] const char* errorTextOf(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

} // namespace

std::string CFileException::getErrorMessage() const
{
    char buffer[256] = {};
    const char* text = errorTextOf(strerror_r(osError_, buffer, sizeof buffer), buffer);
    return fileName_ + ": " + text;
}

CFileException::Cause CFileException::causeFromErrno(int osError)
{
    switch (osError) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case ESPIPE:
        return badSeek;
    case EIO:
        return hardIO;
    case EWOULDBLOCK:
        return sharingViolation;
    case ENOLCK:
    case EDEADLK:
        return lockViolation;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return diskFull;
    default:
        return genericException;
    }
}
