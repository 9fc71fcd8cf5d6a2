/*
 * Inflates a file block by block, runs the output through the CRC and an optional SHA-256 and then
 * discards it, so memory use does not grow with the file. The outer loop reads input and the inner
 * one inflates it, while inMember and sawMember carry the place among the gzip members from one
 * read to the next. The checksum and length are set only when the last member has ended.
 */
#include "tools/GzipReader.h"

#include <vector>
#include <zlib.h>

#include "patchcore/Crc32.h"
#include "patchcore/Sha256.h"
#include "platform/File.h"

namespace {

// Ends the inflate stream on every way out.
struct InflateState {
    z_stream z{};
    // Set once inflateInit2 has succeeded; before that there is no state to free.
    bool initialised = false;
    ~InflateState()
    {
        if (initialised)
            inflateEnd(&z);
    }
};

} // namespace

bool GzipReader::inflatedChecksum(const std::string& path, const Crc32& crc32, uint32_t& checksum,
                                  int64_t& length, std::string& error, Sha256* sha256)
{
    platform::File file;
    if (std::error_code opened = file.tryOpen(platform::NativeName{path}, platform::File::Access::read)) {
        error = opened.message();
        return false;
    }
    InflateState state;
    // 15 + 16 asks zlib for a gzip wrapper, with the largest window, and has it check each
    // member's trailer.
    if (inflateInit2(&state.z, 15 + 16) != Z_OK) {
        error = "cannot start inflating";
        return false;
    }
    state.initialised = true;

    std::vector<unsigned char> input(256 * 1024), output(256 * 1024);
    uint32_t value = 0;
    int64_t total = 0;
    bool inMember = false; // inside a member that has not ended yet
    bool sawMember = false;
    // One inflate call into the output buffer, counted and checksummed.
    size_t produced = 0;
    auto inflateOnce = [&]() {
        state.z.next_out = output.data();
        state.z.avail_out = static_cast<uInt>(output.size());
        int result = inflate(&state.z, Z_NO_FLUSH);
        produced = output.size() - state.z.avail_out;
        crc32.update(output.data(), static_cast<int32_t>(produced), value);
        if (sha256)
            sha256->update(output.data(), produced);
        total += static_cast<int64_t>(produced);
        return result;
    };
    for (;;) {
        size_t n;
        try {
            n = file.read(input.data(), input.size());
        } catch (const platform::CFileException& e) {
            error = e.code().message();
            return false;
        }
        if (n == 0)
            break;
        state.z.next_in = input.data();
        state.z.avail_in = static_cast<uInt>(n);
        // One input block may fill several output buffers, or hold the end of one member and the
        // start of the next.
        while (state.z.avail_in > 0) {
            if (!inMember) {
                // The reset leaves next_in and avail_in alone, so inflating goes on at the byte
                // after the finished member.
                if (sawMember)
                    inflateReset(&state.z);
                inMember = true;
                sawMember = true;
            }
            int result = inflateOnce();
            // Z_BUF_ERROR only says that no progress was possible with the input and space given,
            // so it does not count as damage.
            if (result == Z_STREAM_END) {
                inMember = false;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                error = std::string("damaged gzip data") +
                        (state.z.msg ? std::string(" (") + state.z.msg + ")" : std::string());
                return false;
            }
        }
    }
    // Flush whatever inflate still holds for output space it lacked.
    while (inMember) {
        // A call that gives nothing means the input stopped before the member's end; inMember then
        // stays true for the check below.
        if (inflateOnce() == Z_STREAM_END)
            inMember = false;
        else if (produced == 0)
            break;
    }
    if (!sawMember) {
        error = "empty file, not gzip data";
        return false;
    }
    if (inMember) {
        error = "the gzip data ends early";
        return false;
    }
    checksum = value;
    length = total;
    return true;
}
