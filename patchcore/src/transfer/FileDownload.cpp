#include "FileDownload.h"

#include <exception>
#include <vector>

#include "ResumeState.h"
#include "RunCancelled.h"
#include "checksum/StreamHash.h"
#include "patchcore/Crc32.h"
#include "platform/File.h"

namespace {

constexpr int32_t blockSize = 1024;
constexpr int rangeNotSatisfiable = 416;

// Opens the partial to go on writing at its end, taking the checksums of what
// it holds on the way there, which must be held bytes; false when it cannot
// be opened (only a plain file of our own is taken over) or holds something else.
bool openHeld(platform::File& file, const std::string& partial, int64_t held, const Crc32& crc,
              uint32_t& checksum, std::optional<StreamHash>& sha256)
{
    if (file.tryOpen(partial, platform::File::Access::ownExisting))
        return false;
    std::vector<char> buffer(64 * 1024);
    int64_t count = 0;
    try {
        while (size_t n = file.read(buffer.data(), buffer.size())) {
            crc.update(buffer.data(), static_cast<int32_t>(n), checksum);
            if (sha256)
                sha256->update(buffer.data(), n);
            count += static_cast<int64_t>(n);
        }
    } catch (const platform::CFileException&) {
        return false;
    }
    return count == held;
}

} // namespace

void FileDownload::report(int64_t held, Events& events)
{
    if (held > told) {
        events.received(held - told);
        told = held;
    }
}

FileDownload::Result FileDownload::run(const std::string& remoteName, const std::string& partial, int32_t size,
                                       bool mayResume, Received& received, Events& events)
{
    std::exception_ptr lastError;
    for (int retry = 0;; ++retry) {
        RangeAnswer answer;
        try {
            Result result = attempt(remoteName, partial, size, mayResume, received, events, answer);
            // The rest asked for lies past the server's file: it is shorter than
            // what arrived before, and that first failure is the one to tell.
            if (result == Result::refused && answer.refusedStatus == rangeNotSatisfiable && lastError)
                std::rethrow_exception(lastError);
            if (result != Result::refused || !RetryPolicy::isTransientStatus(answer.refusedStatus) ||
                retry >= RetryPolicy::maxRetries)
                return result;
        } catch (const platform::CInternetException& e) {
            if (cancelled.load()) {
                ResumeState::discard(partial);
                throw RunCancelled();
            }
            if (!RetryPolicy::isTransientError(e.errorCode()) || retry >= RetryPolicy::maxRetries)
                throw;
            lastError = std::current_exception();
        }
        events.retrying(retry + 2, RetryPolicy::maxRetries + 1);
        if (!RetryPolicy::pause(policy.delayBefore(retry + 1, answer.retryAfterSeconds), cancelled)) {
            ResumeState::discard(partial);
            throw RunCancelled();
        }
        // Every retry goes on from what has arrived.
        mayResume = true;
    }
}

FileDownload::Result FileDownload::attempt(const std::string& remoteName, const std::string& partial,
                                           int32_t size, bool mayResume, Received& received, Events& events,
                                           RangeAnswer& answer)
{
    lastRefusal.clear();
    std::string validator;
    bool stateAbsent = false;
    const int64_t held = mayResume ? ResumeState::resumable(partial, remoteName, size, validator, stateAbsent) : 0;
    std::unique_ptr<platform::RemoteFile> remote = site.openFrom(remoteName, held, validator, answer);
    if (!remote) {
        lastRefusal = site.refusal();
        return Result::refused;
    }
    events.answered();

    Crc32 crc;
    std::optional<StreamHash> sha256;
    if (hashContent)
        sha256.emplace();
    uint32_t checksum = 0;
    int64_t count = 0;
    platform::File local;
    if (held > 0 && answer.partial) {
        // Reading it to its end leaves the file's position there for the rest.
        if (openHeld(local, partial, held, crc, checksum, sha256)) {
            count = held;
            received.resumed = true;
            report(count, events);
        } else {
            // The partial changed under us: the rest cannot go on from it.
            local.close();
            remote->close();
            ResumeState::discard(partial);
            return attempt(remoteName, partial, size, false, received, events, answer);
        }
    } else {
        // A state left from before would guard the new bytes with its old validator.
        if (!stateAbsent)
            ResumeState::forget(partial);
        // Created afresh: a link put under the name must never lead the download elsewhere.
        local.openOrThrow(partial, platform::File::Access::createFresh);
        received.resumed = false;
    }
    // Recorded before the body comes, so that a run killed half-way leaves a
    // partial the next start can go on from.
    if (!answer.validator.empty())
        ResumeState::save(partial, remoteName, size, answer.validator);

    char buffer[blockSize];
    while (count < size) {
        size_t n = remote->read(buffer, sizeof buffer);
        if (n == 0) {
            throw platform::CInternetException(platform::internetError::connectionAborted,
                                               "The file " + remoteName + " ended after " +
                                                   std::to_string(count) + " of " + std::to_string(size) +
                                                   " bytes");
        }
        // More than the list promised: the server sends another file, or one
        // without end. Nothing past the length is kept.
        if (count + static_cast<int64_t>(n) > size) {
            remote->close();
            local.close();
            if (!received.resumed)
                return Result::tooLong;
            // An answer for the rest (206, its Content-Range where it was asked
            // for) that goes on past the file's end is not the rest: the file
            // is fetched whole, as after any resume that does not hold, and
            // only that answer tells whether the server sends too much.
            ResumeState::discard(partial);
            return attempt(remoteName, partial, size, false, received, events, answer);
        }
        local.write(buffer, n);
        crc.update(buffer, static_cast<int32_t>(n), checksum);
        if (sha256)
            sha256->update(buffer, n);
        count += static_cast<int64_t>(n);
        report(count, events);
        if (cancelled.load()) {
            remote->close();
            local.close();
            ResumeState::discard(partial);
            throw RunCancelled();
        }
    }
    remote->close();
    local.close();
    received.checksum = checksum;
    received.length = count;
    if (sha256)
        received.sha256 = sha256->finish();
    return Result::complete;
}
