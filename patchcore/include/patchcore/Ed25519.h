// Ed25519 signatures (RFC 8032, the pure form: the whole message is signed),
// through libgcrypt. Messages are short (at most 16 KiB; a longer one is
// neither signed nor verified): sign a digest of anything long.
#pragma once

#include <array>
#include <string>

class Ed25519 {
public:
    using PublicKey = std::array<unsigned char, 32>;
    using Seed = std::array<unsigned char, 32>; // the private key
    using Signature = std::array<unsigned char, 64>;

    // A fresh key pair from the system's strongest random source.
    static bool generate(Seed& seed, PublicKey& publicKey);
    static bool sign(const Seed& seed, const PublicKey& publicKey, const std::string& message,
                     Signature& signature);
    // False for an encoding that is no point (y not below 2^255 - 19) or a
    // point of small order: no key pair has one.
    static bool usableKey(const PublicKey& key);
    // True only for a valid signature of message by publicKey.
    static bool verify(const PublicKey& publicKey, const std::string& message, const Signature& signature);
};
