#include "patchcore/Ed25519.h"

#include <gcrypt.h>

#include <cstring>

#include "checksum/Gcrypt.h"

namespace {

// Owns one S-expression.
struct Sexp {
    gcry_sexp_t value = nullptr;
    ~Sexp() { gcry_sexp_release(value); }
};

// The bytes of the named token's first value, left-padded with zeros to
// out's size (libgcrypt may drop leading zero bytes of a number).
template <size_t N> bool tokenBytes(gcry_sexp_t list, const char* name, unsigned char* out)
{
    Sexp token;
    token.value = gcry_sexp_find_token(list, name, 0);
    if (!token.value)
        return false;
    size_t length = 0;
    const char* data = gcry_sexp_nth_data(token.value, 1, &length);
    if (!data)
        return false;
    // A point may come in the prefixed form (0x40, then the 32 bytes).
    if (length == N + 1 && static_cast<unsigned char>(data[0]) == 0x40) {
        ++data;
        --length;
    }
    if (length > N)
        return false;
    std::memset(out, 0, N - length);
    std::memcpy(out + (N - length), data, length);
    return true;
}

// libgcrypt 1.10 aborts the process on a message of 64 KiB or more (its
// S-expression lengths); callers sign a digest and short names.
constexpr size_t longestMessage = 16 * 1024;

bool messageData(const std::string& message, Sexp& data)
{
    if (message.size() > longestMessage)
        return false;
    return gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                           static_cast<int>(message.size()), message.data()) == 0;
}

// RFC 8032 accepts only s below the group order L. libgcrypt 1.10 aborts the
// whole process on some larger s instead of refusing it, so a signature off
// the network must pass this before it reaches the library.
bool canonicalScalar(const unsigned char* s)
{
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    for (int i = 31; i >= 0; --i) {
        if (s[i] != order[i])
            return s[i] < order[i];
    }
    return false;
}

// y as the key encodes it (sign bit of x cleared) is below p = 2^255 - 19.
bool canonicalPoint(const unsigned char* key)
{
    if ((key[31] & 0x7f) != 0x7f)
        return true;
    for (int i = 30; i >= 1; --i)
        if (key[i] != 0xff)
            return true;
    return key[0] < 0xed;
}

// The points of order 1, 2, 4 and 8 (either sign of x). No honest key is one,
// and libgcrypt 1.10 aborts the process on some of them.
bool smallOrder(const unsigned char* key)
{
    static const unsigned char points[][32] = {
        {0x01},
        {0x00},
        {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
         0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
        {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
         0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    };
    for (const auto& point : points) {
        if (std::memcmp(key, point, 31) == 0 && (key[31] & 0x7f) == point[31])
            return true;
    }
    return false;
}

} // namespace

bool Ed25519::usableKey(const PublicKey& key)
{
    return canonicalPoint(key.data()) && !smallOrder(key.data());
}

bool Ed25519::generate(Seed& seed, PublicKey& publicKey)
{
    Gcrypt::ready();
    Sexp parameters, pair;
    if (gcry_sexp_build(&parameters.value, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
        gcry_pk_genkey(&pair.value, parameters.value) != 0)
        return false;
    return tokenBytes<32>(pair.value, "d", seed.data()) && tokenBytes<32>(pair.value, "q", publicKey.data());
}

bool Ed25519::sign(const Seed& seed, const PublicKey& publicKey, const std::string& message,
                   Signature& signature)
{
    Gcrypt::ready();
    Sexp key, data, result;
    if (gcry_sexp_build(&key.value, nullptr,
                        "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(publicKey.size()), publicKey.data(), static_cast<int>(seed.size()),
                        seed.data()) != 0 ||
        !messageData(message, data) || gcry_pk_sign(&result.value, data.value, key.value) != 0)
        return false;
    return tokenBytes<32>(result.value, "r", signature.data()) &&
           tokenBytes<32>(result.value, "s", signature.data() + 32);
}

bool Ed25519::verify(const PublicKey& publicKey, const std::string& message, const Signature& signature)
{
    if (!usableKey(publicKey) || !canonicalScalar(signature.data() + 32))
        return false;
    Gcrypt::ready();
    Sexp key, data, value;
    if (gcry_sexp_build(&key.value, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(publicKey.size()), publicKey.data()) != 0 ||
        !messageData(message, data) ||
        gcry_sexp_build(&value.value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    return gcry_pk_verify(value.value, data.value, key.value) == 0;
}
