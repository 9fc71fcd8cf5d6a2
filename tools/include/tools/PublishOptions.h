// What one run of the publisher was asked to do.
#pragma once

#include <cstdint>
#include <string>

struct PublishOptions {
    std::string releaseDir;
    std::string serverDir;
    std::string listName;
    bool gzip = false;
    int minSaving = 10;         // percent a compressed copy must save to be offered
    std::string suffix = ".gz"; // appended to a file's name to name its copy
    unsigned jobs = 0;          // 0: one per processor
    bool allowEmpty = false;    // publish a list that names no file
    bool prune = false;         // remove what no list in the server folder names
    bool chunks = false;        // a chunk index for every large file, its chunks in the store
    bool dryRun = false;        // check and decide everything, report it, write nothing

    // What the live list has and this publish may drop only when told so
    // (PublishMemory): its signature, its chunks, its compressed copies.
    bool dropSignature = false; // --unsigned
    bool dropChunks = false;    // --no-chunks
    bool dropGzip = false;      // --no-gzip

    // Signing: the key file of --sign (empty: the list is not signed), the
    // sequence (0: one more than the list replaced) and the days until expiry.
    std::string signingKey;
    uint64_t sequence = 0;
    static constexpr int defaultExpiresDays = 30;
    int expiresDays = defaultExpiresDays;
    bool expiresDaysGiven = false; // --expires-days was on the command line
    // --keys: PATCHLIST_KEYS text of keys besides the signing key's own whose
    // signature on the list being replaced vouches for its sequence (a key
    // being rotated out).
    std::string trustedKeys;
    // --rollout: the share of installations (percent) that get the release
    // while the others stay on the live one (RolloutPublisher); -1 without.
    int rolloutPercent = -1;

    // How many published releases stay kept for --rollback (KeptReleases).
    unsigned keepReleases = 3;
    // --rollback: the kept release to make live again (0: publish releaseDir).
    uint64_t rollback = 0;
};
