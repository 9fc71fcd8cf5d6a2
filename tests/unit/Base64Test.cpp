// Base64 as keys and signatures are written: the RFC 4648 examples, round
// trips of every length, and only the canonical text accepted.
#include "patchcore/Base64.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Base64Test, RfcExamples)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(Base64::encode(plain), text);
        std::string back;
        ASSERT_TRUE(Base64::decode(text, back)) << text;
        EXPECT_EQ(back, plain);
    }
}

TEST(Base64Test, EveryLengthRoundTrips)
{
    std::string data = testsupport::randomBytes(200, 3);
    // Lengths 0 to 200 take in every remainder modulo 3, so texts with no, one and two padding
    // characters all occur.
    for (size_t n = 0; n <= data.size(); ++n) {
        std::string back;
        ASSERT_TRUE(Base64::decode(Base64::encode(data.substr(0, n)), back)) << n;
        EXPECT_EQ(back, data.substr(0, n));
    }
}

TEST(Base64Test, OnlyCanonicalTextDecodes)
{
    std::string out = "untouched";
    // Zh== and Zm9= have the right length and padding but leave nonzero bits unused: h is 100001,
    // of which only the top two bits belong to the byte, so Zg== is the one accepted spelling of
    // "f".
    for (const char* bad :
         {"Zg", "Zg=", "Zh==", "Zm9=", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm-v", "=Zm9", "Z===", "Zm9v===="})
        EXPECT_FALSE(Base64::decode(bad, out)) << bad;
    // A refused text must leave the output as it was, over all the failures above.
    EXPECT_EQ(out, "untouched");
}
