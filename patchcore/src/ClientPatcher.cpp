/*
 * Ties CompressingPatcher to one fixed pair of names and hands out an instance only after
 * claimEngine() succeeds, so callers must handle null.
 */
#include "patchcore/ClientPatcher.h"

ClientPatcher::ClientPatcher(PatchConfig* config, ProgressListener* listener)
    : CompressingPatcher(config, listener, "LATEST_CLIENT", "CLIENT_EXE")
{
}

ClientPatcher::~ClientPatcher() = default;

std::unique_ptr<ClientPatcher> ClientPatcher::create(PatchConfig* config, ProgressListener* listener)
{
    if (!claimEngine())
        return nullptr;
    return std::unique_ptr<ClientPatcher>(new ClientPatcher(config, listener));
}
