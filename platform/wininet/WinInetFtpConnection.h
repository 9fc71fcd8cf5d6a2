// An FTP server over WinINet: anonymous, passive, binary.
#pragma once

#include "WinInetContext.h"
#include "platform/Internet.h"

#include <memory>
#include <string>

namespace platform {

// Keeps one FTP server's connection handle beside a share of the WinInetContext it was made with.
// The context is declared before the handle, so member destruction closes the handle first and
// releases the share of the session afterwards.
class WinInetFtpConnection : public FtpConnection {
public:
    WinInetFtpConnection(std::shared_ptr<WinInetContext> context, const std::string& server);
    ~WinInetFtpConnection() override;

    bool setCurrentDirectory(const std::string& directory) override;
    bool fetchFile(const std::string& remoteName, const std::string& localName, int64_t maxBytes) override;
    std::unique_ptr<RemoteFile> openFile(const std::string& remoteName) override;
    void close() override;

private:
    HINTERNET open(const std::string& remoteName);

    std::shared_ptr<WinInetContext> context;
    std::string server;
    WinInetHandle connection;
};

} // namespace platform
