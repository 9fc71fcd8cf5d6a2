// The engine of Patch: fetches compressed copies where the list offers them.
#pragma once

#include <memory>

#include "patchcore/CompressingPatcher.h"

class ClientPatcher : public CompressingPatcher {
public:
    // Null when an engine was already created in this process.
    static std::unique_ptr<ClientPatcher> create(PatchConfig* config, ProgressListener* listener);

private:
    friend class Patcher; // createOnce
    ClientPatcher(PatchConfig* config, ProgressListener* listener);
};
