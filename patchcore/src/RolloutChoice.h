// Which signed list an installation follows while the vendor rolls a release
// out in stages. The main list then holds the previous release and names the
// rollout in its Head,
//   <Head ... Rollout="client.lst.rollout" RolloutPercent="10" RolloutSince="7">
// the new release being a list of that name in a folder of that name beside
// the main list (its files, copies and chunks in that folder). An
// installation whose bucket (RolloutBucket) lies in the share takes the
// rollout's list; so does one that took it before (its record of the rollout
// list has reached RolloutSince, the rollout list's sequence when this rollout
// began), whatever the percentage says now: an installation never goes back
// and forth. Only installations with keys read these attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class PatchList;

class RolloutChoice {
public:
    struct Rollout {
        std::string listName; // also the folder that holds the release
        uint32_t percent = 0;
        uint64_t since = 0;
    };

    // The rollout the list's Head names; empty when it names none. One whose
    // attributes cannot be read (a name with a folder in it, a percentage
    // above 100) is none: the installation stays on the main list.
    static std::optional<Rollout> named(const PatchList& document);

    // The rule: in the share, or already in this rollout (recorded: the
    // sequence accepted here under the rollout list's name, 0 for none).
    static bool takes(uint32_t bucket, const Rollout& rollout, uint64_t recorded);

    // takes, with this installation's bucket (made on first use) and its record
    // of accepted lists. Raises TrustException when either file is damaged.
    static bool forInstallation(const Rollout& rollout, const std::string& bucketFile,
                                const std::string& stateFile);
};
