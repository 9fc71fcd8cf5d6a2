// A publish that was killed or failed while its release went live leaves the
// journal of its switch in its staging folder (SwitchJournal). Every run in the
// server folder, a publish or --verify, completes it before anything else and
// says so, so that the folder serves the new release whole again.
#pragma once

#include <string>

#include "tools/Progress.h"

class InterruptedPublish {
public:
    // Whether serverDir holds one to complete; changes nothing.
    static bool anyIn(const std::string& serverDir);
    // Completes each one found, then removes its staging folder; only while
    // the server folder's lock is held. False with what to tell the user:
    // nothing else may then be done in the folder.
    static bool completeAll(const std::string& serverDir, Progress& progress, std::string& error);
};
