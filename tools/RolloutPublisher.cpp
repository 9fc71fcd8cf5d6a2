#include "tools/RolloutPublisher.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "patchcore/Ed25519.h"
#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/ListSignature.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustedKeys.h"
#include "patchcore/UnsignedNumber.h"
#include "patchcore/UtcTime.h"
#include "platform/File.h"
#include "tools/ListFile.h"
#include "tools/ListHead.h"
#include "tools/Printable.h"
#include "tools/Publisher.h"
#include "tools/ReleaseScanner.h"
#include "tools/ServerLock.h"
#include "tools/SignedListCheck.h"
#include "tools/SigningKeyFile.h"
#include "tools/TempName.h"

namespace {

using platform::NativeName;

bool readWhole(const std::string& path, std::string& text)
{
    platform::File in;
    if (in.tryOpen(NativeName{path}, platform::File::Access::readNoFollow))
        return false;
    try {
        char block[64 * 1024];
        while (size_t n = in.read(block, sizeof block))
            text.append(block, n);
    } catch (const platform::CFileException&) {
        return false;
    }
    return true;
}

// Loads text as a list through a private copy in folder.
bool loadList(const std::string& text, const std::string& folder, PatchList& list)
{
    std::string copy;
    try {
        platform::File out;
        if (TempName::create(out, folder, copy))
            return false;
        out.write(text.data(), text.size());
        out.close();
    } catch (const platform::CFileException&) {
        if (!copy.empty())
            platform::removeFile(NativeName{copy});
        return false;
    }
    const bool loaded = list.load(copy, PatchList::Keep::entries);
    platform::removeFile(NativeName{copy});
    return loaded;
}

std::string fileHash(const std::string& path, bool& ok)
{
    platform::File in;
    ok = !in.tryOpen(NativeName{path}, platform::File::Access::readNoFollow);
    if (!ok)
        return {};
    Sha256 hash;
    try {
        char block[128 * 1024];
        while (size_t n = in.read(block, sizeof block))
            hash.update(block, n);
    } catch (const platform::CFileException&) {
        ok = false;
        return {};
    }
    return Sha256::hex(hash.finish());
}

} // namespace

RolloutPublisher::RolloutPublisher(PublishOptions options, Progress& progress)
    : options(std::move(options)), progress(progress)
{
}

std::string RolloutPublisher::folderNamedBy(const PatchList& list)
{
    for (const auto& element : list.elements())
        if (element->getTag() == "Head") {
            std::optional<std::string> name = element->attribute("Rollout");
            if (name && !name->empty() && name->find_first_of("/\\") == std::string::npos && *name != "." &&
                *name != "..")
                return *name;
            return {};
        }
    return {};
}

int RolloutPublisher::fail(const std::string& text, const char* outcome) const
{
    std::fprintf(stderr, "mkpatchlist: %s\nmkpatchlist: %s\n", text.c_str(), outcome);
    return 1;
}

int RolloutPublisher::run()
{
    if (options.rolloutPercent >= 100) {
        // The release becomes the main list's; its Head names no rollout, so
        // every installation follows it. The rollout's folder stays until
        // --prune (nothing names it any more).
        progress.phase("Ending the rollout: " + printable(options.listName) + " becomes the new release for all");
        return Publisher(options, progress).run();
    }
    ServerLock lock;
    std::string error;
    if (!lock.take(options.serverDir, error))
        return fail(error, "nothing was written");
    Live live;
    if (!readMain(live))
        return 1;
    const std::string name = rolloutName(options.listName);
    bool sameRelease = false;
    const uint64_t rolloutLive = rolloutSequence(sameRelease);
    uint64_t sequence = std::max(live.sequence, rolloutLive) + 1;
    if (options.sequence) {
        if (options.sequence < sequence)
            return fail("--sequence " + std::to_string(options.sequence) + " is not above the sequence " +
                            std::to_string(sequence - 1) + " the server folder's lists reached; give a "
                                                           "higher one or leave --sequence out",
                        "nothing was written");
        sequence = options.sequence;
    }
    const bool continuing = live.rollout == name;
    // Installations already in stay in while the main list names this rollout.
    const uint64_t since = continuing ? live.since : sequence;
    if (continuing && options.rolloutPercent < static_cast<int>(live.percent))
        progress.phase("  note: the share goes down from " + std::to_string(live.percent) +
                       "%, but installations already in the rollout stay in it");
    if (continuing && sameRelease) {
        progress.phase("The rollout's release is unchanged: only " + printable(options.listName) +
                       " is rewritten, no file is copied");
    } else {
        PublishOptions inner = options;
        inner.serverDir = options.serverDir + "/" + name;
        inner.listName = name;
        inner.sequence = sequence;
        inner.prune = false;
        progress.phase("Publishing the rollout's release into " + printable(inner.serverDir));
        if (Publisher(inner, progress).run() != 0)
            return fail("the rollout's release was not published",
                        "the main list was not changed: every installation stays on the release live now");
    }
    if (!writeMain(live, sequence, since))
        return 1;
    progress.phase("Rollout of " + printable(name) + " to " + std::to_string(options.rolloutPercent) +
                   "% of the installations with keys; the others and those without keys stay on " +
                   printable(options.listName) + "'s release");
    return 0;
}

