// An FTP file or an opened URL, read through InternetReadFile.
#pragma once

#include "WinInetStream.h"
#include "platform/Internet.h"

namespace platform {

class WinInetRemoteFile : public RemoteFile {
public:
    WinInetRemoteFile(std::shared_ptr<WinInetContext> context, HINTERNET handle, std::string what)
        : stream(std::move(context), handle, std::move(what))
    {
    }

    size_t read(void* buffer, size_t max) override { return stream.read(buffer, max); }
    void close() override { stream.close(); }

private:
    WinInetStream stream;
};

} // namespace platform
