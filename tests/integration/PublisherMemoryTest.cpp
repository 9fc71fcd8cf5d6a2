// The server folder remembers how it is published: a publish that would drop
// what the live list has (its signature, chunks, gzip copies, the expiry
// length) is refused and changes nothing, unless the option that drops it is
// given; --sequence and --expires-days need --sign; the sequence goes on
// across unsigned publishes.
#include <gtest/gtest.h>

#include <filesystem>

#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/SignedPublisherFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::folderSnapshot;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PublisherMemoryTest : public testsupport::SignedPublisherFixture {
protected:
    void SetUp() override
    {
        SignedPublisherFixture::SetUp();
        // Big enough to be chunked.
        writeFile(work / "release/data/big.bin", testsupport::randomBytes(1536 * 1024, 7));
    }
    // "KEY" in args stands for key().
    std::vector<std::string> withKey(std::vector<std::string> args) const
    {
        for (std::string& arg : args)
            if (arg == "KEY")
                arg = key();
        return args;
    }
};

struct Remembered {
    const char* fact;
    std::vector<std::string> first;    // publishes the fact
    std::vector<std::string> dropping; // the same without it: refused
    std::vector<const char*> named;    // what the refusal names
    std::vector<std::string> explicitly; // drops it deliberately: published
    const char* gone;                  // in the list before, not after the explicit publish
};

TEST_F(PublisherMemoryTest, DroppingWhatTheLiveListHasIsRefusedUnlessSaid)
{
    const Remembered cases[] = {
        {"signature", {"--sign", "KEY"}, {}, {"is signed", "--sign KEYFILE", "--unsigned"}, {"--unsigned"},
         "<Signature"},
        {"chunks", {"--chunks"}, {}, {"offers chunks", "--chunks", "--no-chunks"}, {"--no-chunks"}, "ChunkIndex="},
        {"gzip copies", {"--gzip"}, {}, {"offers compressed copies", "--gzip", "--no-gzip"}, {"--no-gzip"},
         "CompressedSize="},
        {"expiry length", {"--sign", "KEY", "--expires-days", "14"}, {"--sign", "KEY"},
         {"published with --expires-days 14", "Give --expires-days 14 to keep it", "--expires-days 30"},
         {"--sign", "KEY", "--expires-days", "30"}, "ExpiresDays=14"},
        // All at once: each named.
        {"everything", {"--sign", "KEY", "--gzip", "--chunks"}, {},
         {"--unsigned", "--no-chunks", "--no-gzip"}, {"--unsigned", "--no-chunks", "--no-gzip"}, "<Signature"},
    };
    for (const Remembered& c : cases) {
        SCOPED_TRACE(c.fact);
        fs::remove_all(server());
        auto first = publish(withKey(c.first));
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_NE(readFile(list()).find(c.gone), std::string::npos) << readFile(list());
        const auto before = folderSnapshot(server());

        auto refused = publish(withKey(c.dropping));
        EXPECT_EQ(refused.status, 1) << refused.out;
        for (const char* text : c.named)
            EXPECT_NE(refused.err.find(text), std::string::npos) << text << "\n" << refused.err;
        EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
        EXPECT_EQ(folderSnapshot(server()), before) << "a refusal changes nothing";

        auto said = publish(withKey(c.explicitly));
        ASSERT_EQ(said.status, 0) << said.err;
        EXPECT_EQ(readFile(list()).find(c.gone), std::string::npos) << readFile(list());
        EXPECT_EQ(verify().status, 0);
    }
}

TEST_F(PublisherMemoryTest, KeepingWhatTheLiveListHasNeedsNoOption)
{
    ASSERT_EQ(publish({"--sign", key(), "--gzip", "--chunks", "--expires-days", "14"}).status, 0);
    // The dry run decides as the publish does, the sequence too.
    const auto before = folderSnapshot(server());
    auto refused = publish({"--sign", key(), "--gzip", "--chunks", "--dry-run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Give --expires-days 14 to keep it"), std::string::npos) << refused.err;
    auto dry = publish({"--sign", key(), "--gzip", "--chunks", "--expires-days", "14", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("signed with sequence 2, expiring 14 days after the publish"), std::string::npos)
        << dry.out;
    EXPECT_EQ(folderSnapshot(server()), before);
    auto again = publish({"--sign", key(), "--gzip", "--chunks", "--expires-days", "14"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(readFile(list()).find("ExpiresDays=14"), std::string::npos);
    EXPECT_EQ(engineVerdict(), "");
}

TEST_F(PublisherMemoryTest, SequenceOrExpiryWithoutSignIsAnError)
{
    const std::vector<std::string> cases[] = {{"--sequence", "5"}, {"--expires-days", "14"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        fs::remove_all(server());
        auto result = publish(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(args[0] + " goes with --sign"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(server())) << "nothing is made";
    }
    // The case: over a signed list, nothing changes.
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    const auto before = folderSnapshot(server());
    EXPECT_EQ(publish({"--sequence", "5"}).status, 1);
    EXPECT_EQ(folderSnapshot(server()), before);
}

TEST_F(PublisherMemoryTest, SequenceGoesOnAcrossAnUnsignedPublish)
{
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    EXPECT_EQ(sequence(), 2u);
    EXPECT_EQ(engineVerdict(), "");

    ASSERT_EQ(publish({"--unsigned"}).status, 0);
    EXPECT_EQ(readFile(list()).rfind("<Head Sequence=3>\n", 0), 0u) << readFile(list());
    // An old client, or one without keys, reads it as before: every file.
    PatchList unsignedList;
    ASSERT_TRUE(unsignedList.load(list()));
    size_t named = 0;
    for (PatchListIterator cursor(unsignedList); cursor.nextFile(); cursor.advance())
        ++named;
    EXPECT_EQ(named, 3u);
    ASSERT_EQ(publish({"--unsigned"}).status, 0);
    EXPECT_EQ(readFile(list()).rfind("<Head Sequence=4>\n", 0), 0u) << readFile(list());

    // An unsigned list vouches for nothing: the signed publish after it is
    // told the number it gives and asked for --sequence.
    const auto before = folderSnapshot(server());
    auto untrusted = publish({"--sign", key()});
    EXPECT_EQ(untrusted.status, 1);
    EXPECT_NE(untrusted.err.find("is not signed"), std::string::npos) << untrusted.err;
    EXPECT_NE(untrusted.err.find("(it gives 4)"), std::string::npos) << untrusted.err;
    EXPECT_NE(untrusted.err.find("--sequence N"), std::string::npos) << untrusted.err;
    EXPECT_EQ(folderSnapshot(server()), before);

    ASSERT_EQ(publish({"--sign", key(), "--sequence", "5"}).status, 0);
    EXPECT_EQ(sequence(), 5u);
    // The installation that took 2 takes 5: no rollback refusal.
    EXPECT_EQ(engineVerdict(), "");
    ASSERT_EQ(publish({"--sign", key()}).status, 0);
    EXPECT_EQ(sequence(), 6u);
}

TEST_F(PublisherMemoryTest, ContradictingOptionsAreAnError)
{
    const std::vector<std::string> cases[] = {
        {"--sign", key(), "--unsigned"}, {"--chunks", "--no-chunks"}, {"--gzip", "--no-gzip"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        auto result = publish(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("contradict each other"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(server()));
    }
}

} // namespace
