// What the publisher asks of a signed list, for --verify --keys and for the
// list a signed publish replaces: that one of the keys signed it under its own
// name, and that it has one "Head" with its "Sequence" and "Expires". Whether
// it has expired is the caller's question: an expired list still tells its
// sequence truly.
#pragma once

#include <cstdint>
#include <string>

#include "patchcore/PatchList.h"
#include "patchcore/TrustedKeys.h"

class SignedListCheck {
public:
    enum class Verdict {
        ok,
        notSigned,
        unreadableSignature, // the signature element is not in the form the publisher writes
        trailing,            // something follows the signature
        unknownKey,          // signed with a key that is not one of the keys
        changed,             // does not match its signature (or was signed under another name)
        noHead,              // signed, but without a single Head with its Sequence and Expires
    };
    struct Result {
        Verdict verdict = Verdict::notSigned;
        std::string keyId;     // the key the signature names, once it names one
        uint64_t sequence = 0; // with ok
        int64_t expiry = 0;    // with ok
    };

    // text: the list's bytes; list: those same bytes loaded; listName: the
    // name it is served under, which the signature covers.
    static Result check(const std::string& text, const PatchList& list, const std::string& listName,
                        const TrustedKeys& keys);
    // What is wrong, to follow the list's name ("is not signed"); keysName
    // says which keys were asked ("one of --keys"). Empty for ok.
    static std::string reason(const Result& result, const std::string& keysName);
};
