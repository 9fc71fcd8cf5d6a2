// What a publish would do, told and not done (--dry-run): which files of the
// release are added, changed or unchanged against the live list and which it
// removes, what a client on the live release fetches for each (the whole
// file, its gzip copy, or the chunks of it the live store lacks), and the
// totals. It reads the release and the server folder and writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/Progress.h"
#include "tools/PublishOptions.h"
#include "tools/ReleaseFile.h"
#include "tools/ServerLayout.h"

class Crc32;

class DryRun {
public:
    // What the live list names of a file, under its full path ("data\main.dat").
    struct LiveFile {
        int64_t size = 0;
        uint32_t crc = 0;
    };
    // How a client on the live release gets a file of the new one.
    enum class Fetch { nothing, whole, gzip, chunks };

    DryRun(const PublishOptions& options, const ServerLayout& live, const Crc32& crc32, Progress& progress)
        : options(options), live(live), crc32(crc32), progress(progress)
    {
    }

    // Weighs every file of the release against liveFiles and prints a line
    // for each added, changed and removed file and the totals; copyBlocked as
    // the publish found it (a copy's name taken by a file of the release).
    // False, with the reasons in problems, when a file cannot be read.
    bool report(const std::vector<ReleaseFile>& files, const std::vector<bool>& copyBlocked,
                const std::map<std::string, LiveFile>& liveFiles, std::vector<std::string>& problems);

    // --prune --dry-run: what a prune after this publish would remove: what no
    // list in the server folder names now, and the files report() found the
    // new list no longer names (unless another list there names them). False
    // with the reason when a list of the folder cannot be read.
    bool previewPrune(std::string& error);

    // The bytes of gzip copy of the file at path at the publisher's level; false when unreadable.
    static bool gzipSize(const std::string& path, int64_t& size, std::string& error);

private:
    struct Weighed {
        Fetch fetch = Fetch::nothing;
        int64_t bytes = 0;   // fetched
        size_t chunks = 0;   // of the file, with Fetch::chunks
        size_t missing = 0;  // of those, the ones the live store lacks
    };
    bool weigh(const ReleaseFile& file, bool mayCompress, Weighed& weighed, std::string& error) const;
    bool weighChunks(const std::string& path, Weighed& weighed, std::string& error) const;

    const PublishOptions& options;
    const ServerLayout& live;
    const Crc32& crc32;
    Progress& progress;
    std::vector<std::string> removedFiles; // full paths, as report() found them
};
