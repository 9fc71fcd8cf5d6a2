// What opening a file means on every system: a name of the engine's is mapped to
// the system's form, a native name is taken as it stands, and a file still open is
// closed first. The backends open the mapped name (openLocal).
#include "platform/File.h"

#include <string>
#include <system_error>

namespace platform {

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
    closeQuietly();
    return openLocal(localName(name), name, access);
}

std::error_code File::tryOpen(const NativeName& name, Access access)
{
    closeQuietly();
    return openLocal(name.path, name.path, access);
}

void File::closeQuietly()
{
    if (!isOpen())
        return;
    try {
        close();
    } catch (const CFileException&) {
    }
}

} // namespace platform
