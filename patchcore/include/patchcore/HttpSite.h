// A patch server reached over HTTP.
#pragma once

#include "patchcore/RemoteSite.h"

class HttpSite : public RemoteSite {
public:
    // server is "host" or "host:port" (plain HTTP), or "https://host[:port]"
    // (TLS, the certificate checked against the system's authorities, or
    // against caFile's alone when it is not empty); raises CInternetException
    // when the session cannot be opened or the server cannot be reached.
    HttpSite(const std::string& server, const ConnectionMode& mode,
             int timeoutSeconds = platform::defaultNetworkTimeoutSeconds,
             const std::atomic<bool>* cancelled = nullptr, const std::string& caFile = {});
    ~HttpSite() override;

    // Whether server names a TLS server ("https://...").
    static bool isSecure(const std::string& server);

    void close() override;
    std::unique_ptr<platform::RemoteFile> openFile(const std::string& name) override;
    bool fetchFile(const std::string& remoteName, const std::string& localName,
                   int64_t maxBytes = maxListBytes) override;
    bool setDirectory(const std::string& directoryName) override;
    std::unique_ptr<platform::RemoteFile> openFrom(const std::string& name, int64_t offset,
                                                   const std::string& validator, RangeAnswer& answer) override;
    std::unique_ptr<RemoteSite> openAnother(const std::atomic<bool>& stop) override;

private:
    // The request target of a remote file's name.
    std::string targetOf(const std::string& name) const;

    std::unique_ptr<platform::HttpConnection> connection;
    std::string directory;
    std::string directoryName;
    // What another connection to the same server needs.
    std::string server;
    ConnectionMode mode;
    int timeoutSeconds;
    std::string caFile;
};
