// The trust policy on local files: each way a list is refused (with the
// state left as it was), what is accepted and recorded, and the content
// check of a downloaded file.
#include "patchcore/ListVerifier.h"

#include "patchcore/TrustException.h"
#include "tests/support/SigningKeys.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::headLine;
using testsupport::SigningKey;
using testsupport::TempDir;

namespace {

// Holds no Head, so that each test can put the one it needs in front.
const std::string files = "<File Name=a.bin Path=data Size=3 CRC=1>\n";

// Runs lists through the verifier in one temporary directory per test. Each verdict call builds a
// new ListVerifier, so what one call remembers for the next is in patchlist.state alone; the order
// of the calls within a test therefore matters.
class ListVerifierTest : public ::testing::Test {
protected:
    // The refusal text for a list of this text, or "" when it is accepted.
    std::string verdict(const std::string& text, const std::string& keys,
                        const std::string& name = "client.lst")
    {
        testsupport::writeFile(dir / "tmpfile", text);
        PatchList document;
        // The list has to parse, so that a refusal comes from the verifier and not from the
        // reader.
        EXPECT_TRUE(document.load(dir / "tmpfile"));
        ListVerifier verifier(keys, name, dir / "patchlist.state");
        try {
            verifier.accept(dir / "tmpfile", document);
        } catch (const TrustException& e) {
            // Only TrustException counts as a refusal; another exception type would leave this
            // method and fail the test.
            return e.getErrorMessage();
        }
        return "";
    }
    std::string state() const
    {
        // A missing state file and an empty one both give "", so the tests can compare states
        // without asking whether the file exists.
        return testsupport::exists(dir / "patchlist.state") ? testsupport::readFile(dir / "patchlist.state")
                                                            : "";
    }

    TempDir dir;
    // The tests trust key; other is a second trusted key or an unknown one, depending on the keys
    // passed to verdict.
    SigningKey key, other;
};

} // namespace

TEST_F(ListVerifierTest, WithoutKeysNothingIsChecked)
{
    // A setting of nothing but white space counts as no keys. The list is unsigned and its Head
    // has no Sequence, yet it is accepted.
    for (const char* keys : {"", " \t "})
        EXPECT_EQ(verdict("<Head>\n" + files, keys), "");
    EXPECT_FALSE(ListVerifier("", "l").active());
    EXPECT_EQ(state(), "");
}

TEST_F(ListVerifierTest, AcceptsAndRecordsASignedList)
{
    // Two trusted keys with two spaces between them. The signing key of the first list comes
    // second, so the verifier must look past the first entry.
    std::string keys = other.text() + "  " + key.text();
    EXPECT_EQ(verdict(key.sign("client.lst", headLine(5) + files), keys), "");
    EXPECT_NE(state().find("5 client.lst\n"), std::string::npos);
    // The same list again, and a newer one.
    EXPECT_EQ(verdict(key.sign("client.lst", headLine(5) + files), keys), "");
    // Sequence 6 follows 5 under the other trusted key: the recorded number belongs to the list
    // name, not to the key that signed it.
    EXPECT_EQ(verdict(other.sign("client.lst", headLine(6) + files), keys), "");
    EXPECT_NE(state().find("6 client.lst\n"), std::string::npos);
}

