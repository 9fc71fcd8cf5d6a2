// A staged rollout (--rollout PERCENT): the new release goes to that share of
// the installations with keys, the others stay on the release live now.
// The server folder then holds
//   LIST                 the previous release, its Head naming the rollout:
//                        Rollout=LIST.rollout RolloutPercent=P RolloutSince=S
//   (the previous release's files at their usual names)
//   LIST.rollout/        a server folder of its own: the new release's files,
//     LIST.rollout       copies and chunks, and its signed list
// so that clients that do not read the rollout (no keys, older programs) go on
// fetching the previous release at the names they know. Both lists are signed
// and share one sequence. Raising the share with the same release rewrites the
// main list alone; a changed release is published into the rollout's folder
// again (the installations already in stay in); 100 publishes the release as
// the main list, which then names no rollout.
#pragma once

#include <cstdint>
#include <string>

#include "tools/Progress.h"
#include "tools/PublishOptions.h"

class PatchList;

class RolloutPublisher {
public:
    RolloutPublisher(PublishOptions options, Progress& progress);
    // 0 when published; 1 after a refusal or a failure (reasons on stderr).
    int run();

    // The rollout's list (and folder) name for a main list.
    static std::string rolloutName(const std::string& listName) { return listName + ".rollout"; }
    // The rollout folder a list's Head names; "" for none.
    static std::string folderNamedBy(const PatchList& list);

private:
    // What the main list's Head says of the rollout in progress.
    struct Live {
        std::string text;       // the main list as read
        std::string body;       // its signed part
        uint64_t sequence = 0;  // vouched for by its signature
        std::string rollout;    // the rollout it names, "" for none
        uint64_t since = 0;
        uint32_t percent = 0;
    };
    bool readMain(Live& live);
    // The sequence of the rollout list live in its folder (0: none or untrusted),
    // and whether it names exactly the release folder's files.
    uint64_t rolloutSequence(bool& sameRelease);
    bool releaseMatches(const PatchList& list);
    bool writeMain(const Live& live, uint64_t sequence, uint64_t since);
    int fail(const std::string& text, const char* outcome) const;

    PublishOptions options;
    Progress& progress;
};
