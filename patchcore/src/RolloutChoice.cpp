#include "RolloutChoice.h"

#include "patchcore/HeadEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/TrustException.h"
#include "patchcore/TrustState.h"
#include "patchcore/UnsignedNumber.h"
#include "trust/RolloutBucket.h"

namespace {

bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::optional<RolloutChoice::Rollout> RolloutChoice::named(const PatchList& document)
{
    for (const auto& element : document.elements()) {
        if (element->getTag() != "Head")
            continue;
        std::optional<std::string> name = element->attribute("Rollout");
        std::optional<std::string> percent = element->attribute("RolloutPercent");
        std::optional<std::string> since = element->attribute("RolloutSince");
        if (!name || !percent || !since || !plainName(*name))
            return std::nullopt;
        std::optional<uint64_t> share = UnsignedNumber::parse(*percent, 0, 100);
        std::optional<uint64_t> first = UnsignedNumber::parse(*since, 1, UINT64_MAX);
        if (!share || !first)
            return std::nullopt;
        return Rollout{*name, static_cast<uint32_t>(*share), *first};
    }
    return std::nullopt;
}

bool RolloutChoice::takes(uint32_t bucket, const Rollout& rollout, uint64_t recorded)
{
    return RolloutBucket::inShare(bucket, rollout.percent) || recorded >= rollout.since;
}

bool RolloutChoice::forInstallation(const Rollout& rollout, const std::string& bucketFile,
                                    const std::string& stateFile)
{
    RolloutBucket bucket(bucketFile);
    std::optional<uint32_t> number = bucket.loadOrCreate();
    if (!number)
        throw TrustException("this installation's place in staged rollouts, " + bucket.file() +
                             ", is damaged. Please delete that file and try again; if this keeps happening, "
                             "contact the vendor.");
    TrustState state(stateFile);
    if (!state.load())
        throw TrustException("the record of accepted patch lists, " + state.file() +
                             ", cannot be read. Please contact the vendor.");
    return takes(*number, rollout, state.sequence(rollout.listName));
}
