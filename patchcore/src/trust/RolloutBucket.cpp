/*
 * Keeps one number for this installation in a small text file: loadOrCreate() returns the number
 * stored there, or draws and stores one when no file exists. text() and parse() are the two halves
 * of the file's form and share the heading, so changing the heading makes files already written
 * unreadable.
 */
#include "RolloutBucket.h"

#include <random>

#include "install/FileInstaller.h"
#include "patchcore/FileEntry.h"
#include "patchcore/UnsignedNumber.h"
#include "platform/File.h"

namespace {

const std::string heading = "# this installation's place in staged rollouts, 0 to 9999\n";

} // namespace

RolloutBucket::RolloutBucket(std::string file) : bucketFile(std::move(file)) {}

std::string RolloutBucket::text(uint32_t bucket)
{
    return heading + std::to_string(bucket) + "\n";
}

std::optional<uint32_t> RolloutBucket::parse(const std::string& text)
{
    // The heading must be followed by at least one character and a final LF; the heading with a
    // lone LF is refused.
    if (text.compare(0, heading.size(), heading) != 0 || text.size() <= heading.size() + 1 ||
        text.back() != '\n')
        return std::nullopt;
    const std::string_view digits = std::string_view(text).substr(heading.size(), text.size() - heading.size() - 1);
    // Limits the length as well as the value: 00042 is refused though 42 is in range.
    if (digits.size() > 4)
        return std::nullopt;
    std::optional<uint64_t> value = UnsignedNumber::parse(digits, 0, buckets - 1);
    if (!value)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<uint32_t> RolloutBucket::loadOrCreate()
{
    if (platform::fileExists(bucketFile)) {
        platform::File input;
        if (input.tryOpen(bucketFile, platform::File::Access::read))
            return std::nullopt;
        std::string content;
        char block[256];
        try {
            while (size_t n = input.read(block, sizeof block)) {
                content.append(block, n);
                // The form needs far less than this, so a huge file is given up early instead of
                // being read into memory.
                if (content.size() > 4096)
                    return std::nullopt;
            }
        } catch (const platform::CFileException&) {
            return std::nullopt;
        }
        return parse(content);
    }
    std::random_device source;
    // Both bounds are included, hence buckets - 1: the draw gives 0 to 9999.
    std::uniform_int_distribution<uint32_t> draw(0, buckets - 1);
    const uint32_t bucket = draw(source);
    const std::string content = text(bucket);
    FileInstaller installer(bucketFile, FileEntry());
    installer.createTemporary().write(content.data(), content.size());
    installer.install();
    return bucket;
}
