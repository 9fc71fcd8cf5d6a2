// The engine of Quillet: fetches the patcher's own files as they are.
#pragma once

#include <memory>

#include "patchcore/Patcher.h"

class QuilletPatcher : public Patcher {
public:
    // Null when an engine was already created in this process.
    static std::unique_ptr<QuilletPatcher> create(PatchConfig* config, ProgressListener* listener);

private:
    friend class Patcher; // createOnce
    QuilletPatcher(PatchConfig* config, ProgressListener* listener);
};
