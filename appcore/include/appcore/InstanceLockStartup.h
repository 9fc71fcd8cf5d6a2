// Taking a program's single-instance lock while its application object is
// constructed, before any window or file is touched.
#pragma once

#include <string>

#include "appcore/InstanceLock.h"

// When another process holds the lock: shows the one-instance message and ends
// the process at once with exitStatus::lockHeld. Otherwise answers an empty
// text when the lock is now held, or, when the lock file cannot be created for
// another reason, the message that startup shows before it refuses to run.
std::string takeInstanceLock(InstanceLock& lock);
