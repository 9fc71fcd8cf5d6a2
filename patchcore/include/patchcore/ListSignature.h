// The signature a patch list carries as its last element,
//   <Signature Key=KEYID Value=BASE64>
// on a line of its own at the very end. It covers the list's name on the
// server and every byte before the element, so a list served under another
// name (the patcher's list as the client's) fails as surely as a changed one.
// Readers that do not know the element pass over it like any element but "File".
#pragma once

#include <string>

#include "patchcore/Ed25519.h"

class ListSignature {
public:
    // The bytes signed: a fixed context text, a NUL, the list name, a NUL
    // (neither a name nor a list can hold one) and the SHA-256 of the body.
    // The body goes in as its hash: libgcrypt cannot sign or verify a message
    // of 64 KiB or more, and a list of a few hundred files is that long.
    static std::string message(const std::string& listName, const std::string& body);
    // The element line to append to body, LF included.
    static std::string element(const std::string& keyId, const Ed25519::Signature& signature);

    enum class Split {
        ok,
        notSigned,  // no signature element starts a line
        unreadable, // the last one is not in the form element() writes
        trailing,   // something follows it
    };
    // Takes a whole list apart into the signed body and the signature.
    static Split split(const std::string& text, std::string& body, std::string& keyId,
                       Ed25519::Signature& signature);
};
