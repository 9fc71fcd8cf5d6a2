/*
 * Fixes the two configuration keys the engine reads and builds it only after the process's one
 * engine has been claimed; a second create answers null.
 */
#include "patchcore/QuilletPatcher.h"

QuilletPatcher::QuilletPatcher(PatchConfig* config, ProgressListener* listener)
    : Patcher(config, listener, "LATEST_PATCHER", "PATCHER_EXE")
{
}

QuilletPatcher::~QuilletPatcher() = default;

std::unique_ptr<QuilletPatcher> QuilletPatcher::create(PatchConfig* config, ProgressListener* listener)
{
    if (!claimEngine())
        return nullptr;
    return std::unique_ptr<QuilletPatcher>(new QuilletPatcher(config, listener));
}
