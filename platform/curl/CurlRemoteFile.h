// A remote file (an FTP file or an opened URL) read through a CurlTransfer.
#pragma once

#include <memory>

#include "CurlTransfer.h"
#include "platform/Internet.h"

namespace platform {

class CurlRemoteFile : public RemoteFile {
public:
    // The transfer has been started and its answer awaited.
    explicit CurlRemoteFile(std::unique_ptr<CurlTransfer> transfer);

    size_t read(void* buffer, size_t max) override;
    void close() override;

private:
    std::unique_ptr<CurlTransfer> transfer;
};

} // namespace platform
