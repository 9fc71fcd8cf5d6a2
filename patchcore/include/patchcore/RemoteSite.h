// The connection to the patch server through which the engine fetches files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "patchcore/ConnectionMode.h"
#include "platform/Internet.h"

// What the server said to a request that may ask for the rest of a file.
struct RangeAnswer {
    bool partial = false;   // the body is the file from the offset asked for on
    std::string validator;  // what guards a later request for the rest; empty when nothing can
    int refusedStatus = 0;  // the HTTP status of a refusal; 0 when there was none or none is known
    std::optional<int> retryAfterSeconds; // the server's Retry-After with a refusal
};

class RemoteSite {
public:
    // Opens the session in the mode's access type; raises CInternetException.
    // Setting cancelled (when given) stops the site's transfers.
    RemoteSite(const ConnectionMode& mode, int timeoutSeconds, const std::atomic<bool>* cancelled = nullptr);
    virtual ~RemoteSite() = 0;

    virtual void close() = 0;
    // A readable remote file owned by the caller, or null.
    virtual std::unique_ptr<platform::RemoteFile> openFile(const std::string& name) = 0;
    // The longest patch list fetched: one of typical entries holds some
    // 600,000 files. A server that sends more (or without end) is refused,
    // so that it can fill neither the disk nor, once loaded, the memory.
    static constexpr int64_t maxListBytes = 64 * 1024 * 1024;

    // True when the local file holds the remote file; false when it could
    // not be fetched whole or passes maxBytes (what arrived is kept; nothing
    // past maxBytes is written).
    virtual bool fetchFile(const std::string& remoteName, const std::string& localName,
                           int64_t maxBytes = maxListBytes) = 0;
    virtual bool setDirectory(const std::string& directoryName) = 0;

    // openFile asking only for the part from offset on, guarded by validator
    // (a file changed since answers whole). The answer tells which came. A
    // site that cannot ask for a part opens the whole file.
    virtual std::unique_ptr<platform::RemoteFile> openFrom(const std::string& name, int64_t offset,
                                                           const std::string& validator, RangeAnswer& answer);
    // One more connection to the same server and folder, for downloads side by
    // side, stopped by stop; null when the site offers none (FTP downloads one
    // file at a time). Raises CInternetException.
    virtual std::unique_ptr<RemoteSite> openAnother(const std::atomic<bool>& stop);

    // The server's reason (its status text) when it refused the last openFile
    // or fetchFile; empty when that call was not refused so. The site shows
    // nothing itself: telling the user is the engine's part.
    const std::string& refusal() const { return lastRefusal; }
    // With such a refusal, the HTTP status (0 when none is known) and the
    // server's Retry-After, so that the caller can tell whether to ask again.
    int refusedStatus() const { return lastRefusedStatus; }
    std::optional<int> refusedRetryAfter() const { return lastRetryAfter; }

protected:
    std::unique_ptr<platform::InternetSession> session;
    std::string lastRefusal;
    int lastRefusedStatus = 0;
    std::optional<int> lastRetryAfter;
};
