// The single-instance lock over an exclusively opened file.
#include "appcore/InstanceLock.h"

bool InstanceLock::acquire()
{
    if (held)
        return true;
    CFileException error(CFileException::none, 0, fileName);
    if (file.open(fileName, platform::File::Access::exclusiveWrite, &error)) {
        held = true;
        return true;
    }
    if (error.cause() == CFileException::sharingViolation)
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
    } catch (const CFileException&) {
        // Nothing was written, and the lock ends with the descriptor either way.
    }
}
