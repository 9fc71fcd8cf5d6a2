// The patch-list checksum. The table keeps the defining one-byte algorithm
// available; update itself runs on ISA-L's carry-less-multiply CRC, which
// computes the same register with the all-ones pre- and post-inversion.
#include "Crc32.h"

#include "platform/File.h"

#include <isa-l/crc.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t polynomial = 0x04C11DB7;
constexpr size_t readBufferSize = 256 * 1024;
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
    value = ~crc32_gzip_refl(~value, static_cast<const unsigned char*>(block),
                             static_cast<uint64_t>(length));
}

namespace {

// Large files are read on a second thread while this one checksums the block
// read before, so the copy out of the file system and the CRC overlap.
class BlockPipeline {
public:
    static constexpr int slots = 4;

    explicit BlockPipeline(platform::File& file) : file_(file) {}

    // Calls consume(block, n) for every block in order; false on a read error.
    template <typename Consume>
    bool run(Consume consume)
    {
        std::thread reader([this] { readAll(); });
        bool ok = true;
        for (uint64_t next = 0;; ++next) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                filledChanged_.wait(lock, [&] { return filled_ > next || finished_; });
                if (filled_ <= next) {
                    ok = !failed_;
                    break;
                }
                slot = &slots_[next % slots];
            }
            consume(slot->data.get(), slot->size);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++consumed_;
            }
            consumedChanged_.notify_one();
        }
        reader.join();
        return ok;
    }

private:
    struct Slot {
        std::unique_ptr<char[]> data{new char[readBufferSize]};
        size_t size = 0;
    };

    void readAll()
    {
        for (uint64_t next = 0;; ++next) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                consumedChanged_.wait(lock, [&] { return next - consumed_ < slots; });
            }
            Slot& slot = slots_[next % slots];
            bool failed = false;
            size_t got = 0;
            try {
                got = file_.read(slot.data.get(), readBufferSize);
            } catch (const CFileException&) {
                failed = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (got == 0 || failed) {
                    failed_ = failed;
                    finished_ = true;
                } else {
                    slot.size = got;
                    ++filled_;
                }
            }
            filledChanged_.notify_one();
            if (got == 0 || failed)
                return;
        }
    }

    platform::File& file_;
    Slot slots_[slots];
    std::mutex mutex_;
    std::condition_variable filledChanged_;
    std::condition_variable consumedChanged_;
    uint64_t filled_ = 0;
    uint64_t consumed_ = 0;
    bool finished_ = false;
    bool failed_ = false;
};

} // namespace

bool Crc32::checksumFile(const std::string& path, uint32_t& checksum, uint32_t& length) const
{
    platform::File file;
    if (!file.open(path, platform::File::Access::read))
        return false;

    uint32_t value = 0;
    // Not guarded: a failing length query is the caller's to handle.
    const int64_t fileLength = file.length();

    bool done = false;
    if (fileLength >= pipelineThreshold) {
        try {
            BlockPipeline pipeline(file);
            if (!pipeline.run([&](const char* block, size_t n) { update(block, static_cast<int32_t>(n), value); }))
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
        } catch (const CFileException&) {
            return false;
        }
    }

    checksum = value;
    length = static_cast<uint32_t>(fileLength);
    return true;
}
