/*
 * Decides whether a patch list is signed by a known key and has exactly one complete Head. check()
 * splits the text into body and signature, finds the key by its id, verifies, and only then looks
 * at the Head; the first test that fails sets the verdict. reason() turns that verdict into words
 * that follow the list's name.
 */
#include "tools/SignedListCheck.h"

#include "patchcore/HeadEntry.h"
#include "patchcore/ListSignature.h"

// The signature covers text while the Head is looked for in list, so list must be the parse of
// that same text. The sequence and expiry in the result count only with Verdict::ok.
SignedListCheck::Result SignedListCheck::check(const std::string& text, const PatchList& list,
                                               const std::string& listName, const TrustedKeys& keys)
{
    Result result;
    std::string body;
    Ed25519::Signature signature;
    switch (ListSignature::split(text, body, result.keyId, signature)) {
    case ListSignature::Split::notSigned:
        result.verdict = Verdict::notSigned;
        return result;
    case ListSignature::Split::unreadable:
        result.verdict = Verdict::unreadableSignature;
        return result;
    case ListSignature::Split::trailing:
        result.verdict = Verdict::trailing;
        return result;
    case ListSignature::Split::ok:
        break;
    }
    const Ed25519::PublicKey* key = keys.find(result.keyId);
    if (!key) {
        result.verdict = Verdict::unknownKey;
        return result;
    }
    // The list's name is verified along with the body, so a genuine list offered under another
    // name fails here too.
    if (!Ed25519::verify(*key, ListSignature::message(listName, body), signature)) {
        result.verdict = Verdict::changed;
        return result;
    }
    int heads = 0;
    bool complete = false;
    for (const auto& element : list.elements()) {
        if (auto* head = dynamic_cast<const HeadEntry*>(element.get())) {
            ++heads;
            // Each Head overwrites this, which does no harm: with two of them the count alone
            // gives noHead.
            complete = head->getSequence(result.sequence) && head->getExpiry(result.expiry);
        }
    }
    result.verdict = heads == 1 && complete ? Verdict::ok : Verdict::noHead;
    return result;
}

std::string SignedListCheck::reason(const Result& result, const std::string& keysName)
{
    switch (result.verdict) {
    case Verdict::ok:
        return "";
    case Verdict::notSigned:
        return "is not signed";
    case Verdict::unreadableSignature:
        return "has a signature element that cannot be read";
    case Verdict::trailing:
        return "holds data after its signature";
    case Verdict::unknownKey:
        return "is signed with key " + result.keyId + ", which is not " + keysName;
    case Verdict::changed:
        return "does not match its signature (changed, or signed under another name)";
    case Verdict::noHead:
        return "has no single Head with its Sequence and Expires";
    }
    return "";
}
