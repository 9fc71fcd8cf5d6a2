#include "appcore/InstanceLockStartup.h"

#include <cstdlib>

#include "appcore/ExitStatus.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

std::string takeInstanceLock(InstanceLock& lock)
{
    try {
        if (lock.acquire())
            return {};
    } catch (const platform::CFileException& error) {
        // Not a second instance: an unwritable folder, a full disk, a name taken
        // by a directory. Startup reports it in an orderly way instead.
        // The error reads "<file name>: <system's text for the cause>".
        return "Cannot create the lock file " + error.getErrorMessage() +
               ". Please check that you may write to the installation folder.";
    }
    platform::messageBox(
        "Error: There can only be one instance of the application running at once, exiting ...");
    std::exit(exitStatus::lockHeld);
}
