/*
 * Finishes publishes that were cut off while going live. Each folder that StagingArea reports
 * holds a journal, which is read and then carried out, one folder after the other.
 */
#include "tools/InterruptedPublish.h"

#include "tools/Printable.h"
#include "tools/StagingArea.h"
#include "tools/SwitchJournal.h"

bool InterruptedPublish::anyIn(const std::string& serverDir)
{
    return !StagingArea::interruptedSwitches(serverDir).empty();
}

// Stops at the first journal that cannot be read or carried out. Switches completed before it stay
// completed, and the staging folders are not cleared, so a later run finds the journal again. With
// nothing interrupted, only the clearing is done.
bool InterruptedPublish::completeAll(const std::string& serverDir, Progress& progress, std::string& error)
{
    for (const std::string& folder : StagingArea::interruptedSwitches(serverDir)) {
        SwitchJournal journal(serverDir, folder);
        std::string cause;
        if (!journal.read(cause)) {
            error = "an interrupted publish cannot be completed: " + cause +
                    "; nothing else was done: move that folder away and publish again";
            return false;
        }
        progress.phase("Completing the publish of " + printable(journal.listName()) +
                       " that was interrupted while it went live in " + printable(serverDir));
        if (!journal.carryOut(cause)) {
            error = cause + "; the publish of " + printable(journal.listName()) +
                    " that was interrupted is still not complete, and nothing else was done: run mkpatchlist "
                    "again (a publish or --verify) once that is mended";
            return false;
        }
    }
    // The completed switches' staging folders, no longer holding a journal.
    StagingArea::removeLeftovers(serverDir);
    return true;
}
