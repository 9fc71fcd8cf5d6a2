// The exit statuses both programs end with, as scripts and tests rely on them.
#pragma once

#include "patchcore/Patcher.h"

namespace exitStatus {
constexpr int succeeded = 0;  // the run succeeded and the next program was started
constexpr int failed = 1;     // a failed run or a refused startup
constexpr int cancelled = 2;  // the user cancelled; nothing was started
constexpr int lockHeld = 255; // another instance holds the lock (-1 as a byte)
} // namespace exitStatus

// The status after the message loop (or after a refused startup when loopRan
// is false). A cancel posts exitStatus::cancelled as its quit code.
int exitStatusFor(bool loopRan, int quitCode, RunOutcome outcome);
