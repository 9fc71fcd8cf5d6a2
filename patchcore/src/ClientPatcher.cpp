/*
 * Binds the compressing engine to the client: its list under LATEST_CLIENT, its program under
 * CLIENT_EXE.
 */
#include "patchcore/ClientPatcher.h"

ClientPatcher::ClientPatcher(PatchConfig* config, ProgressListener* listener)
    : CompressingPatcher(config, listener, "LATEST_CLIENT", "CLIENT_EXE")
{
}

std::unique_ptr<ClientPatcher> ClientPatcher::create(PatchConfig* config, ProgressListener* listener)
{
    return createOnce<ClientPatcher>(config, listener);
}
