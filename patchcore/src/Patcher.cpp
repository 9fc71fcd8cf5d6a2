#include "patchcore/Patcher.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <thread>

#include "transfer/FailureDetail.h"
#include "transfer/DownloadScheduler.h"
#include "sources/FileFetcher.h"
#include "sources/FileSources.h"
#include "install/InstallBatch.h"
#include "install/ReleaseRemovals.h"
#include "transfer/ListFetch.h"
#include "transfer/RetryPolicy.h"
#include "transfer/RunCancelled.h"
#include "RolloutChoice.h"
#include "UpdateCheck.h"
#include "trust/RolloutBucket.h"
#include "sources/WholeFileSource.h"
#include "patchcore/ErrorReport.h"
#include "patchcore/FtpSite.h"
#include "patchcore/HttpSite.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/TrustState.h"
#include "patchcore/TrustException.h"
#include "platform/File.h"
#include "platform/Process.h"

namespace {

std::atomic<bool> engineCreated{false};

const char* const runSource = "patchcore\\src\\Patcher";
// What a stopping worker may still do besides waiting for the server: finish
// a local step such as inflating or checksumming one file.
constexpr std::chrono::seconds localStepBound(10);

// What an engine made without a configuration reads: every key missing.
const PatchConfig noConfiguration;

// A site made by open(mode), in the first connection mode in which it opens
// and changes to directory; null when no mode does. Each failed attempt is
// noted under server, for the message's detail. A refused certificate is
// raised at once: whoever answered in the server's place must not get a
// second chance in another mode or over another site.
template <class Open>
std::unique_ptr<RemoteSite> openSite(Open open, const std::string& directory, FailureDetail& detail,
                                     const char* protocol, const std::string& server)
{
    for (ConnectionMode mode = ConnectionMode::firstMode(); mode.isValid(); mode = mode.nextMode()) {
        try {
            std::unique_ptr<RemoteSite> site = open(mode);
            site->setDirectory(directory);
            return site;
        } catch (const platform::CInternetException& e) {
            if (platform::internetError::isCertificateError(e.errorCode()))
                throw;
            detail.attempt(protocol, server, e);
        }
    }
    return nullptr;
}

// The publisher always writes a "Head": an answer without one (a captive
// portal's page, an empty body) is not a patch list, whatever else it holds.
bool hasHead(const PatchList& document)
{
    for (const auto& element : document.elements()) {
        if (element->getTag() == "Head")
            return true;
    }
    return false;
}

// Patcher's own way: every file fetched whole.
std::unique_ptr<FileSources> wholeFileOnly()
{
    std::vector<std::unique_ptr<FileSource>> ordered;
    ordered.push_back(std::make_unique<WholeFileSource>("Patcher::getFile()", "Patcher"));
    return std::make_unique<FileSources>(std::move(ordered));
}

} // namespace

Patcher::Patcher(PatchConfig* config, ProgressListener* listener, const std::string& listKey,
                 const std::string& programKey)
    : config(config), listener(listener),
      settings(EngineSettings::from(config ? *config : noConfiguration, listKey, programKey))
{
    // A server's Retry-After holds the run no longer than a silent server would.
    retryPolicy = std::make_unique<RetryPolicy>(std::chrono::seconds(settings.networkTimeout));
    trust = std::make_unique<ListVerifier>(settings.patchlistKeys, settings.listName);
    failureDetail = std::make_unique<FailureDetail>();
    sources = wholeFileOnly();
}

Patcher::~Patcher()
{
    std::lock_guard<std::mutex> lock(workerJoin);
    if (!worker.joinable())
        return;
    // A worker still inside is left to the end of the process, as before.
    if (workerInside.load())
        worker.detach();
    else
        worker.join();
}

bool Patcher::claimEngine()
{
    return !engineCreated.exchange(true);
}

void Patcher::releaseEngineForTesting()
{
    engineCreated.store(false);
}

void Patcher::addArgument(std::string argument)
{
    arguments += " ";
    arguments += argument;
}

void Patcher::start()
{
    workerInside.store(true);
    std::lock_guard<std::mutex> lock(workerJoin);
    worker = std::thread([this] {
        run();
        // The last touch of the engine: from here on it may be deleted.
        workerInside.store(false);
    });
}

