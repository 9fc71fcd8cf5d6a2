// The single-instance lock over an exclusively opened file.
#include "appcore/InstanceLock.h"

bool InstanceLock::acquire()
{
    if (held)
        return true;
    std::error_code opened = file.tryOpen(fileName, platform::File::Access::exclusiveWrite);
    if (!opened) {
        held = true;
        return true;
    }
    platform::CFileException error(opened, fileName);
    if (error.cause() == platform::CFileException::sharingViolation)
        return false;
    throw error;
}

void InstanceLock::release()
{
    if (!held)
        return;
    held = false;
    try {
        file.close();
    } catch (const platform::CFileException&) {
        // Nothing was written, and the lock ends with the descriptor either way.
    }
}
