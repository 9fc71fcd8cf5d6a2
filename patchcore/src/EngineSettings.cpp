/*
 * Turns the patch configuration into the settings an engine runs with. EngineSettings::from looks
 * up the text values directly and passes the two numeric ones to readers, which replace what they
 * cannot use and add a Problem to settings.problems. A bad number is thus recorded and does not
 * stop the loading; Problem::text words it for display.
 */
#include "patchcore/EngineSettings.h"

#include <limits>

#include "patchcore/UnsignedNumber.h"

namespace {

// A value that must be a number, what is wrong with it.
std::string reasonFor(UnsignedNumber::Refusal refusal, const std::string& limit)
{
    switch (refusal) {
    case UnsignedNumber::Refusal::aboveMaximum:
        return "more than " + limit;
    case UnsignedNumber::Refusal::empty:
    case UnsignedNumber::Refusal::notDigit:
    case UnsignedNumber::Refusal::belowMinimum:
        break;
    }
    return "not a number";
}

// Whole seconds up to a day, leading zeros and all; 0 asks for the default.
int readTimeout(const std::string& text, std::vector<EngineSettings::Problem>& problems)
{
    const int fallback = platform::defaultNetworkTimeoutSeconds;
    if (text.empty())
        return fallback;
    UnsignedNumber::Refusal refusal{};
    const std::optional<uint64_t> value =
        UnsignedNumber::parse(text, 0, EngineSettings::maxNetworkTimeout, &refusal);
    if (!value) {
        problems.push_back(
            {"NETWORK_TIMEOUT", text,
             reasonFor(refusal, std::to_string(EngineSettings::maxNetworkTimeout) + " seconds"),
             std::to_string(fallback)});
        // A timeout that is too large falls back to the default, unlike a download count, which is
        // cut to its maximum.
        return fallback;
    }
    return *value > 0 ? static_cast<int>(*value) : fallback;
}

// Digits ("07" is 7, "004" is 4); a larger count, of any length, is the largest.
int readParallelDownloads(const std::string& text, std::vector<EngineSettings::Problem>& problems)
{
    constexpr int fallback = EngineSettings::defaultParallelDownloads;
    constexpr int most = EngineSettings::maxParallelDownloads;
    if (text.empty())
        return fallback;
    UnsignedNumber::Refusal refusal{};
    // With the 64-bit maximum as the bound, aboveMaximum is left for numbers beyond 64 bits;
    // smaller ones that exceed most are caught by the comparison further down.
    const std::optional<uint64_t> value =
        UnsignedNumber::parse(text, 0, std::numeric_limits<uint64_t>::max(), &refusal);
    if (!value && refusal != UnsignedNumber::Refusal::aboveMaximum) {
        problems.push_back({"PARALLEL_DOWNLOADS", text, "not a number", std::to_string(fallback)});
        return fallback;
    }
    if (value && *value == 0)
        return fallback;
    // No value at this point means the number was beyond 64 bits, so it is treated like any other
    // count that is too large.
    if (!value || *value > static_cast<uint64_t>(most)) {
        problems.push_back(
            {"PARALLEL_DOWNLOADS", text, "more than " + std::to_string(most), std::to_string(most)});
        return most;
    }
    return static_cast<int>(*value);
}

} // namespace

std::string EngineSettings::Problem::text() const
{
    // For key K, value x, reason "not a number" and used 4 this gives "K=x: not a number, 4 is
    // used".
    return key + "=" + value + ": " + reason + ", " + used + " is used";
}

EngineSettings EngineSettings::from(const PatchConfig& config, const std::string& listKey,
                                    const std::string& programKey)
{
    EngineSettings settings;
    config.lookup(listKey, settings.listName);
    config.lookup("FTP_SERVER", settings.ftpServer);
    config.lookup("FTP_DIR", settings.ftpDir);
    config.lookup("HTTP_SERVER", settings.httpServer);
    config.lookup("HTTP_DIR", settings.httpDir);
    config.lookup(programKey, settings.programToStart);
    // The optional keys come after the keys every engine reads.
    std::string text;
    config.lookup("NETWORK_TIMEOUT", text);
    settings.networkTimeout = readTimeout(text, settings.problems);
    // Emptied so that the timeout's text cannot be taken for the download count if the next lookup
    // writes nothing.
    text.clear();
    config.lookup("PARALLEL_DOWNLOADS", text);
    settings.parallelDownloads = readParallelDownloads(text, settings.problems);
    config.lookup("CA_FILE", settings.caFile);
    config.lookup("PATCHLIST_KEYS", settings.patchlistKeys);
    return settings;
}
