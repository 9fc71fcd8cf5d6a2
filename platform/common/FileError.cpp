// The file services' own refusals as error codes, alike on every system, and
// the file in use among the system's own.
#include "platform/File.h"

#include <string>

namespace platform {

namespace {

class FileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "platform file"; }

    std::string message(int value) const override
    {
        switch (static_cast<fileError>(value)) {
        case fileError::notOwnFile:
            return "the name is taken by a link, a folder, a device, a file with a second name or a file of "
                   "another user, where the program keeps a plain file of its own";
        }
        return "unknown file error";
    }
};

} // namespace

const std::error_category& fileCategory()
{
    static const FileCategory category;
    return category;
}

std::error_code make_error_code(fileError error)
{
    return std::error_code(static_cast<int>(error), fileCategory());
}

bool isFileInUse(const std::error_code& error)
{
    // Each system's numbers meet the causes once, beside its file services.
    return CFileException(error, std::string()).cause() == CFileException::sharingViolation;
}

} // namespace platform
