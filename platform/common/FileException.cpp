// CFileException's portable side: the file and the system's error it carries,
// its cause and its text. Which cause a system error number is stays with
// each system (systemCauseOf, in the backends' FileException.cpp).
#include "platform/Exceptions.h"

#include "platform/File.h"

namespace platform {

CFileException::CFileException(std::error_code error, std::string fileName)
    : kind(causeOf(error)), systemError(error), file(std::move(fileName))
{
}

CFileException::Cause CFileException::causeOf(const std::error_code& error)
{
    if (!error)
        return none;
    if (error == fileError::notOwnFile)
        return accessDenied;
    return systemCauseOf(error);
}

std::string CFileException::getErrorMessage() const
{
    // The system category's text: the C library's strerror text on POSIX,
    // FormatMessage's without its line end on Windows.
    return file + ": " + systemError.message();
}

} // namespace platform