bool Patcher::waitUntilWorkerLeft(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (workerInside.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only the thread's own end is left (thread-local clean-up, such as the
    // TLS library's error state): a process that ended meanwhile would cut it
    // off, and the leak check of the sanitizer build then reports it.
    std::lock_guard<std::mutex> lock(workerJoin);
    if (worker.joinable())
        worker.join();
    return true;
}

bool Patcher::withholdNextProgram()
{
    NextProgram expected = NextProgram::allowed;
    if (nextProgram.compare_exchange_strong(expected, NextProgram::withheld))
        return true;
    return expected == NextProgram::withheld;
}

bool Patcher::cancel()
{
    const bool withheld = withholdNextProgram();
    cancelRequested.store(true);
    return withheld;
}

std::chrono::milliseconds Patcher::stopBound() const
{
    // A transfer sees the cancel within a second; one more wait for a server
    // that stalls is bounded by the time-out.
    return std::chrono::seconds(settings.networkTimeout) + localStepBound;
}

void Patcher::stopIfCancelled() const
{
    if (cancelRequested.load())
        throw RunCancelled();
}

void Patcher::tell(const std::string& text, const std::string& detail)
{
    listener->showMessage(detail.empty() ? text : text + "\n" + detail);
}

std::string Patcher::addressOf(const std::string& name) const
{
    if (dynamic_cast<const HttpSite*>(site.get()))
        return FailureDetail::addressOf(settings.httpServer, inListFolder(settings.httpDir), name, false);
    if (site)
        return FailureDetail::addressOf(settings.ftpServer, inListFolder(settings.ftpDir), name, true);
    return {};
}

bool Patcher::connect()
{
    failureDetail->clear();
    if (!site)
        site = openSite(
            [&](const ConnectionMode& mode) {
                return std::make_unique<HttpSite>(settings.httpServer, mode, settings.networkTimeout,
                                                  &cancelRequested, settings.caFile);
            },
            settings.httpDir, *failureDetail, "HTTP", settings.httpServer);
    // Plain FTP in place of an HTTPS server that cannot be reached would hand
    // the run to whoever answers there: only a signed list, checked whatever
    // carried it, makes that safe.
    if (!site && HttpSite::isSecure(settings.httpServer) && !settings.ftpServer.empty() && !trust->active()) {
        failureDetail->fallbackRefused("FTP", settings.ftpServer);
        return false;
    }
    if (!site)
        site = openSite(
            [&](const ConnectionMode& mode) {
                return std::make_unique<FtpSite>(settings.ftpServer, mode, settings.networkTimeout,
                                                 &cancelRequested);
            },
            settings.ftpDir, *failureDetail, "FTP", settings.ftpServer);
    return site != nullptr;
}

std::string Patcher::inListFolder(const std::string& base) const
{
    return listFolder.empty() ? base : base + "/" + listFolder;
}

void Patcher::disconnect()
{
    listFolder.clear();
    if (site) {
        site->close();
        site.reset();
    }
}

void Patcher::finish(RunOutcome outcome)
{
    // The outcome is stored first: onFinish may end the program, whose main
    // thread then reads it.
    // Downloads still running are stopped and their files removed before the
    // program may end.
    downloads.reset();
    // The files that came whole for want of their changed parts: the run's
    // closing line and one report, after success or failure; a cancel ends
    // without a word.
    if (outcome == RunOutcome::cancelled || outcome == RunOutcome::withheld)
        sources->fallbacks().clear();
    else
        sources->fallbacks().tellAtEnd(*listener, runSource);
    runOutcome.store(outcome);
    listener->onFinish();
}

int Patcher::run()
{
    try {
        listener->onStart();
        listener->setStatus("Connecting...");
        if (!connect()) {
            stopIfCancelled();
            tell("Could not connect to patch server, please try again later ...",
                 failureDetail->connectFailures());
            finish(RunOutcome::connectFailed);
            return 0;
        }
        RunOutcome failure = RunOutcome::failed;
        if (!updateAll(failure)) {
            finish(failure);
            return 0;
        }
        downloads.reset();
        if (removals)
            removals->apply(*listener);
        disconnect();

        NextProgram allowed = NextProgram::allowed;
        if (!nextProgram.compare_exchange_strong(allowed, NextProgram::starting)) {
            finish(RunOutcome::withheld);
            return 0;
        }
        RunOutcome outcome = RunOutcome::succeeded;
        // A name with a blank ("my client.sh") must stay the program's first
        // argument, not become two.
        platform::ProgramHandle started = 0;
        if (std::error_code error = platform::startProgram(
                settings.programToStart, platform::quoteArgument(settings.programToStart) + " " + arguments,
                &started)) {
            // Patch has no report address: without the message the run would
            // end in silence, the client never started. The report goes first,
            // as for every failure, so that a box left open loses nothing.
            const std::string text = "Could not start " + settings.programToStart + ": " + error.message();
            reportMessage("_spawnl()", text, runSource);
            tell(text);
            outcome = RunOutcome::startFailed;
        } else {
            nextProgramHandle = started;
        }
        finish(outcome);
    } catch (const RunCancelled&) {
        finish(RunOutcome::cancelled);
    } catch (const platform::CInternetException& e) {
        if (cancelRequested.load()) {
            finish(RunOutcome::cancelled);
            return 0;
        }
        std::string text;
        RunOutcome outcome;
        if (e.errorCode() == platform::internetError::timeout) {
            text = "Patch failed: the patch server stopped responding. Please retry in a moment.";
            outcome = RunOutcome::serverStoppedResponding;
        } else if (platform::internetError::isCertificateError(e.errorCode())) {
            reportInternetError("main()", "", e, runSource);
            text = "Patch failed: the patch server could not prove who it is (error " +
                   std::to_string(e.errorCode()) + ": " + e.errorText() +
                   "). Someone may be intercepting the connection: please try again later or on another "
                   "network, and contact the vendor if this keeps happening.";
            outcome = RunOutcome::networkError;
        } else {
            reportInternetError("main()", "", e, runSource);
            text = "Patch failed, network error(" + std::to_string(e.errorCode()) + "): " + e.errorText();
            outcome = RunOutcome::networkError;
        }
        tell(text);
        finish(outcome);
    } catch (const TrustException& e) {
        // Whole: the text says what to do, and can be longer than an error text.
        reportException("main()", "", e, runSource);
        tell("Patch failed: " + e.getErrorMessage());
        finish(RunOutcome::failed);
    } catch (const platform::CException& e) {
        if (cancelRequested.load()) {
            finish(RunOutcome::cancelled);
            return 0;
        }
        reportException("main()", "", e, runSource);
        tell("Patch failed: " + e.errorText(), FailureDetail::adviceFor(e));
        finish(RunOutcome::failed);
    } catch (...) {
        reportMessage("main()", "Unexpected exception", runSource);
        tell("Patch failed: Unexpected exception!");
        finish(RunOutcome::unexpected);
    }
    return 0;
}

bool Patcher::updateAll(RunOutcome& failure)
{
    // A file that is not what the list describes (its length or content)
    // may be the next release's while that is being published, the list
    // still the last one's: a fresh list, fetched once a run, decides.
    for (bool freshList = false;; freshList = true) {
        listener->setStatus("Checking for updates...");
        std::unique_ptr<PatchList> list = getPatchList();
        if (!list) {
            stopIfCancelled();
            tell("Could not get patch list");
            failure = RunOutcome::noPatchList;
            return false;
        }
        listener->setTotal(totalBytes);
        planDownloads(*list);
        bool fetched = false;
        try {
            fetched = fetchAll(*list);
        } catch (const TrustException&) {
            if (freshList || !failureDetail->causeIsMismatch())
                throw;
        }
        if (fetched)
            return true;
        stopIfCancelled();
        if (!freshList && failureDetail->causeIsMismatch()) {
            // What was installed stays; the fresh list is checked against it.
            downloads.reset();
            // The bytes already counted stay counted: the fresh list's
            // files are added to them.
            totalBytes = listener->bytesDone;
            continue;
        }
        tell("Could not download all required updates, please try again later ...", failureDetail->cause());
        failure = RunOutcome::downloadFailed;
        return false;
    }
}

bool Patcher::fetchAll(PatchList& list)
{
    InstallBatch batch;
    installs = &batch;
    PatchListIterator iterator(list);
    try {
        while (FileEntry* entry = iterator.nextFile()) {
            if (!getFile(*entry)) {
                installs = nullptr;
                // What arrived whole before the failure goes in place, as it
                // would have file by file.
                batch.finish();
                return false;
            }
            iterator.advance();
        }
    } catch (...) {
        installs = nullptr;
        batch.finishQuietly();
        throw;
    }
    installs = nullptr;
    batch.finish();
    return true;
}

std::unique_ptr<PatchList> Patcher::getPatchList()
{
    // A run that fetches the list again starts from the main list's folder.
    useListFolder({});
    PatchList document;
    if (!fetchList(settings.listName, document))
        return nullptr;
    // The record of installed files is read first: a damaged one refuses the
    // list before it is recorded as accepted, as a damaged state does.
    removals = trust->active() ? std::make_unique<ReleaseRemovals>(document, settings.listName) : nullptr;
    trust->accept(FileFetcher::temporaryName, document);
    PatchList rolloutDocument;
    PatchList* chosen = &document;
    if (std::optional<RolloutChoice::Rollout> rollout = trust->active() ? RolloutChoice::named(document)
                                                                        : std::nullopt;
        rollout && RolloutChoice::forInstallation(*rollout, RolloutBucket::fileName, TrustState::fileName)) {
        // The rollout's release: its list, files, copies and chunks in its folder.
        useListFolder(rollout->listName);
        if (!fetchList(rollout->listName, rolloutDocument))
            return nullptr;
        // What this installation removes is what the rollout's own lists say.
        removals = std::make_unique<ReleaseRemovals>(rolloutDocument, rollout->listName);
        ListVerifier(settings.patchlistKeys, rollout->listName).accept(FileFetcher::temporaryName, rolloutDocument);
        chosen = &rolloutDocument;
    }
    return UpdateCheck(cancelRequested)
        .outdatedEntries(
            *chosen, [this](const FileEntry& entry) { return sources->countedBytes(entry); }, totalBytes);
}

bool Patcher::fetchList(const std::string& name, PatchList& document)
{
    // A list left from an earlier run must not pass for this run's list when
    // the fetch fails.
    platform::removeFile(FileFetcher::temporaryName);
    bool fetched = false;
    try {
        fetched = ListFetch(*site, *listener, *retryPolicy, cancelRequested)
                      .run(name, FileFetcher::temporaryName, RemoteSite::maxListBytes, "Checking for updates...");
    } catch (...) {
        platform::removeFile(FileFetcher::temporaryName);
        throw;
    }
    if (!fetched) {
        if (!site->refusal().empty())
            tell("Could not open file " + name + ": " + site->refusal(), "Asked for " + addressOf(name));
        // A list that did not arrive whole (cut off by the server, or past
        // the bound) must not be taken for one, nor stay on the disk.
        platform::removeFile(FileFetcher::temporaryName);
        return false;
    }
    stopIfCancelled();
    return document.load(FileFetcher::temporaryName, PatchList::Keep::entries) && hasHead(document);
}

void Patcher::useListFolder(const std::string& folder)
{
    if (!site || folder == listFolder)
        return;
    const bool http = dynamic_cast<const HttpSite*>(site.get()) != nullptr;
    const std::string& base = http ? settings.httpDir : settings.ftpDir;
    site->setDirectory(folder.empty() ? base : base + "/" + folder);
    listFolder = folder;
}

bool Patcher::needsUpdate(const FileEntry& entry)
{
    return UpdateCheck::needsUpdate(entry);
}

bool Patcher::isCurrent(const FileEntry& entry)
{
    return UpdateCheck::isCurrent(entry);
}

FileFetcher Patcher::fetcher()
{
    FileFetcher fetch(*site, *listener, cancelRequested, *retryPolicy, trust->active(), installs, downloads.get());
    fetch.noteFailuresIn(*failureDetail);
    return fetch;
}

void Patcher::useSources(std::vector<std::unique_ptr<FileSource>> ordered)
{
    sources = std::make_unique<FileSources>(std::move(ordered));
}

void Patcher::planDownloads(PatchList& list)
{
    if (settings.parallelDownloads <= 1)
        return;
    std::vector<DownloadScheduler::Job> jobs;
    PatchListIterator iterator(list);
    while (FileEntry* entry = iterator.nextFile()) {
        if (std::optional<FileSource::Transfer> transfer = sources->plannedTransfer(*entry))
            jobs.push_back({transfer->remoteName, transfer->size});
        iterator.advance();
    }
    if (jobs.size() < 2)
        return;
    RemoteSite* connected = site.get();
    downloads = std::make_unique<DownloadScheduler>(
        std::move(jobs), static_cast<unsigned>(settings.parallelDownloads),
        [connected](const std::atomic<bool>& stop) { return connected->openAnother(stop); },
        std::chrono::seconds(settings.networkTimeout), trust->active());
}

bool Patcher::getFile(const FileEntry& entry)
{
    // One fetcher for all the sources of the file: its status line and what
    // it told the progress carry over from one source to the next.
    FileFetcher fetch = fetcher();
    return sources->bringUpToDate(fetch, entry, [this](int64_t change) {
        const int64_t total = static_cast<int64_t>(totalBytes) + change;
        totalBytes = static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
        listener->setTotal(totalBytes);
    });
}

bool Patcher::downloadFile(const std::string& remoteName, const std::string& localName, int32_t size)
{
    FileFetcher::Received received;
    return fetcher().download(remoteName, localName, size, received);
}

std::error_code Patcher::createDirectories(const std::string& path)
{
    return FileFetcher::createDirectories(path);
}
