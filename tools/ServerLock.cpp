#include "tools/ServerLock.h"

#include "tools/Printable.h"

bool ServerLock::take(const std::string& serverDir, std::string& error)
{
    std::string path = serverDir + "/" + fileName;
    std::error_code opened = file.tryOpen(platform::NativeName{path}, platform::File::Access::exclusiveWrite);
    if (platform::CFileException(opened, path).cause() == platform::CFileException::sharingViolation) {
        error = "another mkpatchlist is publishing into " + printable(serverDir) + " (it holds " +
                printable(path) + "); nothing was changed: publish again when it has ended";
        return false;
    }
    if (opened) {
        error = "cannot lock " + printable(serverDir) + " through " + printable(path) + ": " + opened.message();
        return false;
    }
    try {
        // Everything the publisher leaves in the server folder is readable by the server.
        file.setPermissions(0644);
    } catch (const platform::CFileException&) {
        // Only the lock's own mode; the hold is taken.
    }
    return true;
}
