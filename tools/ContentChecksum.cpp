/*
 * Reads a file once, in blocks, and feeds each block to the CRC and, when asked, to the SHA-256,
 * so both describe the same bytes. The checksum and length are set only after the whole file was
 * read; after a failed read sha256 may already have taken in part of the data.
 */
#include "tools/ContentChecksum.h"

#include <memory>

#include "patchcore/Crc32.h"
#include "patchcore/Sha256.h"
#include "platform/File.h"

bool ContentChecksum::ofFile(const std::string& path, const Crc32& crc32, uint32_t& checksum, int64_t& length,
                             std::string& error, Sha256* sha256)
{
    platform::File file;
    if (std::error_code opened = file.tryOpen(platform::NativeName{path}, platform::File::Access::read)) {
        error = opened.message();
        return false;
    }
    // Per thread and uninitialised: clearing a fresh buffer per file costs more
    // than checksumming a small file.
    constexpr size_t blockSize = 256 * 1024;
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    uint32_t value = 0;
    int64_t total = 0;
    try {
        // A read of 0 bytes is the end; an empty file gives checksum 0 and length 0.
        while (size_t n = file.read(buffer.get(), blockSize)) {
            crc32.update(buffer.get(), static_cast<int32_t>(n), value);
            if (sha256)
                sha256->update(buffer.get(), n);
            total += static_cast<int64_t>(n);
        }
    } catch (const platform::CFileException& e) {
        error = e.code().message();
        return false;
    }
    checksum = value;
    length = total;
    return true;
}
