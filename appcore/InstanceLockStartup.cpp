#include "appcore/InstanceLockStartup.h"

#include <cstdlib>

#include "appcore/ExitStatus.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"

std::string takeInstanceLock(InstanceLock& lock)
{
    try {
        if (lock.acquire())
            return {};
    } catch (const platform::CFileException& error) {
        if (error.code() == platform::fileError::notOwnFile) {
            // Something was put under the lock's name; it is left as it is.
            return "Cannot use the lock file " + error.fileName() +
                   ": its name is taken by a link, a device, a pipe or a file with a second name. Please "
                   "remove " +
                   error.fileName() + " from the installation folder and start again.";
        }
        // Not a second instance: an unwritable folder, a full disk, a name taken
        // by a directory. Startup reports it in an orderly way instead.
        // The error reads "<file name>: <system's text for the cause>".
        return "Cannot create the lock file " + error.getErrorMessage() +
               ". Please check that you may write to the installation folder.";
    }
    // A box on the screen when a display is reachable: choosing the user
    // interface now (before the program's entry) installs its boxes.
    (void)platform::ui::Application::hasDisplay();
    platform::messageBox(
        "Error: There can only be one instance of the application running at once, exiting ...");
    std::exit(exitStatus::lockHeld);
}