TEST_F(ListVerifierTest, RefusalsLeaveTheStateAlone)
{
    std::string keys = key.text();
    // Records sequence 5 as the starting point for all the cases below.
    ASSERT_EQ(verdict(key.sign("client.lst", headLine(5) + files), keys), "");
    const std::string before = state();
    std::string good = key.sign("client.lst", headLine(5) + files);
    std::string flipped = good;
    // Adding 5 steps over "Size=" to the digit. The changed list keeps its length and still
    // parses, so only the signature can give it away.
    flipped[good.find("Size=3") + 5] = '4';
    struct Case {
        std::string text;
        std::string message;
    };
    // Each case breaks one rule. Most use sequence 9, above the recorded 5, so that age is not the
    // reason for the refusal; the case with 4 is there to be too old. The lists with a bad Head
    // are signed with the trusted key, which shows that a valid signature does not excuse a
    // missing Expires, a second Head or a negative Sequence.
    const Case cases[] = {
        {headLine(9) + files, "the patch list client.lst is not signed."},
        {other.sign("client.lst", headLine(9) + files),
         "is signed with a key this installation does not trust (" + other.id() + ")"},
        {flipped, "does not match its signature: it was changed, or it is another list."},
        {key.sign("patcher.lst", headLine(9) + files), "does not match its signature"},
        {good + "<File Name=b Path=. Size=1>\n", "holds data after its signature."},
        {key.sign("client.lst", headLine(4) + files),
         "an older patch list than the one already installed (client.lst 4, installed 5)."},
        {key.sign("client.lst", headLine(9, -0.01) + files),
         "the patch list has expired; the server may be out of date (client.lst expired "},
        {key.sign("client.lst", "<Head Sequence=9>\n" + files),
         "gives no single Head with its Sequence and Expires"},
        {key.sign("client.lst", headLine(9) + headLine(10) + files), "gives no single Head"},
        {key.sign("client.lst", "<Head Sequence=-9 Expires=2999-01-01T00:00:00Z>\n" + files),
         "gives no single Head"},
    };
    for (const Case& c : cases) {
        std::string text = verdict(c.text, keys);
        // The expected messages are fragments, since the full text also carries the advice and,
        // for an expired list, a date.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(ListVerifier::advice), std::string::npos) << text;
        // As the state must stay the same, each case meets the same recorded sequence 5, whatever
        // ran before it.
        EXPECT_EQ(state(), before);
    }
}

TEST_F(ListVerifierTest, UnreadableSettingsAndStateAreRefused)
{
    std::string list = key.sign("client.lst", headLine(1) + files);
    // One unreadable entry refuses the whole setting, even though the key before it is good and
    // signed this list.
    EXPECT_EQ(verdict(list, key.text() + " notakey"),
              "the PATCHLIST_KEYS setting of the configuration holds \"notakey\", which is not a key. Please "
              "contact the vendor.");
    // The list and key are good here, so the damaged state is the sole cause. Treating it as empty
    // would forget the recorded sequence and let an older list in.
    testsupport::writeFile(dir / "patchlist.state", "garbage\n");
    EXPECT_NE(verdict(list, key.text()).find("patchlist.state, cannot be read"), std::string::npos);
    // The damaged file is not replaced by a fresh one.
    EXPECT_EQ(state(), "garbage\n");
}

