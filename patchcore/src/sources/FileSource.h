// One way of bringing a file of the list up to date: the whole file, its gzip
// copy, its changed chunks, and whatever way comes next. The engine keeps its
// sources in an order (FileSources) and asks each in turn whether it is
// offered for an entry; the first offered one fetches and installs the file,
// or gives way to the next with the reason, or ends the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "patchcore/FileEntry.h"

class FileFetcher;

class FileSource {
public:
    // What a source asks the server for: the remote name and its length.
    struct Transfer {
        std::string remoteName;
        int32_t size = 0;
    };

    // How one source's attempt at a file ended.
    struct Outcome {
        enum class Kind {
            installed, // the file is in place (or handed to the run's batch)
            giveWay,   // this way could not be used: the next offered source tries
            failed,    // the file failed (its cause is noted): the run ends there
        };
        Kind kind = Kind::failed;
        // giveWay: why, in the user's words, for the next download's status line.
        std::string why;
        // giveWay: the bytes fetched on the way, which the progress has counted.
        int64_t fetched = 0;

        static Outcome installed() { return {Kind::installed, {}, 0}; }
        static Outcome failed() { return {Kind::failed, {}, 0}; }
        static Outcome giveWay(std::string why, int64_t fetched)
        {
            return {Kind::giveWay, std::move(why), fetched};
        }
    };

    // Told once, by a source whose transfer is known only once it has begun,
    // how many bytes it will fetch in all (what it fetched so far included).
    using PlanListener = std::function<void(int64_t planned)>;

    virtual ~FileSource();

    // This way in a word or two, for the vendor's report of the files for
    // which it gave way ("chunks").
    virtual const char* way() const = 0;

    // Whether this way may be tried for entry (the list offers it, and what
    // it needs is there).
    virtual bool offers(const FileEntry& entry) const = 0;
    // What this source will fetch for entry as the list describes it, before
    // anything is fetched: for the run's total and the downloads planned
    // ahead. None when that is known only once the fetch has begun (the
    // chunks an old file lacks), or when the list gives no length.
    virtual std::optional<Transfer> plannedTransfer(const FileEntry& entry) const = 0;
    // Fetches the file, checks it against the entry and installs it through
    // fetch (whose status line, progress and failure notes it shares with
    // the other sources of the same file). Raises what a fetch raises
    // (RunCancelled, TrustException, a CFileException of the install).
    virtual Outcome fetchAndInstall(FileFetcher& fetch, const FileEntry& entry,
                                    const PlanListener& onPlan) = 0;
};
