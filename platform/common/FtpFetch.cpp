// The part of an FTP fetch that is alike over every internet client: the
// bounded copy of the opened remote file into the local one.
#include "platform/File.h"
#include "platform/Internet.h"

namespace platform {

bool FtpConnection::copyBounded(RemoteFile& remote, const std::string& localName, int64_t maxBytes)
{
    // Errors of the local file are the caller's to see; a transfer that
    // breaks off (a server's 426 after part of the file) answers false.
    File local;
    local.openOrThrow(localName, File::Access::createFresh);
    char block[64 * 1024];
    int64_t count = 0;
    try {
        while (size_t n = remote.read(block, sizeof block)) {
            if (count + static_cast<int64_t>(n) > maxBytes) {
                local.close();
                return false;
            }
            local.write(block, n);
            count += static_cast<int64_t>(n);
        }
    } catch (const CInternetException&) {
        local.close();
        return false;
    }
    local.close();
    return true;
}

} // namespace platform
