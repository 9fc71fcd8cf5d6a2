// An installation's place in staged rollouts: a number from 0 to 9999 drawn
// once from the system's random source and kept in the installation folder,
//   # this installation's place in staged rollouts, 0 to 9999
//   <number>
// written as the record of accepted lists is (FileInstaller: on the disk
// before its rename). A rollout to PERCENT takes the installations whose
// number is below PERCENT * 100, so the same machines stay in as the share
// grows. A damaged file is refused, never drawn again: a new number could take
// an installation out of a rollout it is in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class RolloutBucket {
public:
    static constexpr const char* fileName = "patchlist.bucket";
    static constexpr uint32_t buckets = 10000;

    explicit RolloutBucket(std::string file = fileName);

    // The number kept in the file; drawn and written when there is no file.
    // Empty when the file exists but does not hold one number below 10000 in
    // the form above. Raises CFileException when a new file cannot be written.
    std::optional<uint32_t> loadOrCreate();

    // Whether a bucket is in a rollout to percent (0 to 100).
    static bool inShare(uint32_t bucket, uint32_t percent) { return bucket < percent * (buckets / 100); }

    // What the file holds for bucket.
    static std::string text(uint32_t bucket);
    // The bucket text holds; empty when it is not the file's form.
    static std::optional<uint32_t> parse(const std::string& text);

    const std::string& file() const { return bucketFile; }

private:
    std::string bucketFile;
};
