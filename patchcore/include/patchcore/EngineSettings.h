// What the engine takes from the configuration, read once when it is made:
// where the server is, which list to fetch, which program to start after it,
// and the optional settings of the connection and the run. A missing key
// reads as empty. An optional key whose value cannot be used as written
// falls back to what its description in the README says, and the value is
// noted among the problems, so that a message can name it.
#pragma once

#include <string>
#include <vector>

#include "patchcore/PatchConfig.h"
#include "platform/Internet.h"

struct EngineSettings {
    static constexpr int defaultParallelDownloads = 4;
    static constexpr int maxParallelDownloads = 16;
    static constexpr int maxNetworkTimeout = 24 * 3600;

    // An optional key's value the engine does not use as written.
    struct Problem {
        std::string key;
        std::string value;
        std::string reason; // what is wrong with the value ("not a number")
        std::string used;   // what the engine uses instead ("30")
        // "NETWORK_TIMEOUT=abc: not a number, 30 is used"
        std::string text() const;
    };

    // Looks up listKey (the list's name), FTP_SERVER, FTP_DIR, HTTP_SERVER,
    // HTTP_DIR, programKey (the program to start), then NETWORK_TIMEOUT,
    // PARALLEL_DOWNLOADS, CA_FILE and PATCHLIST_KEYS, in this order.
    static EngineSettings from(const PatchConfig& config, const std::string& listKey,
                               const std::string& programKey);

    std::string listName;
    std::string ftpServer;
    std::string ftpDir;
    std::string httpServer;
    std::string httpDir;
    std::string programToStart;
    // NETWORK_TIMEOUT: seconds before a silent server counts as gone (1 to
    // maxNetworkTimeout; missing, empty, 0 or unusable: the platform's default).
    int networkTimeout = platform::defaultNetworkTimeoutSeconds;
    // PARALLEL_DOWNLOADS: how many connections download side by side (1 to
    // maxParallelDownloads, more counts as the most; missing, empty, 0 or
    // unusable: defaultParallelDownloads).
    int parallelDownloads = defaultParallelDownloads;
    // CA_FILE: the only authorities an https:// HTTP_SERVER is checked against.
    std::string caFile;
    // PATCHLIST_KEYS: with keys, only a list they signed is acted on, and
    // every file must match its "SHA256".
    std::string patchlistKeys;
    // The optional keys that held a value not used as written, in the order
    // they were read. Empty and 0 are the keys' own words for their default.
    std::vector<Problem> problems;
};
