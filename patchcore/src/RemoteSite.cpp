#include "patchcore/RemoteSite.h"

RemoteSite::RemoteSite(const ConnectionMode& mode, int timeoutSeconds, const std::atomic<bool>* cancelled)
    : session(platform::InternetSession::open(mode.accessType(), timeoutSeconds, cancelled))
{
}

RemoteSite::~RemoteSite()
{
    if (session) {
        session->close();
        session.reset();
    }
}
