#include "patchcore/Patcher.h"

#include <thread>
#include <vector>

#include "ChecksumAhead.h"
#include "patchcore/Crc32.h"
#include "patchcore/ErrorReport.h"
#include "FileInstaller.h"
#include "patchcore/FtpSite.h"
#include "patchcore/HttpSite.h"
#include "patchcore/PatchListIterator.h"
#include "SafePath.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace {

std::atomic<bool> engineCreated{false};

const char* const runSource = "patchcore\\src\\Patcher";
const char* const temporaryName = "tmpfile";
constexpr int32_t blockSize = 1024;
// Below this many files the threads cost more than they save.
constexpr size_t checksumAheadThreshold = 8;

int parseTimeout(const PatchConfig* config)
{
    std::string text;
    if (!config || !config->lookup("NETWORK_TIMEOUT", text) || text.empty())
        return platform::defaultNetworkTimeoutSeconds;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return platform::defaultNetworkTimeoutSeconds;
        value = value * 10 + (c - '0');
        if (value > 24L * 3600)
            return platform::defaultNetworkTimeoutSeconds;
    }
    return value > 0 ? static_cast<int>(value) : platform::defaultNetworkTimeoutSeconds;
}

// A Site on server, in the first connection mode in which it opens and changes
// to directory; null when no mode does.
template <class Site>
std::unique_ptr<RemoteSite> openSite(const std::string& server, const std::string& directory, int timeout)
{
    for (ConnectionMode mode = ConnectionMode::firstMode(); mode.isValid(); mode = mode.nextMode()) {
        try {
            auto site = std::make_unique<Site>(server, mode, timeout);
            site->setDirectory(directory);
            return site;
        } catch (const platform::CInternetException&) {
        }
    }
    return nullptr;
}

} // namespace

Patcher::Patcher(PatchConfig* config, ProgressListener* listener, const std::string& listKey,
                 const std::string& programKey)
    : config(config), listener(listener)
{
    if (config) {
        config->lookup(listKey, listName);
        config->lookup("FTP_SERVER", ftpServer);
        config->lookup("FTP_DIR", ftpDir);
        config->lookup("HTTP_SERVER", httpServer);
        config->lookup("HTTP_DIR", httpDir);
        config->lookup(programKey, programToStart);
    }
    // The optional timeout comes after the keys every engine reads.
    networkTimeout = parseTimeout(config);
}

Patcher::~Patcher() = default;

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
    workerInside_.store(true);
    std::thread([this] {
        run();
        // The last touch of the engine: from here on it may be deleted.
        workerInside_.store(false);
    }).detach();
}

