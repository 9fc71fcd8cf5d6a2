// The publisher's private key file: the Ed25519 key in base64 beside the
// public key line for the configuration, in the KEY=VALUE form of patch.cfg.
//   # ...comment...
//   PRIVATE_KEY=<base64 of the 32-byte seed>
//   PATCHLIST_KEYS=<base64 of the public key>
//   KEY_ID=<16 hex digits, as signatures name the key>
#pragma once

#include <string>

#include "patchcore/Ed25519.h"

class SigningKeyFile {
public:
    // Makes a new key and writes it to path with mode 0600; never replaces a
    // file. False with a reason in error.
    static bool create(const std::string& path, Ed25519::PublicKey& publicKey, std::string& error);
    // Reads a key written by create and checks that its halves belong together.
    // A key file that group or others may read or write is refused before it
    // is read, as ssh refuses such a key, with the chmod that mends it. On
    // Windows the mode bits do not say who may read a file (its access list
    // does), so the check is not made there.
    static bool load(const std::string& path, Ed25519::Seed& seed, Ed25519::PublicKey& publicKey,
                     std::string& error);
    // Whether the check of load applies on this system.
    static bool modeIsChecked();
};
