// The signature element: what it covers (the name and every byte before it),
// and how a list text is taken apart, with every way a tail can be wrong.
#include "patchcore/ListSignature.h"

#include "tests/support/SigningKeys.h"

#include <gtest/gtest.h>

using testsupport::SigningKey;

namespace {

// The text ends in a line feed, so whatever the signer appends begins a line of its own. The tail
// cases below rely on this when they glue a tail straight onto it.
const std::string body = "# release 7\n<Head Sequence=7>\n<File Name=a.bin Path=data Size=3 CRC=1>\n";

} // namespace

TEST(ListSignatureTest, SignedListSplitsIntoBodyAndSignature)
{
    // The signature is checked against the body that split returns, not against the constant, so a
    // wrong cut would fail here even if the signing were right.
    SigningKey key;
    std::string text = key.sign("client.lst", body);
    std::string gotBody, keyId;
    Ed25519::Signature signature{};
    ASSERT_EQ(ListSignature::split(text, gotBody, keyId, signature), ListSignature::Split::ok);
    EXPECT_EQ(gotBody, body);
    EXPECT_EQ(keyId, key.id());
    EXPECT_TRUE(Ed25519::verify(key.publicKey, ListSignature::message("client.lst", gotBody), signature));
    // The name is covered: the same bytes do not pass as another list.
    EXPECT_FALSE(Ed25519::verify(key.publicKey, ListSignature::message("patcher.lst", gotBody), signature));
    // Moves the last letter of the name to the front of the body. Joined plainly, "client.ls" and
    // "t# release 7" give the same bytes as "client.lst" and "# release 7", so the message has to
    // keep the border between name and body.
    EXPECT_FALSE(
        Ed25519::verify(key.publicKey, ListSignature::message("client.ls", "t" + gotBody), signature));
    // 31 is the 15 characters of "<Signature Key=" plus a key id of 16.
    EXPECT_EQ(text.substr(body.size(), 31), "<Signature Key=" + key.id());
}

TEST(ListSignatureTest, TailsThatAreRefused)
{
    SigningKey key;
    std::string signedText = key.sign("l", body);
    // Everything that signing added after the body, its closing line feed included.
    std::string line = signedText.substr(body.size());
    struct Case {
        std::string text;
        ListSignature::Split expected;
    };
    // The result depends on where the damage sits. Bytes after the closing mark give trailing, as
    // with the "x" put between the mark and the line feed. Damage within the element itself, such
    // as a space before the mark or a short value, gives unreadable.
    const Case cases[] = {
        {body, ListSignature::Split::notSigned},
        {"", ListSignature::Split::notSigned},
        {body + "#" + line, ListSignature::Split::notSigned}, // not at a line's start
        {signedText + "<File Name=evil Path=. Size=1>\n", ListSignature::Split::trailing},
        {signedText + "\n", ListSignature::Split::trailing},
        {signedText.substr(0, signedText.size() - 2) + " >\n", ListSignature::Split::unreadable},
        {signedText.substr(0, signedText.size() - 1) + "x\n", ListSignature::Split::trailing},
        {signedText.substr(0, signedText.size() - 1), ListSignature::Split::unreadable}, // no final LF
        {body + "<Signature Key=zz Value=abc>\n", ListSignature::Split::unreadable},
        {body + "<Signature Key=" + key.id() + " Value=short>\n", ListSignature::Split::unreadable},
        {signedText + "<Signature Key=00>\n", ListSignature::Split::unreadable}, // the last one counts
    };
    for (const Case& c : cases) {
        // A marker value: a refused list must not hand out a body, so the caller's string has to
        // come back unchanged.
        std::string gotBody = "untouched", keyId;
        Ed25519::Signature signature{};
        EXPECT_EQ(ListSignature::split(c.text, gotBody, keyId, signature), c.expected) << c.text;
        EXPECT_EQ(gotBody, "untouched");
    }
}

TEST(ListSignatureTest, SignatureOfTheFirstLineAlone)
{
    SigningKey key;
    // With an empty body the element stands at offset 0. That counts as a line's start although no
    // line feed comes before it.
    std::string text = key.sign("l", "");
    // Starts non-empty, so the check below proves that split stored an empty body.
    std::string gotBody = "x", keyId;
    Ed25519::Signature signature{};
    ASSERT_EQ(ListSignature::split(text, gotBody, keyId, signature), ListSignature::Split::ok);
    EXPECT_EQ(gotBody, "");
}

TEST(ListSignatureTest, ListsOfAnyLengthAreSigned)
{
    // Thousands of entries: far past what libgcrypt signs as one message.
    std::string longBody = "<Head Sequence=1>\n";
    // Each entry is 48 to 52 bytes, so the text grows to about one million bytes.
    for (int i = 0; i < 20000; ++i)
        longBody += "<File Name=f" + std::to_string(i) + ".bin Path=data Size=100 CRC=12345>\n";
    SigningKey key;
    std::string text = key.sign("client.lst", longBody);
    std::string gotBody, keyId;
    Ed25519::Signature signature{};
    ASSERT_EQ(ListSignature::split(text, gotBody, keyId, signature), ListSignature::Split::ok);
    EXPECT_TRUE(Ed25519::verify(key.publicKey, ListSignature::message("client.lst", gotBody), signature));
    // Flips one bit in the middle of the text. The length and both ends stay the same, so the
    // check fails only if the signature covers the inner bytes too.
    gotBody[gotBody.size() / 2] ^= 1;
    EXPECT_FALSE(Ed25519::verify(key.publicKey, ListSignature::message("client.lst", gotBody), signature));
}
