/*
 * Keeps a publish from silently dropping what the live list offered. learn() gathers from that
 * list whether it was signed, chunked and compressed and how many days it was given; refusals()
 * compares these facts with the options and words one message for each loss that no option allows.
 */
#include "tools/PublishMemory.h"

#include "patchcore/Ed25519.h"
#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/ListSignature.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"

PublishMemory::Facts PublishMemory::learn(const std::string& text, const PatchList& list)
{
    Facts facts;
    facts.present = true;
    std::string body, keyId;
    Ed25519::Signature signature;
    // Only notSigned counts as unsigned; whether the signature holds is not asked here.
    facts.signedList = ListSignature::split(text, body, keyId, signature) != ListSignature::Split::notSigned;
    for (const auto& element : list.elements()) {
        auto* head = dynamic_cast<const HeadEntry*>(element.get());
        int32_t days = 0;
        // Zero or negative days are passed over, so expiresDays stays as it was and refusals() has
        // nothing to compare.
        if (head && head->getIntAttribute(expiresDaysAttribute, days) && days > 0)
            facts.expiresDays = days;
        auto* file = dynamic_cast<const FileEntry*>(element.get());
        std::string value;
        // One such entry in the whole list is enough to set the fact.
        if (file && file->getAttribute("ChunkIndex", value))
            facts.chunks = true;
        int32_t compressed = 0;
        if (file && file->getCompressedSize(compressed) && compressed >= 0)
            facts.gzip = true;
    }
    return facts;
}

std::vector<std::string> PublishMemory::refusals(const Facts& facts, const PublishOptions& options,
                                                 const std::string& listName)
{
    std::vector<std::string> refused;
    // No live list was learned, so there is nothing to lose.
    if (!facts.present)
        return refused;
    const bool signing = !options.signingKey.empty();
    if (facts.signedList && !signing && !options.dropSignature)
        refused.push_back("the live list " + listName +
                          " is signed and this publish is not: every installation with PATCHLIST_KEYS would "
                          "refuse every update. Give --sign KEYFILE to keep it signed, or --unsigned to "
                          "publish an unsigned list deliberately");
    if (facts.chunks && !options.chunks && !options.dropChunks)
        refused.push_back("the live list " + listName +
                          " offers chunks and this publish would not: a small change would fetch whole files "
                          "again. Give --chunks to keep them, or --no-chunks to drop them deliberately");
    if (facts.gzip && !options.gzip && !options.dropGzip)
        refused.push_back("the live list " + listName +
                          " offers compressed copies and this publish would not: clients would fetch every "
                          "file uncompressed. Give --gzip to keep them (with --suffix, if yours is not "
                          ".gz), or --no-gzip to drop them deliberately");
    // A live 30 against options holding 90 is refused only while expiresDaysGiven is unset; naming
    // the days, whichever they are, settles it. An unsigned publish writes no expiry, so it skips
    // this.
    if (signing && facts.expiresDays > 0 && !options.expiresDaysGiven &&
        facts.expiresDays != options.expiresDays)
        refused.push_back("the live list " + listName + " was published with --expires-days " +
                          std::to_string(facts.expiresDays) + " and this publish would give " +
                          std::to_string(options.expiresDays) + " days. Give --expires-days " +
                          std::to_string(facts.expiresDays) + " to keep it, or --expires-days " +
                          std::to_string(options.expiresDays) + " to change it deliberately");
    return refused;
}
