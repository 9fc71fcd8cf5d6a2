/*
 * Passes each site operation on to one FTP connection, obtained from the session that the base
 * class has already opened when the constructor's initializer uses it.
 */
#include "patchcore/FtpSite.h"

FtpSite::FtpSite(const std::string& server, const ConnectionMode& mode, int timeoutSeconds,
                 const std::atomic<bool>* cancelled)
    : RemoteSite(mode, timeoutSeconds, cancelled), connection(session->getFtpConnection(server))
{
}

FtpSite::~FtpSite()
{
    // The connection is closed and freed here because the base destructor, which closes its
    // session, runs afterwards.
    if (connection) {
        connection->close();
        connection.reset();
    }
}

void FtpSite::close()
{
    if (connection)
        connection->close();
}

bool FtpSite::setDirectory(const std::string& directoryName)
{
    return connection->setCurrentDirectory(directoryName);
}

std::unique_ptr<platform::RemoteFile> FtpSite::openFile(const std::string& name)
{
    return connection->openFile(name);
}

bool FtpSite::fetchFile(const std::string& remoteName, const std::string& localName, int64_t maxBytes)
{
    return connection->fetchFile(remoteName, localName, maxBytes);
}