bool RolloutPublisher::readMain(Live& live)
{
    const std::string path = options.serverDir + "/" + options.listName;
    const char* outcome = "nothing was written";
    if (!readWhole(path, live.text)) {
        fail("a staged rollout keeps the installations outside it on the release live under " + printable(path) +
                 ", and there is none that can be read: publish a first release without --rollout",
             outcome);
        return false;
    }
    PatchList list;
    if (!loadList(live.text, options.serverDir, list)) {
        fail(printable(path) + " is not a complete patch list: publish a release without --rollout first", outcome);
        return false;
    }
    Ed25519::Seed seed;
    Ed25519::PublicKey publicKey;
    std::string error;
    if (!SigningKeyFile::load(options.signingKey, seed, publicKey, error)) {
        fail("cannot sign with " + printable(options.signingKey) + ": " + error, outcome);
        return false;
    }
    std::memset(seed.data(), 0, seed.size());
    TrustedKeys keys;
    std::string badWord;
    keys.parse(TrustedKeys::keyText(publicKey) + " " + options.trustedKeys, badWord);
    const SignedListCheck::Result checked = SignedListCheck::check(live.text, list, options.listName, keys);
    if (checked.verdict != SignedListCheck::Verdict::ok) {
        fail(printable(path) + " " + SignedListCheck::reason(checked, "the key of --sign or one of --keys") +
                 ": a rollout rewrites it and needs it signed with your key (publish it with --sign first)",
             outcome);
        return false;
    }
    live.sequence = checked.sequence;
    std::string keyId;
    Ed25519::Signature signature;
    ListSignature::split(live.text, live.body, keyId, signature);
    live.rollout = folderNamedBy(list);
    for (const auto& element : list.elements())
        if (element->getTag() == "Head") {
            live.since = UnsignedNumber::parse(element->attribute("RolloutSince").value_or(""), 1, UINT64_MAX)
                             .value_or(0);
            live.percent = static_cast<uint32_t>(
                UnsignedNumber::parse(element->attribute("RolloutPercent").value_or(""), 0, 100).value_or(0));
        }
    if (live.since == 0)
        live.rollout.clear();
    return true;
}

uint64_t RolloutPublisher::rolloutSequence(bool& sameRelease)
{
    sameRelease = false;
    const std::string name = rolloutName(options.listName);
    const std::string folder = options.serverDir + "/" + name;
    std::string text;
    if (!readWhole(folder + "/" + name, text))
        return 0;
    PatchList list;
    if (!loadList(text, folder, list))
        return 0;
    uint64_t highest = 0;
    for (const auto& element : list.elements()) {
        uint64_t given = 0;
        auto* head = dynamic_cast<const HeadEntry*>(element.get());
        if (head && head->getSequence(given))
            highest = std::max(highest, given);
    }
    sameRelease = releaseMatches(list);
    return highest;
}

bool RolloutPublisher::releaseMatches(const PatchList& list)
{
    std::map<std::string, std::pair<int32_t, std::string>> listed;
    for (const auto& element : list.elements()) {
        auto* entry = dynamic_cast<const FileEntry*>(element.get());
        std::string path, hash;
        int32_t size = 0;
        if (!entry)
            continue;
        if (!entry->getFullPath(path) || !entry->getSize(size) || !entry->getAttribute("SHA256", hash))
            return false;
        listed[path] = {size, hash};
    }
    ReleaseScanner scanner(options.releaseDir);
    if (!scanner.scan() || scanner.files().size() != listed.size())
        return false;
    for (const ReleaseFile& file : scanner.files()) {
        auto found = listed.find(file.fullPath());
        if (found == listed.end() || found->second.first != file.size)
            return false;
        bool ok = false;
        if (fileHash(options.releaseDir + "/" + file.nestedPath(), ok) != found->second.second || !ok)
            return false;
    }
    return true;
}

bool RolloutPublisher::writeMain(const Live& live, uint64_t sequence, uint64_t since)
{
    const char* outcome = "the main list was not changed: every installation stays where it was";
    ListHead::Attributes head;
    std::string rest;
    if (!ListHead::split(live.body, head, rest)) {
        fail(printable(options.listName) + " does not open with the Head line the publisher writes", outcome);
        return false;
    }
    const int64_t expiry = UtcTime::now() + static_cast<int64_t>(options.expiresDays) * 86400;
    ListHead::set(head, "Sequence", std::to_string(sequence));
    ListHead::set(head, "Expires", UtcTime::format(expiry));
    ListHead::set(head, "Rollout", rolloutName(options.listName));
    ListHead::set(head, "RolloutPercent", std::to_string(options.rolloutPercent));
    ListHead::set(head, "RolloutSince", std::to_string(since));
    std::string line;
    if (!ListHead::render(head, line)) {
        fail("the Head of " + printable(options.listName) + " cannot be written again", outcome);
        return false;
    }
    const std::string body = line + rest;
    Ed25519::Seed seed;
    Ed25519::PublicKey publicKey;
    std::string error;
    Ed25519::Signature signature;
    if (!SigningKeyFile::load(options.signingKey, seed, publicKey, error) ||
        !Ed25519::sign(seed, publicKey, ListSignature::message(options.listName, body), signature)) {
        std::memset(seed.data(), 0, seed.size());
        fail("cannot sign " + printable(options.listName) + (error.empty() ? "" : ": " + error), outcome);
        return false;
    }
    std::memset(seed.data(), 0, seed.size());
    const std::string text = body + ListSignature::element(TrustedKeys::keyId(publicKey), signature);
    std::string temporary;
    if (!ListFile::writeTemporary(options.serverDir, text, temporary, error)) {
        fail(error, outcome);
        return false;
    }
    if (std::error_code renamed =
            platform::replaceFile(NativeName{temporary}, NativeName{options.serverDir + "/" + options.listName})) {
        platform::removeFile(NativeName{temporary});
        fail("cannot put " + printable(options.listName) + " live: " + renamed.message(), outcome);
        return false;
    }
    progress.phase("Signed " + printable(options.listName) + " with key " + TrustedKeys::keyId(publicKey) +
                   ": sequence " + std::to_string(sequence) + ", expires " + UtcTime::format(expiry));
    return true;
}