bool Patcher::waitUntilWorkerLeft(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (workerInside_.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool Patcher::withholdNextProgram()
{
    NextProgram expected = NextProgram::allowed;
    if (nextProgram_.compare_exchange_strong(expected, NextProgram::withheld))
        return true;
    return expected == NextProgram::withheld;
}

bool Patcher::connect()
{
    if (!site)
        site = openSite<HttpSite>(httpServer, httpDir, networkTimeout);
    if (!site)
        site = openSite<FtpSite>(ftpServer, ftpDir, networkTimeout);
    return site != nullptr;
}

void Patcher::disconnect()
{
    if (site) {
        site->close();
        site.reset();
    }
}

void Patcher::finish(RunOutcome outcome)
{
    // The outcome is stored first: onFinish may end the program, whose main
    // thread then reads it.
    outcome_.store(outcome);
    listener->onFinish();
}

int Patcher::run()
{
    try {
        listener->onStart();
        listener->setStatus("Connecting...");
        if (!connect()) {
            platform::messageBox("Could not connect to patch server, please try again later ...");
            finish(RunOutcome::connectFailed);
            return 0;
        }
        listener->setStatus("Checking for updates...");
        std::unique_ptr<PatchList> list = getPatchList();
        if (!list) {
            platform::messageBox("Could not get patch list");
            finish(RunOutcome::noPatchList);
            return 0;
        }
        listener->setTotal(totalBytes);
        PatchListIterator iterator(*list);
        while (FileEntry* entry = iterator.nextFile()) {
            if (!getFile(*entry)) {
                platform::messageBox("Could not download all required updates, please try again later ...");
                finish(RunOutcome::downloadFailed);
                return 0;
            }
            iterator.advance();
        }
        disconnect();
        list.reset();

        NextProgram allowed = NextProgram::allowed;
        if (!nextProgram_.compare_exchange_strong(allowed, NextProgram::starting)) {
            finish(RunOutcome::withheld);
            return 0;
        }
        RunOutcome outcome = RunOutcome::succeeded;
        if (std::error_code error =
                platform::startProgram(programToStart, programToStart + " " + arguments)) {
            reportMessage("_spawnl()", "Could not start " + programToStart + ": " + error.message(),
                          runSource);
            outcome = RunOutcome::startFailed;
        }
        finish(outcome);
    } catch (const platform::CInternetException& e) {
        std::string text;
        RunOutcome outcome;
        if (e.errorCode() == platform::internetError::timeout) {
            text = "Patch failed: the patch server stopped responding. Please retry in a moment.";
            outcome = RunOutcome::serverStoppedResponding;
        } else {
            reportInternetError("main()", "", e, runSource);
            text = "Patch failed, network error(" + std::to_string(e.errorCode()) + "): " + e.errorText();
            outcome = RunOutcome::networkError;
        }
        platform::messageBox(text);
        finish(outcome);
    } catch (const platform::CException& e) {
        reportException("main()", "", e, runSource);
        platform::messageBox("Patch failed: " + e.errorText());
        finish(RunOutcome::failed);
    } catch (...) {
        reportMessage("main()", "Unexpected exception", runSource);
        platform::messageBox("Patch failed: Unexpected exception!");
        finish(RunOutcome::unexpected);
    }
    return 0;
}

std::unique_ptr<PatchList> Patcher::getPatchList()
{
    return collectOutdated(false);
}

std::unique_ptr<PatchList> Patcher::collectOutdated(bool countCompressed)
{
    auto result = std::make_unique<PatchList>();
    PatchList document;
    // A list left from an earlier run must not pass for this run's list when
    // the fetch fails.
    platform::removeFile(temporaryName);
    site->fetchFile(listName, temporaryName);
    if (!document.load(temporaryName))
        return nullptr;

    // Only the checksums are computed ahead; which entries are listed, in what
    // order and with what total is decided below, one entry after another.
    std::vector<FileEntry*> entries;
    {
        PatchListIterator iterator(document);
        while (FileEntry* entry = iterator.nextFile()) {
            entries.push_back(entry);
            iterator.advance();
        }
    }
    std::unique_ptr<ChecksumAhead> ahead;
    if (entries.size() >= checksumAheadThreshold) {
        std::vector<std::string> paths;
        paths.reserve(entries.size());
        for (FileEntry* entry : entries) {
            std::string path;
            uint32_t crc;
            entry->getFullPath(path);
            if (!SafePath::isInside(path) || !crcNumber(*entry, crc))
                path.clear();
            paths.push_back(std::move(path));
        }
        ahead = std::make_unique<ChecksumAhead>(std::move(paths));
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = *entries[i];
        bool outdated;
        if (ahead) {
            std::string path;
            entry.getFullPath(path);
            if (!SafePath::isInside(path) || !platform::fileExists(path)) {
                outdated = true;
            } else {
                ChecksumAhead::Result sum = ahead->get(i);
                outdated = !isCurrentWith(entry, sum.ok, sum.checksum, sum.length);
            }
        } else {
            outdated = needsUpdate(entry);
        }
        if (!outdated)
            continue;
        result->append(std::make_unique<FileEntry>(entry));
        int32_t size = 0;
        if (!(countCompressed && entry.getCompressedSize(size)))
            entry.getSize(size);
        totalBytes = static_cast<int32_t>(static_cast<uint32_t>(totalBytes) + static_cast<uint32_t>(size));
    }
    return result;
}

bool Patcher::crcNumber(const FileEntry& entry, uint32_t& crc)
{
    // getCrc answers true for a "CRC" without digits and then leaves its output
    // alone; two different starting values show whether it wrote one.
    uint32_t first = 0;
    uint32_t second = 1;
    if (!entry.getCrc(first) || !entry.getCrc(second))
        return false;
    if (first != second)
        return false;
    crc = first;
    return true;
}

bool Patcher::needsUpdate(const FileEntry& entry)
{
    std::string path;
    entry.getFullPath(path);
    if (!SafePath::isInside(path))
        return true;
    if (!platform::fileExists(path))
        return true;
    return !isCurrent(entry);
}

bool Patcher::isCurrent(const FileEntry& entry)
{
    uint32_t crc;
    if (!crcNumber(entry, crc))
        return true;
    std::string path;
    entry.getFullPath(path);
    if (!SafePath::isInside(path))
        return false;
    Crc32 checksum;
    uint32_t value = 0;
    uint32_t length = 0;
    bool ok = checksum.checksumFile(path, value, length);
    return isCurrentWith(entry, ok, value, length);
}

bool Patcher::isCurrentWith(const FileEntry& entry, bool checksummed, uint32_t checksum, uint32_t length)
{
    uint32_t crc;
    if (!crcNumber(entry, crc))
        return true;
    if (!checksummed || checksum != crc)
        return false;
    // Without "Size" the checksum alone decides.
    int32_t size;
    if (entry.getSize(size) && static_cast<int64_t>(length) != size)
        return false;
    return true;
}

bool Patcher::matchesEntry(const FileEntry& entry, const Received& received)
{
    uint32_t crc;
    if (!crcNumber(entry, crc))
        return true;
    int32_t size = 0;
    entry.getSize(size);
    return received.checksum == crc && received.length == size;
}

bool Patcher::getFile(const FileEntry& entry)
{
    std::string localPath;
    int32_t size = 0;
    if (!startFetch(entry, localPath, size))
        return false;

    Received received;
    bool transferred =
        downloadReporting(localPath, temporaryName, size, received, "Patcher::getFile()", "Patcher");
    if (!transferred || !matchesEntry(entry, received)) {
        platform::removeFile(temporaryName);
        return false;
    }

    if (!makeFolders(entry))
        return false;
    FileInstaller installer(localPath, entry);
    installer.installFrom(temporaryName);
    return true;
}

bool Patcher::startFetch(const FileEntry& entry, std::string& localPath, int32_t& size)
{
    entry.getFullPath(localPath);
    bool hasSize = entry.getSize(size);
    listener->setStatus("Downloading...");
    return !localPath.empty() && SafePath::isInside(localPath) && hasSize;
}

bool Patcher::makeFolders(const FileEntry& entry)
{
    std::string path;
    if (!entry.getPath(path))
        return false;
    return !createDirectories(path);
}

bool Patcher::downloadReporting(const std::string& remoteName, const std::string& localName, int32_t size,
                                Received& received, const char* function, const char* sourceFile)
{
    try {
        return downloadFile(remoteName, localName, size, received);
    } catch (const platform::CInternetException& e) {
        reportInternetError(function, "", e, sourceFile);
    } catch (const platform::CFileException& e) {
        reportException(function, "", e, sourceFile);
    }
    return false;
}

bool Patcher::downloadFile(const std::string& remoteName, const std::string& localName, int32_t size)
{
    Received received;
    return downloadFile(remoteName, localName, size, received);
}

bool Patcher::downloadFile(const std::string& remoteName, const std::string& localName, int32_t size,
                           Received& received)
{
    platform::File local;
    local.openOrThrow(localName, platform::File::Access::write);
    listener->startFile(remoteName, size);
    std::unique_ptr<platform::RemoteFile> remote = site->openFile(remoteName);
    if (!remote) {
        local.close();
        return false;
    }

    Crc32 crc;
    uint32_t checksum = 0;
    int64_t count = 0;
    char buffer[blockSize];
    while (count < size) {
        size_t n = remote->read(buffer, sizeof buffer);
        if (n == 0) {
            throw platform::CInternetException(platform::internetError::connectionAborted,
                                               "The file " + remoteName + " ended after " +
                                                   std::to_string(count) + " of " + std::to_string(size) +
                                                   " bytes");
        }
        local.write(buffer, n);
        listener->addProgress(static_cast<int32_t>(n));
        crc.update(buffer, static_cast<int32_t>(n), checksum);
        count += static_cast<int64_t>(n);
    }
    remote->close();
    local.close();
    received.checksum = checksum;
    received.length = count;
    return true;
}

std::error_code Patcher::createDirectories(const std::string& path)
{
    size_t searchStart = 0;
    for (;;) {
        size_t found = path.find('\\', searchStart);
        std::string prefix = found == std::string::npos ? path : path.substr(0, found);
        if (std::error_code error = platform::createDirectory(prefix, platform::IfExists::succeed))
            return error;
        if (found == std::string::npos || found == 0)
            return {};
        searchStart = found + 1;
    }
}
