/*
 * Owns the session that derived sites draw their connections from, and gives defaults for sites
 * without ranged or parallel transfers.
 */
#include "patchcore/RemoteSite.h"

RemoteSite::RemoteSite(const ConnectionMode& mode, int timeoutSeconds, const std::atomic<bool>* cancelled)
    : session(platform::InternetSession::open(mode.sessionAccess(), timeoutSeconds, cancelled))
{
}

RemoteSite::~RemoteSite()
{
    if (session) {
        session->close();
        session.reset();
    }
}

std::unique_ptr<platform::RemoteFile> RemoteSite::openFrom(const std::string& name, int64_t offset,
                                                           const std::string& validator, RangeAnswer& answer)
{
    (void)offset;
    (void)validator;
    // Clears what an earlier call left in answer; the offset is ignored, so the whole file is
    // opened.
    answer = RangeAnswer{};
    return openFile(name);
}

std::unique_ptr<RemoteSite> RemoteSite::openAnother(const std::atomic<bool>& stop)
{
    (void)stop;
    return nullptr;
}
