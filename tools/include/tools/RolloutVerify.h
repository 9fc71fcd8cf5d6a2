// --verify of a server folder whose list names a staged rollout: the main
// list and its files, then the rollout's list and files in their folder.
#pragma once

#include <string>

#include "tools/Progress.h"

class RolloutVerify {
public:
    // ServerVerifier's exit status: 0 when both are sound.
    static int run(const std::string& serverDir, const std::string& listName, Progress& progress, unsigned jobs,
                   const std::string& keys);
};
