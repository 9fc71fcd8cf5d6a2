// The update engine both programs share: connects to the patch server, fetches
// the patch list, brings every listed file up to date and starts the next program.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "FileEntry.h"
#include "PatchConfig.h"
#include "PatchList.h"
#include "ProgressListener.h"
#include "RemoteSite.h"

// How the run ended, for the program's exit status after its message loop.
enum class RunOutcome {
    running,          // not finished (or never started)
    succeeded,        // whole walk done and the next program started
    connectFailed,
    noPatchList,
    downloadFailed,
    startFailed,      // walk done, next program could not be started
    serverStoppedResponding,
    networkError,
    failed,           // another CException
    unexpected,       // anything else thrown
};

class Patcher {
public:
    virtual ~Patcher();
    Patcher(const Patcher&) = delete;
    Patcher& operator=(const Patcher&) = delete;

    // Appends one space and the argument to the next program's argument text.
    void addArgument(std::string argument);
    // Starts the worker thread running run(); nobody waits for it.
    void start();
    bool connect();
    void disconnect();
    // The worker's body; answers 0 on every path.
    int run();

    RunOutcome outcome() const { return outcome_.load(); }

    // The patch list entries that need fetching (owned by the caller), or null.
    virtual std::unique_ptr<PatchList> getPatchList();
    // Brings one entry's file up to date; true on success.
    virtual bool getFile(const FileEntry& entry);

    bool needsUpdate(const FileEntry& entry);
    bool isCurrent(const FileEntry& entry);
    bool downloadFile(const std::string& remoteName, const std::string& localName, int32_t size);
    int createDirectories(const std::string& path);

protected:
    // Reads the server keys and the list and program keys named by the subclass.
    Patcher(PatchConfig* config, ProgressListener* listener, const std::string& listKey,
            const std::string& programKey);
    // Claims the process's one engine; false when one was already created.
    static bool claimEngine();

    PatchConfig* config;
    ProgressListener* listener;
    std::unique_ptr<RemoteSite> site;
    int32_t totalBytes = 0;
    std::string listName;
    std::string ftpServer;
    std::string ftpDir;
    std::string httpServer;
    std::string httpDir;
    std::string programToStart;
    std::string arguments;
    int networkTimeout;

private:
    std::atomic<RunOutcome> outcome_{RunOutcome::running};
};
