// Test keys and signed lists, made the way the publisher makes them.
#pragma once

#include <string>

#include "patchcore/Ed25519.h"
#include "patchcore/ListSignature.h"
#include "patchcore/TrustedKeys.h"
#include "patchcore/UtcTime.h"

namespace testsupport {

struct SigningKey {
    Ed25519::Seed seed{};
    Ed25519::PublicKey publicKey{};

    SigningKey() { Ed25519::generate(seed, publicKey); }
    std::string id() const { return TrustedKeys::keyId(publicKey); }
    // The key as PATCHLIST_KEYS writes it.
    std::string text() const { return TrustedKeys::keyText(publicKey); }

    // body with its signature element appended, signed as the list listName.
    std::string sign(const std::string& listName, const std::string& body) const
    {
        Ed25519::Signature signature{};
        Ed25519::sign(seed, publicKey, ListSignature::message(listName, body), signature);
        return body + ListSignature::element(id(), signature);
    }
};

// A "Head" line with a sequence and an expiry daysAhead days from now.
inline std::string headLine(unsigned long long sequence, double daysAhead = 30)
{
    return "<Head Sequence=" + std::to_string(sequence) +
           " Expires=" + UtcTime::format(UtcTime::now() + static_cast<int64_t>(daysAhead * 86400)) + ">\n";
}

} // namespace testsupport
