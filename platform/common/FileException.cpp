// CFileException's portable side: the file and the system's error it carries,
// and its text. Which cause an error number is stays with each system
// (causeOf, in the backends' FileException.cpp).
#include "platform/Exceptions.h"

namespace platform {

CFileException::CFileException(std::error_code error, std::string fileName)
    : kind(causeOf(error)), systemError(error), file(std::move(fileName))
{
}

std::string CFileException::getErrorMessage() const
{
    // The system category's text: the C library's strerror text on POSIX,
    // FormatMessage's without its line end on Windows.
    return file + ": " + systemError.message();
}

} // namespace platform
