// SHA-256: the FIPS 180 examples, and that a stream fed in blocks of any size
// hashes as the whole.
#include "patchcore/Sha256.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Sha256Test, StandardExamples)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha256::hex(Sha256::of(c.input)), c.digest) << c.input.size();
}

TEST(Sha256Test, BlocksOfAnySizeHashAsTheWhole)
{
    std::string data = testsupport::randomBytes(100000, 7);
    Sha256::Digest whole = Sha256::of(data);
    Sha256 sha;
    for (size_t block : {1u, 63u, 64u, 1024u, 4097u}) {
        for (size_t i = 0; i < data.size(); i += block)
            sha.update(data.data() + i, std::min(block, data.size() - i));
        EXPECT_EQ(sha.finish(), whole) << block; // finish starts afresh
    }
}

TEST(Sha256Test, HexReadsOnlyWholeDigests)
{
    Sha256::Digest digest;
    std::string hex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    ASSERT_TRUE(Sha256::parseHex(hex, digest));
    EXPECT_EQ(digest, Sha256::of("abc"));
    // A named tail: GCC 12 warns falsely (-Wrestrict) on "g" + a temporary string.
    const std::string tail = hex.substr(1);
    for (std::string bad : {tail, hex + "0", "g" + tail, " " + tail, std::string()})
        EXPECT_FALSE(Sha256::parseHex(bad, digest)) << bad;
}
