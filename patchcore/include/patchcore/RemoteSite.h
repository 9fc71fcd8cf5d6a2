// The connection to the patch server through which the engine fetches files.
#pragma once

#include <memory>
#include <string>

#include "patchcore/ConnectionMode.h"
#include "platform/Internet.h"

class RemoteSite {
public:
    // Opens the session in the mode's access type; raises CInternetException.
    // Setting cancelled (when given) stops the site's transfers.
    RemoteSite(const ConnectionMode& mode, int timeoutSeconds, const std::atomic<bool>* cancelled = nullptr);
    virtual ~RemoteSite() = 0;

    virtual void close() = 0;
    // A readable remote file owned by the caller, or null.
    virtual std::unique_ptr<platform::RemoteFile> openFile(const std::string& name) = 0;
    // True when the local file holds the remote file.
    virtual bool fetchFile(const std::string& remoteName, const std::string& localName) = 0;
    virtual bool setDirectory(const std::string& directoryName) = 0;

    // The server's reason (its status text) when it refused the last openFile
    // or fetchFile; empty when that call was not refused so. The site shows
    // nothing itself: telling the user is the engine's part.
    const std::string& refusal() const { return lastRefusal; }

protected:
    std::unique_ptr<platform::InternetSession> session;
    std::string lastRefusal;
};
