#include "CurlRemoteFile.h"

namespace platform {

CurlRemoteFile::CurlRemoteFile(std::unique_ptr<CurlTransfer> transfer) : transfer_(std::move(transfer)) {}

size_t CurlRemoteFile::read(void* buffer, size_t max)
{
    return transfer_ ? transfer_->read(buffer, max) : 0;
}

void CurlRemoteFile::close()
{
    transfer_.reset();
}

} // namespace platform
