/*
 * Makes and reads back an Ed25519 signing key kept as NAME=value lines in a text file. create()
 * generates a pair and puts the file in place without replacing an existing one. load() first
 * checks who else may open the file, then takes the seed and the public key from it and proves
 * with a trial signature that they match. Both answer false with the reason in error; what load()
 * left in seed and publicKey counts only when it answers true.
 */
#include "tools/SigningKeyFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "patchcore/Base64.h"
#include "patchcore/PatchConfig.h"
#include "patchcore/TrustedKeys.h"
#include "platform/File.h"
#include "tools/Printable.h"

namespace {

std::string bytesOf(const unsigned char* data, size_t n)
{
    return std::string(reinterpret_cast<const char*>(data), n);
}

// The path as a POSIX shell takes it back: quoted when it holds anything but
// the characters paths are usually made of.
std::string shellWord(const std::string& path)
{
    // An empty path is not plain, so it comes out as '' and stays a word of its own instead of
    // vanishing from the command.
    bool plain = !path.empty();
    for (unsigned char c : path)
        plain = plain && (std::isalnum(c) || std::strchr("/._-+,=@%", c) != nullptr);
    if (plain)
        return path;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the path closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Refuses a key file that others than its owner may read or write.
bool isPrivate(const std::string& path, std::string& error)
{
    if (!SigningKeyFile::modeIsChecked())
        return true;
    platform::FileStatus status;
    if (std::error_code cause = platform::queryFileStatus(platform::NativeName{path}, status)) {
        error = "cannot read it: " + cause.message();
        return false;
    }
    // Only the bits of group and others count: 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused as readable.
    const unsigned open = status.permissions & 077;
    if (open == 0)
        return true;
    // The mask 07777 leaves at most four octal digits, so they fit with their terminator.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", status.permissions & 07777);
    error = std::string((open & 044) ? "group or others can read it" : "group or others can write it") +
            " (mode " + mode +
            "); a signing key must be its owner's alone, as ssh requires of its keys. Make it so with: "
            "chmod 600 " +
            printable(shellWord(path)) + " (and if anyone else may have copied it, make a new key and rotate to it)";
    return false;
}

} // namespace

bool SigningKeyFile::create(const std::string& path, Ed25519::PublicKey& publicKey, std::string& error)
{
    Ed25519::Seed seed;
    if (!Ed25519::generate(seed, publicKey)) {
        error = "cannot make a key";
        return false;
    }
    // load() finds PRIVATE_KEY and PATCHLIST_KEYS again by these names, so a name changed here
    // must change there too. It does not read KEY_ID.
    std::string text = "# mkpatchlist signing key. Keep this file secret: whoever holds it can publish\n"
                       "# patch lists that every installation with the key below accepts.\n"
                       "PRIVATE_KEY=" +
                       Base64::encode(bytesOf(seed.data(), seed.size())) + "\n" +
                       "PATCHLIST_KEYS=" + TrustedKeys::keyText(publicKey) + "\n" +
                       "KEY_ID=" + TrustedKeys::keyId(publicKey) + "\n";
    std::memset(seed.data(), 0, seed.size());
    platform::FileStatus status;
    // This only gives an early answer. The name can still be taken afterwards, and the hard link
    // below is what decides.
    if (!platform::queryFileStatus(platform::NativeName{path}, status, false)) {
        error = "it already exists; a key is never overwritten";
        return false;
    }
    // Written whole under a private temporary name beside it (owner only from
    // the start), then given its name, which must still be free.
    size_t slash = path.rfind('/');
    // "key" gives ".", "keys/a" gives "keys" and "/key" gives "/", where a plain cut at the slash
    // would leave an empty name. The temporary file must be in the key's own folder because a hard
    // link cannot cross file systems.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    platform::File file;
    std::string temporary;
    if (std::error_code created = file.tryCreateUnique(platform::NativeName{folder}, ".newkey", temporary)) {
        error = "cannot create a file in " + folder + ": " + created.message();
        return false;
    }
    try {
        file.write(text.data(), text.size());
        file.commit();
        file.close();
    } catch (const platform::CException& e) {
        platform::removeFile(platform::NativeName{temporary});
        error = "cannot write it: " + e.getErrorMessage();
        return false;
    }
    // A hard link fails when the name exists, where a rename could replace a key made in the
    // meantime.
    std::error_code linked =
        platform::createHardLink(platform::NativeName{temporary}, platform::NativeName{path});
    // After a successful link the file has two names and keeps the one in path; after a failed one
    // this leaves nothing behind.
    platform::removeFile(platform::NativeName{temporary});
    if (linked) {
        error = linked == std::errc::file_exists ? "it already exists; a key is never overwritten"
                                                 : "cannot create it: " + linked.message();
        return false;
    }
    return true;
}

bool SigningKeyFile::load(const std::string& path, Ed25519::Seed& seed, Ed25519::PublicKey& publicKey,
                          std::string& error)
{
    if (!isPrivate(path, error))
        return false;
    PatchConfig file;
    std::string seedText, keyText, bytes;
    if (!file.load(path)) {
        error = "cannot read it";
        return false;
    }
    // The decoded size must be tested before the memcpy below, which copies seed.size() bytes
    // however many were decoded.
    if (!file.lookup("PRIVATE_KEY", seedText) || !Base64::decode(seedText, bytes) ||
        bytes.size() != seed.size() || !file.lookup("PATCHLIST_KEYS", keyText) ||
        !TrustedKeys::parseKey(keyText, publicKey)) {
        error = "it is not a key file written by mkpatchlist --new-key";
        return false;
    }
    std::memcpy(seed.data(), bytes.data(), seed.size());
    // A private and a public half from different keys would sign lists that no
    // installation accepts.
    Ed25519::Signature probe;
    if (!Ed25519::sign(seed, publicKey, "probe", probe) || !Ed25519::verify(publicKey, "probe", probe)) {
        error = "its private and public keys do not belong together";
        return false;
    }
    return true;
}

// Windows files have no mode bits for owner, group and others, so isPrivate() passes every file
// there without looking at it.
bool SigningKeyFile::modeIsChecked()
{
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}
