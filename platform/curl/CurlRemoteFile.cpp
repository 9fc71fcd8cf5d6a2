/*
 * Passes reads to the CurlTransfer it owns; once close() has destroyed it, reads return 0.
 */
#include "CurlRemoteFile.h"

namespace platform {

CurlRemoteFile::CurlRemoteFile(std::unique_ptr<CurlTransfer> transfer) : transfer(std::move(transfer)) {}

size_t CurlRemoteFile::read(void* buffer, size_t max)
{
    return transfer ? transfer->read(buffer, max) : 0;
}

void CurlRemoteFile::close()
{
    transfer.reset();
}

} // namespace platform