// A key that leaked signed a list far ahead; the vendor retires it. A record
// made under a key the configuration no longer names stops binding, so the
// next valid list under a trusted key is taken whatever its sequence and
// recorded with its key, which binds again. A record under a key still
// trusted binds as before, and the retired key's lists are refused.
TEST_F(ListVerifierTest, ARecordUnderARetiredKeyNoLongerBinds)
{
    SigningKey next;
    const std::string huge = "9999999999999999999";
    ASSERT_EQ(verdict(key.sign("client.lst", headLine(std::stoull(huge)) + files), key.text()), "");
    ASSERT_NE(state().find(huge + " client.lst\n"), std::string::npos) << state();
    struct Case {
        const char* what;
        SigningKey* signer;
        unsigned long long sequence;
        std::string keys;
        std::string refusal; // "" when accepted
    };
    const Case cases[] = {
        // Both keys trusted: the record under the old one still binds.
        {"the old key still trusted", &next, 3, key.text() + " " + next.text(),
         "an older patch list than the one already installed (client.lst 3, installed " + huge + ")."},
        {"the retired key's own list", &key, std::stoull(huge), next.text(),
         "is signed with a key this installation does not trust (" + key.id() + ")."},
        {"a key nobody trusts", &other, 3, next.text(),
         "is signed with a key this installation does not trust (" + other.id() + ")."},
        {"expired, under the new key", &next, 3, next.text(), "the patch list has expired"},
        // The old key retired: the new key's list is taken at a lower sequence.
        {"the old key retired", &next, 3, next.text(), ""},
        // Recorded under the new key, the record binds again.
        {"a replay under the new key", &next, 2, next.text(),
         "an older patch list than the one already installed (client.lst 2, installed 3)."},
        {"the same list again", &next, 3, next.text(), ""},
        {"a newer one", &next, 4, next.text(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = state();
        const double days = std::string(c.what).find("expired") != std::string::npos ? -1 : 30;
        const std::string text =
            verdict(c.signer->sign("client.lst", headLine(c.sequence, days) + files), c.keys);
        if (c.refusal.empty()) {
            EXPECT_EQ(text, "");
            EXPECT_NE(state().find("\n" + std::to_string(c.sequence) + " client.lst\n"), std::string::npos)
                << state();
        } else {
            EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
            EXPECT_EQ(state(), before);
        }
    }
}

// A record written before records named their key binds whatever the keys
// are, until a list replaces it: nobody knows which key reached it.
TEST_F(ListVerifierTest, ARecordThatNamesNoKeyBindsUntilAListReplacesIt)
{
    SigningKey next;
    testsupport::writeFile(dir / "patchlist.state",
                           "# the highest sequence of each signed patch list accepted here\n9 client.lst\n"
                           "4 patcher.lst\n");
    EXPECT_NE(verdict(next.sign("client.lst", headLine(8) + files), next.text())
                  .find("an older patch list than the one already installed (client.lst 8, installed 9)."),
              std::string::npos);
    // The same sequence under a trusted key replaces it: from then on the
    // record is that key's.
    EXPECT_EQ(verdict(key.sign("client.lst", headLine(9) + files), key.text() + " " + next.text()), "");
    EXPECT_EQ(verdict(next.sign("client.lst", headLine(8) + files), next.text()), "");
    EXPECT_NE(state().find("\n8 client.lst\n"), std::string::npos) << state();
    // The other list's record is kept as it was, still naming no key.
    EXPECT_NE(verdict(next.sign("patcher.lst", headLine(3) + files), next.text(), "patcher.lst")
                  .find("(patcher.lst 3, installed 4)."),
              std::string::npos);
}

TEST(ListVerifierContentTest, ContentMustMatchHashAndSize)
{
    std::string content = "abc";
    FileEntry entry;
    entry.setAttribute("Name", "a.bin");
    entry.setAttribute("Path", "data");
    entry.setAttribute("Size", "3");
    // Without a SHA256 attribute there is no hash to expect, and Size alone does not do instead.
    EXPECT_THROW(ListVerifier::expectedHash(entry), TrustException);
    entry.setAttribute("SHA256", Sha256::hex(Sha256::of(content)));
    EXPECT_NO_THROW(ListVerifier::checkContent(entry, Sha256::of(content), 3));
    // "abd" has the right length and the wrong hash; the next check has the right hash and the
    // wrong size. Either mismatch is enough to refuse.
    EXPECT_THROW(ListVerifier::checkContent(entry, Sha256::of("abd"), 3), TrustException);
    EXPECT_THROW(ListVerifier::checkContent(entry, Sha256::of(content), 4), TrustException);
    try {
        ListVerifier::checkContent(entry, Sha256::of("abd"), 3);
    } catch (const TrustException& e) {
        // The message joins Path and Name with a backslash: "data" and "a.bin" become data\a.bin.
        EXPECT_EQ(e.getErrorMessage(),
                  std::string("the file data\\a.bin from the server is not the one the signed "
                              "patch list describes; it was not installed.") +
                      ListVerifier::advice);
    }
}
