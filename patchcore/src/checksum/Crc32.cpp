// The patch-list checksum. The table keeps the defining one-byte algorithm
// available; update itself runs on the build's fast register loop
// (CrcRegister.h), which computes the same register.
#include "patchcore/Crc32.h"

#include "platform/File.h"

#include "BlockCounter.h"
#include "CrcRegister.h"

#include <memory>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t polynomial = 0x04C11DB7;
constexpr size_t readBufferSize = 128 * 1024;
// Below this a second thread costs more than the overlap saves.
constexpr int64_t pipelineThreshold = 8 * 1024 * 1024;

} // namespace

Crc32::Crc32()
{
    for (int i = 0; i < 256; ++i) {
        uint32_t a = reflect(static_cast<uint32_t>(i), 8) << 24;
        for (int bit = 0; bit < 8; ++bit)
            a = (a & 0x80000000u) ? (a << 1) ^ polynomial : a << 1;
        table[i] = reflect(a, 32);
    }
}

uint32_t Crc32::reflect(uint32_t value, int bits)
{
    // Shifts by 32 or more would be undefined.
    bits = bits < 0 ? 0 : bits > 32 ? 32 : bits;
    uint32_t result = 0;
    for (int i = 0; i < bits; ++i) {
        if (value & (uint32_t{1} << i))
            result |= uint32_t{1} << (bits - 1 - i);
    }
    return result;
}

void Crc32::update(const void* block, int32_t length, uint32_t& value) const
{
    if (length <= 0)
        return;
    value = advanceCrcRegister(value, static_cast<const unsigned char*>(block), static_cast<size_t>(length));
}

namespace {

// Large files are read on a second thread while this one checksums the block
// read before, so the copy out of the file system and the CRC overlap. The two
// threads hand blocks over through a ring of slots and two counters (BlockCounter.h).
class BlockPipeline {
public:
    static constexpr uint32_t slots = 8;

    explicit BlockPipeline(platform::File& file) : file(file) {}

    // Calls consume(block, n) for every block in order; false on a read error.
    template <typename Consume> bool run(Consume consume)
    {
        std::thread reader([this] { readAll(); });
        bool ok = true;
        for (uint32_t next = 0;; ++next) {
            for (uint32_t seen; (seen = filled.load()) == next;)
                filled.waitWhile(seen);
            const Slot& slot = slotRing[next % slots];
            if (slot.size == endOfFile || slot.size == readFailed) {
                ok = slot.size == endOfFile;
                break;
            }
            consume(slot.data.get(), slot.size);
            consumed.advanceTo(next + 1);
        }
        reader.join();
        return ok;
    }

private:
    static constexpr size_t endOfFile = 0;
    static constexpr size_t readFailed = ~size_t{0};

    struct Slot {
        std::unique_ptr<char[]> data{new char[readBufferSize]};
        size_t size = 0;
    };

    void readAll()
    {
        for (uint32_t next = 0;; ++next) {
            // Counters wrap; their difference stays right as long as it is below slots.
            for (uint32_t seen; next - (seen = consumed.load()) >= slots;)
                consumed.waitWhile(seen);
            Slot& slot = slotRing[next % slots];
            try {
                slot.size = file.read(slot.data.get(), readBufferSize);
            } catch (const platform::CFileException&) {
                slot.size = readFailed;
            }
            filled.advanceTo(next + 1);
            if (slot.size == endOfFile || slot.size == readFailed)
                return;
        }
    }

    platform::File& file;
    Slot slotRing[slots];
    BlockCounter filled;
    BlockCounter consumed;
};

} // namespace

bool Crc32::checksumFile(const std::string& path, uint32_t& checksum, uint32_t& length) const
{
    platform::File file;
    if (file.tryOpen(path, platform::File::Access::read))
        return false;

    uint32_t value = 0;
    // Not guarded: a failing length query is the caller's to handle.
    const int64_t fileLength = file.length();

    bool done = false;
    if (fileLength >= pipelineThreshold) {
        try {
            BlockPipeline pipeline(file);
            if (!pipeline.run(
                    [&](const char* block, size_t n) { update(block, static_cast<int32_t>(n), value); }))
                return false;
            done = true;
        } catch (const std::system_error&) {
            // No second thread to be had: nothing was read yet, so read here instead.
        }
    }
    if (!done) {
        // One buffer per thread: checks may run on several threads at once.
        thread_local std::unique_ptr<char[]> buffer(new char[readBufferSize]);
        try {
            for (;;) {
                size_t got = file.read(buffer.get(), readBufferSize);
                if (got == 0)
                    break;
                update(buffer.get(), static_cast<int32_t>(got), value);
            }
        } catch (const platform::CFileException&) {
            return false;
        }
    }

    checksum = value;
    length = static_cast<uint32_t>(fileLength);
    return true;
}
