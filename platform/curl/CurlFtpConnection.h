// An FTP server reached through libcurl: anonymous, passive (EPSV, then
// PASV), binary. Every transfer runs on one multi handle, so the control
// connection is logged in once and reused. The current directory is kept
// here and sent as CWD commands before each transfer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CurlMulti.h"
#include "CurlSettings.h"
#include "platform/Internet.h"

namespace platform {

class CurlFtpConnection : public FtpConnection {
public:
    // Logs in; raises CInternetException.
    CurlFtpConnection(const CurlSettings& settings, const std::string& server);
    ~CurlFtpConnection() override;

    bool setCurrentDirectory(const std::string& directory) override;
    bool fetchFile(const std::string& remoteName, const std::string& localName, int64_t maxBytes) override;
    std::unique_ptr<RemoteFile> openFile(const std::string& remoteName) override;
    void close() override;

private:
    // The URL of name in the directories given; empty name: the directory itself.
    std::string url(const std::vector<std::string>& directories, const std::string& name) const;

    CurlSettings settings;
    std::string server;
    std::shared_ptr<CurlMulti> multi;
    std::vector<std::string> directories;
};

} // namespace platform
