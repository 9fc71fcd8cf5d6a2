// mkpatchlist's keys and signatures: a key file made once and kept private,
// a signed list that the engine's own checks accept under its name only, the
// sequence that grows with each publish, and --verify --keys finding a bad
// signature, a changed file and an expired list.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "patchcore/HeadEntry.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustException.h"
#include "patchcore/UtcTime.h"
#include "tests/support/SignedPublisherFixture.h"
#include "tests/support/SigningKeys.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Publishes a small release with a signing key, then reads the result back three ways: as raw
// text, through PatchList, and through the verdicts of the engine and of --verify --keys.
// Publishes within one test build on each other, because the live list hands its sequence and its
// removals to the next one, so their order matters. Refusals are checked by exit status 1, a piece
// of the message, and often by files left as they were.
class PublisherSigningTest : public testsupport::SignedPublisherFixture {};

} // namespace

TEST_F(PublisherSigningTest, KeyFileIsPrivateAndNeverReplaced)
{
    struct stat st;
    ASSERT_EQ(::stat(key().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string before = readFile(key());
    auto again = mkpatchlist({"--new-key", key()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(key()), before);
    // The key file also holds the public half in the form that --keys takes, so one can be copied
    // from the other.
    EXPECT_NE(before.find("PATCHLIST_KEYS=" + keys + "\n"), std::string::npos);
}

TEST_F(PublisherSigningTest, SignedListCarriesHashesAndPassesTheEngineUnderItsNameOnly)
{
    auto result = publish({"--gzip", "--sign", key(), "--expires-days", "3"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string text = readFile(list());
    // The first and the last occurrence are at the same place, so there is no second signature
    // entry.
    EXPECT_EQ(text.rfind("<Signature Key=", std::string::npos), text.find("<Signature Key="));
    PatchList document;
    ASSERT_TRUE(document.load(list()));
    PatchListIterator cursor(document);
    int files = 0;
    while (FileEntry* entry = cursor.nextFile()) {
        std::string path;
        entry->getFullPath(path);
        // The list writes paths with backslashes (".\b.bin"), so the two entries are mapped by
        // hand to their files in the release. The bytes hashed are those of the plain file,
        // although the list was published with --gzip.
        std::string content =
            readFile(work / ("release/" + (path == ".\\b.bin" ? std::string("b.bin") : "data/a.txt")));
        EXPECT_NO_THROW(
            ListVerifier::checkContent(*entry, Sha256::of(content), static_cast<int64_t>(content.size())))
            << path;
        ++files;
        cursor.advance();
    }
    EXPECT_EQ(files, 2);
    // The expiry stands in the Head, which a walk over the File entries does not hand out, so the
    // elements are searched by type.
    for (const auto& element : document.elements())
        if (auto* head = dynamic_cast<const HeadEntry*>(element.get())) {
            int64_t expiry = 0;
            ASSERT_TRUE(head->getExpiry(expiry));
            // Three days are 259200 seconds; the 60 seconds of tolerance cover the time between
            // the publish and this check.
            EXPECT_NEAR(static_cast<double>(expiry - UtcTime::now()), 3 * 86400.0, 60.0);
        }
    EXPECT_EQ(engineVerdict(), "");
    // The same bytes under another list name are refused: the name is part of what is signed, so
    // one list cannot stand in for another.
    EXPECT_NE(engineVerdict("patcher.lst").find("does not match its signature"), std::string::npos);

    auto checked = mkpatchlist({"--verify", "--keys", keys, server(), "client.lst"});
    EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST_F(PublisherSigningTest, SequenceGrowsWithEachPublishOrIsGiven)
{
    // With no list in place the sequence starts at 1; the next publish reads 1 from the live list
    // and writes 2.
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    EXPECT_EQ(sequence(), 1u);
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    EXPECT_EQ(sequence(), 2u);
    ASSERT_EQ(publish({"--sign", key(), "--sequence", "40"}).status, 0);
    EXPECT_EQ(sequence(), 40u);
    const std::string before = readFile(list());
    // 39 is below the live 40, so the publish is refused and the list keeps its bytes. Without
    // this a client could be offered a sequence older than one already published.
    auto lower = publish({"--sign", key(), "--sequence", "39"});
    EXPECT_EQ(lower.status, 1);
    EXPECT_NE(lower.err.find("lower than the 40"), std::string::npos) << lower.err;
    EXPECT_EQ(readFile(list()), before);
    // Unsigned publishing (said so: the live list is signed) writes the list
    // as it always did, its Head carrying the sequence on.
    ASSERT_EQ(publish({"--unsigned"}).status, 0);
    EXPECT_EQ(readFile(list()).find("Signature"), std::string::npos);
    EXPECT_EQ(readFile(list()).find("SHA256"), std::string::npos);
    // The 20 characters run from "<Head" to the "<" of the next entry, so Sequence is the only
    // attribute. 41 follows the 40 above: the refused 39 used up no number.
    EXPECT_EQ(readFile(list()).substr(0, 20), "<Head Sequence=41>\n<") << readFile(list());
}

TEST_F(PublisherSigningTest, VerifyWithKeysFindsWhatIsWrong)
{
    ASSERT_EQ(publish({"--gzip", "--sign", key()}).status, 0);
    const std::string good = readFile(list());
    testsupport::SigningKey other;
    // One way to spoil a good list: damage runs after the list is restored, keysText goes to
    // --keys, and message is a part of the expected error.
    struct Case {
        const char* what;
        std::string keysText;
        std::function<void()> damage;
        std::string message;
    };
    const Case cases[] = {
        {"another key", other.text(), [] {}, "which is not one of --keys"},
        {"a changed byte", keys,
         [&] {
             std::string text = good;
             // "Size=" is five characters long, so this is the first digit of the size. Flipping
             // its lowest bit gives the neighbouring digit (4 becomes 5), so the list still reads
             // well and the signature is what catches the change.
             text[text.find("Size=") + 5] ^= 1;
             writeFile(list(), text);
         },
         "does not match its signature"},
        {"unsigned", keys, [&] { writeFile(list(), good.substr(0, good.find("<Signature"))); },
         "is not signed"},
        {"a changed file", keys,
         [&] {
             std::string content = readFile(server() + "/data/a.txt");
             // One bit changes and the length stays, so the size cannot give the file away.
             content[0] ^= 1;
             writeFile(server() + "/data/a.txt", content);
             ::unlink((server() + "/data\\a.txt").c_str());
             // The backslash name gets the same changed bytes in a file of its own, so both served
             // names agree and differ from the list alike.
             writeFile(server() + "/data\\a.txt", content);
         },
         "does not match its SHA256"},
        {"not a key", "abc", [] {}, "which is not a key"},
    };
    for (const Case& c : cases) {
        // Only the list is restored here. The served file changed by one case stays changed for
        // those after it, so that case must come after any that needs an intact folder.
        writeFile(list(), good);
        c.damage();
        auto result = mkpatchlist({"--verify", "--keys", c.keysText, server(), "client.lst"});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    }
}

TEST_F(PublisherSigningTest, VerifyFindsAnExpiredList)
{
    // A list signed by hand with an expiry in the past, as one left on a
    // server that nobody republished.
    testsupport::SigningKey signer;
    writeFile(list(), signer.sign("client.lst", testsupport::headLine(3, -1)));
    // The key given is the one that signed, so the signature holds and the expiry is what remains
    // to be reported.
    auto result = mkpatchlist({"--verify", "--keys", signer.text(), server(), "client.lst"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("expired"), std::string::npos) << result.err;
}

TEST_F(PublisherSigningTest, SigningRefusesABadKeyFileBeforePublishing)
{
    // The PATCHLIST_KEYS line is the fixture's own, so the refusal has to come from the private
    // value.
    writeFile(work / "bad.key", "PRIVATE_KEY=AAAA\nPATCHLIST_KEYS=" + keys + "\n");
    ::chmod((work / "bad.key").c_str(), 0600); // private, as a key file must be
    auto result = publish({"--sign", work / "bad.key"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a key file written by mkpatchlist --new-key"), std::string::npos)
        << result.err;
    // Neither the list nor a release file is there: the key is read before anything is put into
    // the server folder.
    EXPECT_FALSE(testsupport::exists(list()));
    EXPECT_FALSE(testsupport::exists(server() + "/b.bin"));
}

// A file that leaves a signed release is named in a "Remove" entry, signed
// with the rest after the files, and carried in the next lists (a client may
// skip releases) until the file comes back or keptReleases sequences passed.
TEST_F(PublisherSigningTest, FileThatLeavesASignedReleaseIsNamedForRemoval)
{
    writeFile(work / "release/data/old.dat", "old\n");
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    EXPECT_EQ(readFile(list()).find("<Remove"), std::string::npos);

    ASSERT_EQ(::unlink((work / "release/data/old.dat").c_str()), 0);
    auto left = publish({"--sign", key()});
    ASSERT_EQ(left.status, 0) << left.err;
    EXPECT_NE(left.out.find("installations remove data\\old.dat (no longer in the release)"), std::string::npos)
        << left.out;
    // Left is the sequence of the first publish without the file: 1 still had it, 2 did not.
    const std::string removal = "<Remove Name=old.dat Path=data Left=2>\n";
    std::string text = readFile(list());
    ASSERT_NE(text.find(removal), std::string::npos) << text;
    EXPECT_GT(text.find(removal), text.rfind("<File "));
    EXPECT_LT(text.find(removal), text.find("<Signature"));
    EXPECT_EQ(engineVerdict(), "");

    // Carried as it was, until the file comes back.
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    // This is sequence 3, yet the entry still says Left=2: the number is carried over, not
    // renewed.
    EXPECT_NE(readFile(list()).find(removal), std::string::npos) << readFile(list());
    writeFile(work / "release/data/old.dat", "old again\n");
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    EXPECT_EQ(readFile(list()).find("<Remove"), std::string::npos) << readFile(list());

    // Left at 5, carried through sequence 14, dropped at 15.
    ASSERT_EQ(::unlink((work / "release/data/old.dat").c_str()), 0);
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    const std::string again = "<Remove Name=old.dat Path=data Left=5>\n";
    EXPECT_NE(readFile(list()).find(again), std::string::npos) << readFile(list());
    ASSERT_EQ(publish({"--sign", key(), "--sequence", "14"}).status, 0);
    EXPECT_NE(readFile(list()).find(again), std::string::npos) << readFile(list());
    // The entry stays while fewer than ten sequences have passed: 14 - 5 = 9 keeps it, 15 - 5 = 10
    // drops it. Jumping with --sequence spares the publishes between.
    ASSERT_EQ(publish({"--sign", key(), "--sequence", "15"}).status, 0);
    EXPECT_EQ(readFile(list()).find("<Remove"), std::string::npos) << readFile(list());
}

TEST_F(PublisherSigningTest, UnsignedPublishesNameNoRemovals)
{
    writeFile(work / "release/data/old.dat", "old\n");
    ASSERT_EQ(publish({}).status, 0);
    ASSERT_EQ(::unlink((work / "release/data/old.dat").c_str()), 0);
    // The same steps as for a signed release, but the file just drops out of the list. No
    // --unsigned is needed, since the live list was not signed either.
    ASSERT_EQ(publish({}).status, 0);
    EXPECT_EQ(readFile(list()).find("<Remove"), std::string::npos) << readFile(list());
}
