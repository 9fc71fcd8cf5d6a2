// CFileException's system side: the causes that fit POSIX error numbers.
#include "platform/Exceptions.h"

#include "platform/File.h"

#include <cerrno>

namespace platform {

CFileException::Cause CFileException::systemCauseOf(const std::error_code& error)
{
    // Here the system category holds errno values, as the generic one does.
    if (error.category() != std::system_category() && error.category() != std::generic_category())
        return genericException;
    switch (error.value()) {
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

} // namespace platform
