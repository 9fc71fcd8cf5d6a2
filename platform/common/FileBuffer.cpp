// File's write buffer, its close and the parallel commit of several files,
// alike on every system; the backends supply only the system calls (writeAll,
// closeDescriptor, commitOne) and their number for a file that is not open
// (notOpenError).
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace platform {

namespace {

constexpr size_t writeBufferSize = 64 * 1024;
// Disks merge the flushes asked for together; past a few callers more
// threads only add their own cost.
constexpr size_t commitThreads = 16;

} // namespace

void File::write(const void* data, size_t n)
{
    if (!isOpen())
        throw CFileException(notOpenError(), fileName);
    if (n == 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    // A buffer's worth with nothing waiting goes straight through: copying it
    // first would only add a pass over memory and a second system call.
    if (bufferedBytes == 0 && n >= writeBufferSize) {
        writeAll(descriptor, bytes, n, fileName);
        return;
    }
    // Left uninitialised: clearing it for every small file costs more than the file.
    if (!writeBuffer)
        writeBuffer.reset(new char[writeBufferSize]);

    if (bufferedBytes + n <= writeBufferSize) {
        std::memcpy(writeBuffer.get() + bufferedBytes, bytes, n);
        bufferedBytes += n;
        if (bufferedBytes == writeBufferSize)
            flushBuffer();
        return;
    }

    // Top up and drain the buffer, then pass whole buffers' worth straight through.
    size_t room = writeBufferSize - bufferedBytes;
    std::memcpy(writeBuffer.get() + bufferedBytes, bytes, room);
    bufferedBytes = writeBufferSize;
    bytes += room;
    n -= room;
    flushBuffer();
    if (n >= writeBufferSize) {
        writeAll(descriptor, bytes, n, fileName);
        return;
    }
    std::memcpy(writeBuffer.get(), bytes, n);
    bufferedBytes = n;
}

void File::flushBuffer()
{
    if (bufferedBytes == 0)
        return;
    size_t pending = bufferedBytes;
    // Dropped even on failure: the error is raised once, not again on every close.
    bufferedBytes = 0;
    writeAll(descriptor, writeBuffer.get(), pending, fileName);
}

void File::close()
{
    if (!isOpen())
        return;
    const int fd = descriptor;
    descriptor = -1;
    try {
        if (bufferedBytes > 0) {
            const size_t pending = bufferedBytes;
            bufferedBytes = 0;
            writeAll(fd, writeBuffer.get(), pending, fileName);
        }
    } catch (const CFileException&) {
        // The write's failure is the one to tell.
        closeDescriptor(fd);
        throw;
    }
    if (std::error_code error = closeDescriptor(fd))
        throw CFileException(error, fileName);
}

void File::flush()
{
    if (!isOpen())
        return;
    flushBuffer();
}

std::vector<std::error_code> File::commitAll(const std::vector<File*>& files)
{
    std::vector<std::error_code> errors(files.size());
    std::vector<int> descriptors(files.size(), -1);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->isOpen()) {
            errors[i] = notOpenError();
            continue;
        }
        try {
            files[i]->flushBuffer();
            descriptors[i] = files[i]->descriptor;
        } catch (const CFileException& e) {
            errors[i] = e.code();
        }
    }
    // Each commit waits for the disk; asked for together, the file system
    // merges them (one journal transaction, one log write) and the disk
    // flushes once.
    auto commitEvery = [&](size_t first, size_t step) {
        for (size_t i = first; i < descriptors.size(); i += step) {
            if (descriptors[i] >= 0)
                if (std::error_code error = commitOne(descriptors[i]))
                    errors[i] = error;
        }
    };
    const size_t threadCount = std::min(commitThreads, files.size());
    if (threadCount <= 1) {
        commitEvery(0, 1);
        return errors;
    }
    std::vector<std::thread> threads;
    threads.reserve(threadCount - 1);
    try {
        for (size_t t = 1; t < threadCount; ++t)
            threads.emplace_back(commitEvery, t, threadCount);
    } catch (const std::system_error&) {
        // No more threads to be had: the calling thread takes the rest on.
        for (size_t t = threads.size() + 1; t < threadCount; ++t)
            commitEvery(t, threadCount);
    }
    commitEvery(0, threadCount);
    for (std::thread& thread : threads)
        thread.join();
    return errors;
}

} // namespace platform
