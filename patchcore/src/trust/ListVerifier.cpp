/*
 * Decides whether a patch list may be used and whether a fetched file is the one it describes.
 * With no keys configured accept() lets every list through; otherwise it goes from the file's raw
 * bytes to the signing key, the signature, the Head's sequence and expiry, and last the stored
 * record, throwing TrustException at the first step that fails. The record is written after all
 * other checks, so a refused list leaves it unchanged. checkContent() then holds a file's length
 * and digest against its list entry, whether or not keys are configured.
 */
#include "patchcore/ListVerifier.h"

#include "patchcore/CharClass.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/ListSignature.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/TrustException.h"
#include "patchcore/UtcTime.h"
#include "platform/File.h"

const char* const ListVerifier::advice =
    " Please try again later; if this keeps happening, contact the vendor.";

namespace {

bool blank(const std::string& text)
{
    for (char c : text)
        if (!CharClass::isSpace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string readWhole(const std::string& name)
{
    platform::File file;
    file.openOrThrow(name, platform::File::Access::read);
    std::string text;
    char block[64 * 1024];
    while (size_t n = file.read(block, sizeof block))
        text.append(block, n);
    return text;
}

std::string entryName(const FileEntry& entry)
{
    std::string path;
    entry.getFullPath(path);
    return path;
}

} // namespace

ListVerifier::ListVerifier(const std::string& keysText, std::string listName, std::string stateFile)
    : enabled(!blank(keysText)), listName(std::move(listName)), state(std::move(stateFile))
{
    // A bad word does not throw here: it is kept in badKeyWord and accept() reports it, so
    // constructing with a faulty setting still succeeds.
    if (enabled)
        keysReadable = keys.parse(keysText, badKeyWord);
}

// Does not return. accept() relies on this: its switch cases have no break, and the key pointer is
// used right after the null check.
void ListVerifier::refuse(const std::string& reason) const
{
    throw TrustException(reason + "." + advice);
}

// The signature is checked over the bytes of listFile but the Head is read from document, so the
// caller must pass the document parsed from that same file.
void ListVerifier::accept(const std::string& listFile, const PatchList& document)
{
    if (!enabled)
        return;
    if (!keysReadable)
        throw TrustException("the PATCHLIST_KEYS setting of the configuration holds \"" + badKeyWord +
                             "\", which is not a key. Please contact the vendor.");

    std::string body, keyId;
    Ed25519::Signature signature;
    switch (ListSignature::split(readWhole(listFile), body, keyId, signature)) {
    case ListSignature::Split::notSigned:
        refuse("the patch list " + listName + " is not signed");
    case ListSignature::Split::unreadable:
        refuse("the signature of the patch list " + listName + " cannot be read");
    case ListSignature::Split::trailing:
        refuse("the patch list " + listName + " holds data after its signature");
    case ListSignature::Split::ok:
        break;
    }
    // The key id in the file merely selects one of the configured keys; the proof is the
    // verification that follows.
    const Ed25519::PublicKey* key = keys.find(keyId);
    if (!key)
        refuse("the patch list " + listName + " is signed with a key this installation does not trust (" +
               keyId + ")");
    // The name signed over is the verifier's own listName, not one taken from the file, so a list
    // validly signed under another name fails here.
    if (!Ed25519::verify(*key, ListSignature::message(listName, body), signature))
        refuse("the patch list " + listName +
               " does not match its signature: it was changed, or it is another list");

    // Heads are counted because the loop keeps the last one: with two of them it would be unclear
    // which sequence and expiry hold.
    const HeadEntry* head = nullptr;
    int heads = 0;
    for (const auto& element : document.elements()) {
        if (element->getTag() == "Head") {
            head = dynamic_cast<const HeadEntry*>(element.get());
            ++heads;
        }
    }
    uint64_t sequence = 0;
    int64_t expiry = 0;
    if (heads != 1 || !head || !head->getSequence(sequence) || !head->getExpiry(expiry))
        refuse("the patch list " + listName +
               " is signed but gives no single Head with its Sequence and Expires");

    // A missing record file loads as no records, which is how a first run passes; false means a
    // file that exists but cannot be read or understood.
    if (!state.load())
        throw TrustException("the record of accepted patch lists, " + state.file() +
                             ", cannot be read. Please contact the vendor.");
    // A record binds while the key that reached it is trusted. One made under
    // a key the configuration no longer names (retired, say after it leaked)
    // may be a sequence that key's thief set far ahead: the next valid list
    // under a trusted key replaces it, whatever its sequence. A record that
    // names no key (written before records named them) binds whatever the
    // keys, since nobody knows which key reached it.
    const TrustState::Record* recorded = state.find(listName);
    const bool binds = recorded && (recorded->keyId.empty() || keys.find(recorded->keyId));
    const uint64_t installed = recorded ? recorded->sequence : 0;
    // An equal sequence passes, so the installed list can be accepted again: with 7 recorded under
    // a trusted key, 7 and 8 pass and 6 is refused.
    if (binds && sequence < installed)
        refuse("an older patch list than the one already installed (" + listName + " " +
               std::to_string(sequence) + ", installed " + std::to_string(installed) + ")");
    // A list is already expired in the second its expiry names. This comes before the recording,
    // so an expired list cannot raise the stored sequence.
    if (expiry <= UtcTime::now())
        refuse("the patch list has expired; the server may be out of date (" + listName + " expired " +
               UtcTime::format(expiry) + ")");
    // Recorded with its key when it goes further, or when it is the first this
    // key signed at that sequence: the record is then that key's.
    const std::string signer = TrustedKeys::keyId(*key);
    // With 7 recorded for one key, 7 from that key writes nothing, while 7 from a second key
    // rewrites the record under the second. The test for no record is needed because installed is
    // then 0, which a first list of sequence 0 would equal.
    if ((!recorded || sequence != installed || recorded->keyId != signer) &&
        !state.record(listName, sequence, signer))
        throw TrustException("the list name " + listName + " cannot be recorded. Please contact the vendor.");
}

Sha256::Digest ListVerifier::expectedHash(const FileEntry& entry)
{
    std::string text;
    Sha256::Digest digest;
    if (!entry.getAttribute("SHA256", text) || !Sha256::parseHex(text, digest))
        throw TrustException("the patch list gives no SHA256 for " + entryName(entry) + "." + advice);
    return digest;
}

void ListVerifier::checkContent(const FileEntry& entry, const Sha256::Digest& digest, int64_t length)
{
    int32_t size = 0;
    // The size is widened to 64 bits for the comparison, so a length past the 32-bit range cannot
    // wrap into a match. A wrong size is reported before expectedHash() can complain of a missing
    // digest.
    if (!entry.getSize(size) || length != size || digest != expectedHash(entry))
        throw TrustException("the file " + entryName(entry) +
                             " from the server is not the one the signed patch list describes; it was not "
                             "installed." +
                             advice);
}
