// A patch server reached over FTP: anonymous, passive, binary.
#pragma once

#include "patchcore/RemoteSite.h"

// Carries the engine's file requests over one FTP connection that it owns. Unlike HttpSite it
// overrides neither openFrom nor openAnother, so RemoteSite's own versions answer those calls.
class FtpSite : public RemoteSite {
public:
    // The cancelled flag stays the caller's: transfers look at it while they run, so it must
    // outlive them.
    FtpSite(const std::string& server, const ConnectionMode& mode,
            int timeoutSeconds = platform::defaultNetworkTimeoutSeconds,
            const std::atomic<bool>* cancelled = nullptr);
    ~FtpSite() override;

    void close() override;
    std::unique_ptr<platform::RemoteFile> openFile(const std::string& name) override;
    bool fetchFile(const std::string& remoteName, const std::string& localName,
                   int64_t maxBytes = maxListBytes) override;
    bool setDirectory(const std::string& directoryName) override;

private:
    std::unique_ptr<platform::FtpConnection> connection;
};
