// The public keys a patch list may be signed with, as the PATCHLIST_KEYS
// setting writes them: each key in base64 (44 characters), keys separated by
// blanks. Several keys let a vendor roll a new one out before retiring the old.
#pragma once

#include <string>
#include <vector>

#include "patchcore/Ed25519.h"

class TrustedKeys {
public:
    // False, with the word that is not a key in badWord, when the text holds one.
    bool parse(const std::string& text, std::string& badWord);
    bool empty() const { return trusted.empty(); }
    // The key whose identifier is keyId, or null.
    const Ed25519::PublicKey* find(const std::string& keyId) const;

    // How a signature names its key: the first 8 bytes of the key's SHA-256, in hex.
    static std::string keyId(const Ed25519::PublicKey& key);
    static std::string keyText(const Ed25519::PublicKey& key);
    static bool parseKey(const std::string& text, Ed25519::PublicKey& key);

private:
    std::vector<Ed25519::PublicKey> trusted;
};
