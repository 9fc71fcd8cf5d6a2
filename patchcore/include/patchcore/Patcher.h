// The update engine both programs share: connects to the patch server, fetches
// the patch list, brings every listed file up to date and starts the next program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "patchcore/EngineSettings.h"
#include "patchcore/FileEntry.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/PatchConfig.h"
#include "patchcore/PatchList.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/RemoteSite.h"
#include "platform/Process.h"

class FailureDetail;
class DownloadScheduler;
class FileFetcher;
class FileSource;
class FileSources;
class RetryPolicy;
class InstallBatch;
class ReleaseRemovals;

// How the run ended, for the program's exit status after its message loop.
enum class RunOutcome {
    running,   // not finished (or never started)
    succeeded, // whole walk done and the next program started
    connectFailed,
    noPatchList,
    downloadFailed,
    startFailed, // walk done, next program could not be started
    serverStoppedResponding,
    networkError,
    failed,     // another CException
    unexpected, // anything else thrown
    withheld,   // walk done, next program not started: the program is ending after a cancel
    cancelled,  // the program asked the engine to stop; the run ended where it was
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

    // Set before the run's onFinish, so a listener woken by onFinish reads the final value.
    RunOutcome outcome() const { return runOutcome.load(); }
    // The next program, once the run started it; read after the worker left.
    std::optional<platform::ProgramHandle> startedProgram() const { return nextProgramHandle; }
    // True once the worker thread has left the engine for good (or was never
    // started), waiting at most limit for it. After onFinish the worker only
    // returns, so a short wait lets the program delete the engine safely.
    bool waitUntilWorkerLeft(std::chrono::milliseconds limit) const;
    // Safe from any thread. Once the program has decided to end after a cancel,
    // the worker must not start the next program: true when it never will,
    // false when it has already begun to start it.
    bool withholdNextProgram();
    // Safe from any thread: withholds the next program and stops the run. A
    // transfer stops after its current block, or within a second while it
    // waits for the server; the run then ends with no message and no report.
    // Answers withholdNextProgram's answer.
    bool cancel();
    // How long after cancel the worker may still need to leave the engine.
    std::chrono::milliseconds stopBound() const;

    // The patch list entries that need fetching (owned by the caller), or null.
    virtual std::unique_ptr<PatchList> getPatchList();
    // Brings one entry's file up to date through the engine's file sources,
    // tried in order; true on success.
    virtual bool getFile(const FileEntry& entry);

    bool needsUpdate(const FileEntry& entry);
    bool isCurrent(const FileEntry& entry);
    bool downloadFile(const std::string& remoteName, const std::string& localName, int32_t size);
    std::error_code createDirectories(const std::string& path);

    const std::string& argumentText() const { return arguments; }
    int networkTimeoutSeconds() const { return settings.networkTimeout; }
    // PARALLEL_DOWNLOADS: how many connections download side by side (1: one file after the other).
    int parallelDownloadCount() const { return settings.parallelDownloads; }
    // What the engine read from the configuration when it was made, with the
    // optional keys it could not use as written.
    const EngineSettings& engineSettings() const { return settings; }

    // Lets a test process create engines one after another; never called by the programs.
    static void releaseEngineForTesting();

protected:
    // Reads the server keys and the list and program keys named by the subclass.
    Patcher(PatchConfig* config, ProgressListener* listener, const std::string& listKey,
            const std::string& programKey);
    // Claims the process's one engine; false when one was already created.
    static bool claimEngine();
    // A subclass's create: the process's one engine, of that kind (which
    // befriends Patcher for its constructor); null when one was already created.
    template <class Engine>
    static std::unique_ptr<Engine> createOnce(PatchConfig* config, ProgressListener* listener)
    {
        if (!claimEngine())
            return nullptr;
        return std::unique_ptr<Engine>(new Engine(config, listener));
    }

    // Fetches and installs files over the connected site.
    FileFetcher fetcher();
    // The ways getFile brings a file up to date, in the order they are tried
    // (FileSources); without this call, the whole file alone.
    void useSources(std::vector<std::unique_ptr<FileSource>> ordered);

    PatchConfig* config;
    ProgressListener* listener;
    std::unique_ptr<RemoteSite> site;
    int32_t totalBytes = 0;
    // Read once, when the engine is made.
    const EngineSettings settings;
    std::string arguments;
    // PATCHLIST_KEYS' policy: with keys, only a list they signed is acted on,
    // and every file must match its "SHA256".
    std::unique_ptr<ListVerifier> trust;
    // What the second line of a failure message says; noted as the run goes.
    std::unique_ptr<FailureDetail> failureDetail;

private:
    // Starts downloading the list's files side by side when more than one connection may.
    void planDownloads(PatchList& list);
    // Fetches the list and brings every file it names up to date; after a
    // file that is not what the list describes, once a run, with a fresh
    // list. False once the failure is told, with its outcome in failure.
    bool updateAll(RunOutcome& failure);
    // getFile for every entry, the finished files installed in batches; false
    // when one failed (the files fetched before it are installed).
    bool fetchAll(PatchList& list);
    void finish(RunOutcome outcome);
    // After a step failed: a failure caused by the cancel is none to tell about.
    void stopIfCancelled() const;
    // What every user-visible message of the run goes through; a detail
    // becomes the message's second line.
    void tell(const std::string& text, const std::string& detail = {});
    // Where the connected site asks for name ("http://host/patch/name").
    std::string addressOf(const std::string& name) const;
    // Fetches the list name from the site's folder into the temporary list
    // file and loads it; false when it did not come whole or is no list.
    bool fetchList(const std::string& name, PatchList& document);
    // Asks the site for everything in folder below the server's folder
    // (a staged rollout's release); "" is the server's folder itself.
    void useListFolder(const std::string& folder);
    std::string inListFolder(const std::string& base) const;
    std::string listFolder; // what useListFolder chose last

    // The batch of the file walk in progress, else null (getFile then installs at once).
    InstallBatch* installs = nullptr;
    std::atomic<RunOutcome> runOutcome{RunOutcome::running};
    std::atomic<bool> workerInside{false};
    // Joined once it has left: its end (the thread-local clean-up of the
    // libraries it used) comes before the program's, so nothing of it is
    // still running when the process ends.
    mutable std::thread worker;
    mutable std::mutex workerJoin;
    // Set by cancel; the site's transfers and the engine's loops look at it.
    std::atomic<bool> cancelRequested{false};
    // One exchange decides between the worker starting the next program and
    // the program withholding it, so both can never happen.
    enum class NextProgram { allowed, starting, withheld };
    std::atomic<NextProgram> nextProgram{NextProgram::allowed};
    std::unique_ptr<RetryPolicy> retryPolicy;
    // What getFile, the run's total and the downloads ahead go through.
    std::unique_ptr<FileSources> sources;
    std::unique_ptr<DownloadScheduler> downloads;
    // With keys: the files the accepted list tells this installation to
    // remove, carried out once all its files are in place.
    std::unique_ptr<ReleaseRemovals> removals;
    std::optional<platform::ProgramHandle> nextProgramHandle;
};
