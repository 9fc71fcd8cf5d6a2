/*
 * Decides whether a patch list may be used and whether a fetched file is the one it describes. The
 * constructor parses the keys, and accept then checks the signature, the Head and the recorded
 * sequence in that order, each step relying on the ones before. expectedHash and checkContent work
 * on single entries, and FileFetcher calls them around its transfer. Each refusal is a
 * TrustException.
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

// Empty text counts as blank, so an empty key setting and one of mere whitespace both leave the
// verifier inactive.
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
    : active_(!blank(keysText)), listName_(std::move(listName)), state_(std::move(stateFile))
{
    // An unreadable key does not raise here; the bad word is kept, and accept refuses the list
    // with it.
    if (active_)
        keysReadable_ = keys_.parse(keysText, badKeyWord_);
}

// Never returns. accept depends on that: its switch cases need no break, and the key pointer is
// used right after its null check.
void ListVerifier::refuse(const std::string& reason) const
{
    throw TrustException(reason + "." + advice);
}

// document must have been parsed from listFile: the signature is checked over the file's bytes,
// but the Head is read from document.
void ListVerifier::accept(const std::string& listFile, const PatchList& document)
{
    if (!active_)
        return;
    if (!keysReadable_)
        throw TrustException("the PATCHLIST_KEYS setting of the configuration holds \"" + badKeyWord_ +
                             "\", which is not a key. Please contact the vendor.");

    std::string body, keyId;
    Ed25519::Signature signature;
    switch (ListSignature::split(readWhole(listFile), body, keyId, signature)) {
    case ListSignature::Split::notSigned:
        refuse("the patch list " + listName_ + " is not signed");
    case ListSignature::Split::unreadable:
        refuse("the signature of the patch list " + listName_ + " cannot be read");
    case ListSignature::Split::trailing:
        refuse("the patch list " + listName_ + " holds data after its signature");
    case ListSignature::Split::ok:
        break;
    }
    const Ed25519::PublicKey* key = keys_.find(keyId);
    if (!key)
        refuse("the patch list " + listName_ + " is signed with a key this installation does not trust (" +
               keyId + ")");
    // The list's name is part of the signed message, so a valid signature for one list does not
    // pass under another name.
    if (!Ed25519::verify(*key, ListSignature::message(listName_, body), signature))
        refuse("the patch list " + listName_ +
               " does not match its signature: it was changed, or it is another list");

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
    // Elements are counted by tag, so two Heads are refused rather than one being chosen, and so
    // is a lone Head whose cast gave null.
    if (heads != 1 || !head || !head->getSequence(sequence) || !head->getExpiry(expiry))
        refuse("the patch list " + listName_ +
               " is signed but gives no single Head with its Sequence and Expires");

    if (!state_.load())
        throw TrustException("the record of accepted patch lists, " + state_.file() +
                             ", cannot be read. Please contact the vendor.");
    uint64_t installed = state_.sequence(listName_);
    // An equal sequence passes, so the current list can be used again: with 7 recorded, 6 is
    // refused, 7 is accepted without a new record, and 8 is recorded below.
    if (sequence < installed)
        refuse("an older patch list than the one already installed (" + listName_ + " " +
               std::to_string(sequence) + ", installed " + std::to_string(installed) + ")");
    // The expiry second itself already counts as expired.
    if (expiry <= UtcTime::now())
        refuse("the patch list has expired; the server may be out of date (" + listName_ + " expired " +
               UtcTime::format(expiry) + ")");
    // Recording comes last, so a list refused by an earlier check cannot raise the stored sequence
    // and shut out valid lists.
    if (sequence > installed && !state_.record(listName_, sequence))
        throw TrustException("the list name " + listName_ +
                             " cannot be recorded. Please contact the vendor.");
}

// A missing hash and a malformed one are refused alike. FileFetcher also calls this before a
// download just for the exception, ignoring the digest.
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
    // The tests run left to right: 480 bytes against a listed 500 is refused without looking at
    // the hash. If the size fits but the entry has no usable hash, expectedHash raises its own
    // message instead.
    if (!entry.getSize(size) || length != size || digest != expectedHash(entry))
        throw TrustException("the file " + entryName(entry) +
                             " from the server is not the one the signed patch list describes; it was not "
                             "installed." +
                             advice);
}
