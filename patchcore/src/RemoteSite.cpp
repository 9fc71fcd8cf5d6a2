#include "patchcore/RemoteSite.h"

RemoteSite::RemoteSite(const ConnectionMode& mode, int timeoutSeconds)
    : session(platform::InternetSession::open(mode.accessType(), timeoutSeconds))
{
}

RemoteSite::~RemoteSite()
{
    if (session) {
        session->close();
        session.reset();
    }
}
