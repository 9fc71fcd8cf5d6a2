/*
 * A loop that never ran outweighs the quit code, and a cancel outweighs even a succeeded outcome.
 */
#include "appcore/ExitStatus.h"

int exitStatusFor(bool loopRan, int quitCode, RunOutcome outcome)
{
    if (!loopRan)
        return exitStatus::failed;
    if (quitCode == exitStatus::cancelled)
        return exitStatus::cancelled;
    return outcome == RunOutcome::succeeded ? exitStatus::succeeded : exitStatus::failed;
}
