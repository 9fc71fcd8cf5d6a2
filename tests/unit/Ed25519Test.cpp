// Ed25519 through libgcrypt: the RFC 8032 test vectors, a fresh key's own
// signatures, and that any change to message, signature or key is refused.
#include "patchcore/Ed25519.h"

#include "patchcore/HexText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// N fixes how many bytes the text must decode to. The check is EXPECT because gtest's ASSERT needs
// a function returning void; after a failure the array is still returned and the test goes on,
// already marked as failed.
template <size_t N> std::array<unsigned char, N> fromHex(const std::string& hex)
{
    std::array<unsigned char, N> out{};
    EXPECT_TRUE(HexText::decode(hex, out.data(), N)) << hex;
    return out;
}

// Two digits make one byte: "af82" becomes the bytes 0xAF 0x82, and an empty text becomes an empty
// message. The length is known only at run time, so this returns a string where fromHex returns an
// array.
std::string bytes(const std::string& hex)
{
    std::string out(hex.size() / 2, '\0');
    HexText::decode(hex, reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
}

// All four are hex text: 64 digits for the seed and for the public key, 128 for the signature. A
// signature is written as several adjacent literals, which the language joins into one.
struct Vector {
    const char* seed;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector vectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe"
     "24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302a"
     "eeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed2"
     "8dc027beceea1ec40a"},
};

} // namespace

TEST(Ed25519Test, RfcVectorsSignAndVerify)
{
    for (const Vector& v : vectors) {
        auto seed = fromHex<32>(v.seed);
        auto publicKey = fromHex<32>(v.publicKey);
        auto expected = fromHex<64>(v.signature);
        std::string message = bytes(v.message);
        Ed25519::Signature signature{};
        ASSERT_TRUE(Ed25519::sign(seed, publicKey, message, signature)) << v.seed;
        // Ed25519 takes no random input when signing, so the same seed and message must give
        // exactly these 64 bytes.
        EXPECT_EQ(signature, expected) << v.seed;
        // Verifies the published signature and not the one just made, so a mistake shared by sign
        // and verify cannot hide itself.
        EXPECT_TRUE(Ed25519::verify(publicKey, message, expected)) << v.seed;
    }
}

TEST(Ed25519Test, AnyChangeIsRefused)
{
    Ed25519::Seed seed;
    Ed25519::PublicKey publicKey;
    ASSERT_TRUE(Ed25519::generate(seed, publicKey));
    std::string message = "<Head Sequence=1>\n<File Name=a Path=. Size=1>\n";
    Ed25519::Signature signature;
    ASSERT_TRUE(Ed25519::sign(seed, publicKey, message, signature));
    // The untouched signature must pass first; otherwise a verify that refuses everything would
    // satisfy all the checks below.
    EXPECT_TRUE(Ed25519::verify(publicKey, message, signature));

    for (size_t i = 0; i < message.size(); ++i) {
        std::string changed = message;
        // Flips the lowest bit of one byte and keeps the length, so each byte of the message is
        // shown to count, line ends included.
        changed[i] ^= 1;
        EXPECT_FALSE(Ed25519::verify(publicKey, changed, signature)) << i;
    }
    // One byte more at the end, then one byte less at the front: the length is covered as well as
    // the content.
    EXPECT_FALSE(Ed25519::verify(publicKey, message + " ", signature));
    EXPECT_FALSE(Ed25519::verify(publicKey, message.substr(1), signature));
    // Steps of 7 touch bytes 0, 7, 14 and so on up to 63: five in the first 32-byte half of the
    // signature and five in the second, so both halves are tried.
    for (size_t i = 0; i < signature.size(); i += 7) {
        Ed25519::Signature changed = signature;
        changed[i] ^= 0x10;
        EXPECT_FALSE(Ed25519::verify(publicKey, message, changed)) << i;
    }
    Ed25519::Seed otherSeed;
    Ed25519::PublicKey otherKey;
    ASSERT_TRUE(Ed25519::generate(otherSeed, otherKey));
    EXPECT_NE(otherKey, publicKey);
    // The other key is a proper one from generate, so the refusal comes from the mismatch and not
    // from the key's form.
    EXPECT_FALSE(Ed25519::verify(otherKey, message, signature));
    Ed25519::PublicKey zero{};
    EXPECT_FALSE(Ed25519::verify(zero, message, signature));
}

// libgcrypt aborts the process on some of these (a key of small order, a
// scalar past the group order): each must be refused before it gets there.
TEST(Ed25519Test, HostileKeysAndScalarsAreRefusedNotFatal)
{
    Ed25519::Seed seed;
    Ed25519::PublicKey publicKey;
    ASSERT_TRUE(Ed25519::generate(seed, publicKey));
    Ed25519::Signature signature;
    ASSERT_TRUE(Ed25519::sign(seed, publicKey, "m", signature));

    std::vector<Ed25519::PublicKey> keys;
    for (const char* hex : {"0000000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000080",
                            "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                            "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                            "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                            "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
                            "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"})
        keys.push_back(fromHex<32>(hex));
    // Each key is tried twice: usableKey must name it as bad, and verify must answer false by
    // itself, for a caller who never asked usableKey.
    for (const auto& key : keys) {
        EXPECT_FALSE(Ed25519::usableKey(key)) << HexText::encode(key.data(), 32);
        EXPECT_FALSE(Ed25519::verify(key, "m", signature));
    }
    // The counterpart: a generated key must pass, so the test cannot be met by refusing every key.
    EXPECT_TRUE(Ed25519::usableKey(publicKey));

    // The scalar is bytes 32 to 63, lowest byte first, so byte 63 is its top byte. The group order
    // lies just above 2^252, whose top byte is 0x10. With 0x1f or more the scalar is past the
    // order for certain; with 0x10 it is unless the bytes below are almost all zero, which is next
    // to impossible in a real signature.
    for (unsigned char top : {0x10, 0x1f, 0x80, 0xff}) {
        Ed25519::Signature changed = signature;
        changed[63] = top;
        EXPECT_FALSE(Ed25519::verify(publicKey, "m", changed)) << int(top);
    }
}

// libgcrypt aborts on a message of 64 KiB or more; a long message is refused.
TEST(Ed25519Test, LongMessagesAreRefusedNotFatal)
{
    Ed25519::Seed seed;
    Ed25519::PublicKey publicKey;
    ASSERT_TRUE(Ed25519::generate(seed, publicKey));
    Ed25519::Signature signature;
    // 16384 bytes is the longest message accepted, and it must still work in both directions.
    const std::string longest(16 * 1024, 'a');
    ASSERT_TRUE(Ed25519::sign(seed, publicKey, longest, signature));
    EXPECT_TRUE(Ed25519::verify(publicKey, longest, signature));
    // 16385 is the first length refused, well before the library's own limit; 65536 is that limit
    // and 1 MiB lies far past it. sign and verify must both answer false, so neither can accept a
    // length that the other refuses.
    for (size_t n : {16u * 1024 + 1, 64u * 1024, 1u << 20}) {
        EXPECT_FALSE(Ed25519::sign(seed, publicKey, std::string(n, 'a'), signature)) << n;
        EXPECT_FALSE(Ed25519::verify(publicKey, std::string(n, 'a'), signature)) << n;
    }
}
