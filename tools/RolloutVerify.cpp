/*
 * Checks a server folder and then, if its list names a staged rollout, the subfolder of that name,
 * whose list bears the same name again.
 */
#include "tools/RolloutVerify.h"

#include "patchcore/PatchList.h"
#include "tools/Printable.h"
#include "tools/RolloutPublisher.h"
#include "tools/ServerVerifier.h"

int RolloutVerify::run(const std::string& serverDir, const std::string& listName, Progress& progress,
                       unsigned jobs, const std::string& keys)
{
    int status = ServerVerifier(serverDir, listName, progress, jobs, keys).run();
    PatchList list;
    if (!list.load(serverDir + "/" + listName, PatchList::Keep::entries))
        return status;
    const std::string rollout = RolloutPublisher::folderNamedBy(list);
    if (rollout.empty())
        return status;
    progress.phase("The list names the staged rollout " + printable(rollout) + "; checking it too");
    const int inner = ServerVerifier(serverDir + "/" + rollout, rollout, progress, jobs, keys).run();
    // A failed first check does not stop the second, and either one decides the result: 0 then 1
    // gives 1, and so does 1 then 0.
    return status ? status : inner;
}
