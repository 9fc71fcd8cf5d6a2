#include "patchcore/QuilletPatcher.h"

QuilletPatcher::QuilletPatcher(PatchConfig* config, ProgressListener* listener)
    : Patcher(config, listener, "LATEST_PATCHER", "PATCHER_EXE")
{
}

std::unique_ptr<QuilletPatcher> QuilletPatcher::create(PatchConfig* config, ProgressListener* listener)
{
    return createOnce<QuilletPatcher>(config, listener);
}
