// Startup's loading of the chosen configuration file, with the program's own
// message when it cannot be read.
#pragma once

#include <string>

#include "patchcore/PatchConfig.h"

// Loads fileName into config. When that fails, the user is shown
// failureFormat with the name in its one "%s" (and, on a second line, the
// folder and what stopped the reading), and the answer is false.
bool loadConfig(PatchConfig& config, const std::string& fileName, const char* failureFormat);
