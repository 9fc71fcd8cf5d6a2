// The trust policy of an installation that names PATCHLIST_KEYS: a fetched
// patch list is acted on only when one of the keys signed it under its own
// name, it is not older than the last one accepted here under a key still
// trusted and it has not expired; each file it brings must match its
// "SHA256" and "Size". Without keys nothing is checked and the engine behaves
// as it always did.
#pragma once

#include <cstdint>
#include <string>

#include "patchcore/FileEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustState.h"
#include "patchcore/TrustedKeys.h"

class ListVerifier {
public:
    // keysText is the PATCHLIST_KEYS value; blank or empty means no keys.
    ListVerifier(const std::string& keysText, std::string listName,
                 std::string stateFile = TrustState::fileName);

    bool active() const { return enabled; }

    // Checks the list fetched into listFile (its bytes as they came) and
    // loaded into document, and records its sequence and key when they
    // differ from the record. The record refuses a lower sequence while the
    // key it names is trusted (or when it names none); under a key no longer
    // trusted it does not bind. Raises TrustException saying what was wrong;
    // nothing is recorded then. Does nothing when not active.
    void accept(const std::string& listFile, const PatchList& document);

    // What a downloaded file must hash to; raises TrustException when the
    // entry gives no readable "SHA256".
    static Sha256::Digest expectedHash(const FileEntry& entry);
    // Raises TrustException unless the content that arrived for entry (its
    // SHA-256 and length) is the one the entry describes.
    static void checkContent(const FileEntry& entry, const Sha256::Digest& digest, int64_t length);

    // Appended to every refusal: what the user can do.
    static const char* const advice;

private:
    [[noreturn]] void refuse(const std::string& reason) const;

    bool enabled = false;
    TrustedKeys keys;
    std::string badKeyWord;
    bool keysReadable = true;
    std::string listName;
    TrustState state;
};
