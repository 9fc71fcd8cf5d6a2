/*
 * Turns configuration text into a set of trusted Ed25519 public keys, one base64 word each,
 * separated by white space. parse() fills the set, and find() looks a key up by the id that
 * keyId() derives from its bytes, so ids are never configured separately.
 */
#include "patchcore/TrustedKeys.h"

#include <cstring>

#include "patchcore/Base64.h"
#include "patchcore/CharClass.h"
#include "patchcore/HexText.h"
#include "patchcore/Sha256.h"

bool TrustedKeys::parse(const std::string& text, std::string& badWord)
{
    // Collected aside and moved in at the end: one bad word leaves the earlier set in force. Blank
    // text succeeds with an empty set.
    std::vector<Ed25519::PublicKey> keys;
    size_t i = 0;
    while (i < text.size()) {
        if (CharClass::isSpace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !CharClass::isSpace(static_cast<unsigned char>(text[end])))
            ++end;
        std::string word = text.substr(i, end - i);
        Ed25519::PublicKey key;
        if (!parseKey(word, key)) {
            badWord = word;
            return false;
        }
        keys.push_back(key);
        i = end;
    }
    trusted = std::move(keys);
    return true;
}

// The pointer leads into the trusted vector, so a later successful parse() invalidates it.
const Ed25519::PublicKey* TrustedKeys::find(const std::string& id) const
{
    for (const Ed25519::PublicKey& key : trusted)
        if (keyId(key) == id)
            return &key;
    return nullptr;
}

std::string TrustedKeys::keyId(const Ed25519::PublicKey& key)
{
    Sha256::Digest digest = Sha256::of(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
    // The first 8 digest bytes give 16 hex digits, the length that ListSignature and TrustState
    // demand of a key id.
    return HexText::encode(digest.data(), 8);
}

std::string TrustedKeys::keyText(const Ed25519::PublicKey& key)
{
    return Base64::encode(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
}

bool TrustedKeys::parseKey(const std::string& text, Ed25519::PublicKey& key)
{
    std::string bytes;
    if (!Base64::decode(text, bytes) || bytes.size() != key.size())
        return false;
    Ed25519::PublicKey parsed;
    std::memcpy(parsed.data(), bytes.data(), parsed.size());
    if (!Ed25519::usableKey(parsed))
        return false;
    key = parsed;
    return true;
}
