// mkpatchlist --dry-run: what a publish would add, change, remove and keep,
// what a client on the live release fetches for each file (the whole file,
// its gzip copy, the chunks the store lacks) and the totals, with the server
// folder left byte for byte as it was; --prune --dry-run lists what would go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/FolderSnapshot.h"
#include "tests/support/PublisherFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::folderSnapshot;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PublisherDryRunTest : public testsupport::PublisherFixture {
protected:
    // Release 1 published with --gzip --chunks, then release 2 in release(),
    // not published: one file added, three changed (one told whole, one as
    // its copy, one in chunks), one removed, one unchanged.
    void SetUp() override
    {
        big = testsupport::randomBytes(2 * 1024 * 1024, 11);
        writeFile(release() + "/a.txt", "hello\n");
        writeFile(release() + "/keep.txt", "the same\n");
        writeFile(release() + "/gone.txt", "going\n");
        writeFile(release() + "/data/text.txt", std::string(40000, 'x'));
        writeFile(release() + "/data/big.bin", big);
        auto first = publish({"--gzip", "--chunks"});
        ASSERT_EQ(first.status, 0) << first.err;

        writeFile(release() + "/a.txt", "hello, again\n");
        fs::remove(release() + "/gone.txt");
        writeFile(release() + "/new.txt", "new\n");
        writeFile(release() + "/data/text.txt", std::string(40000, 'y'));
        big.replace(1000000, 100, testsupport::randomBytes(100, 12));
        writeFile(release() + "/data/big.bin", big);
    }
    std::string big;
};

bool has(const std::string& text, const std::string& pattern)
{
    return std::regex_search(text, std::regex(pattern));
}

TEST_F(PublisherDryRunTest, ToldWhatAPublishWouldDoAndNothingWritten)
{
    const auto before = folderSnapshot(server());
    auto dry = publish({"--gzip", "--chunks", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::string& out = dry.out;
    EXPECT_TRUE(has(out, R"(\n  added     new\.txt \(4 bytes\): a client fetches 4 bytes, the whole file\n)")) << out;
    EXPECT_TRUE(has(out, R"(\n  changed   a\.txt \(13 bytes\): a client fetches 13 bytes, the whole file\n)")) << out;
    EXPECT_TRUE(has(out, R"(\n  changed   data/text\.txt \(39\.1 KiB\): a client fetches [0-9]+ bytes as its gzip copy\n)"))
        << out;
    // 100 bytes changed in 2 MiB: the one or two chunks around them.
    EXPECT_TRUE(has(out, R"(\n  changed   data/big\.bin \(2\.0 MiB\): a client fetches [0-9.]+ KiB in chunks \([12] of [0-9]+ chunks not in the store, and its index\)\n)"))
        << out;
    EXPECT_TRUE(has(out, R"(\n  removed   gone\.txt \(6 bytes\): the new list no longer names it\n)")) << out;
    EXPECT_NE(out.find("\n  1 added, 3 changed, 1 removed, 1 unchanged\n"), std::string::npos) << out;
    EXPECT_TRUE(has(out, R"(A client on the live release fetches [0-9.]+ KiB: 17 bytes as whole files \(2 files\); [0-9]+ bytes as gzip copies \(1 file\); [0-9.]+ KiB in chunks \(1 file, )"))
        << out;
    EXPECT_NE(out.find("Would publish 5 files (2.0 MiB)"), std::string::npos) << out;
    EXPECT_NE(out.find("Nothing was written (--dry-run)"), std::string::npos) << out;
    EXPECT_EQ(out.find("Checksumming"), std::string::npos) << out;
    EXPECT_EQ(folderSnapshot(server()), before) << "the server folder is byte for byte as it was";

    // What it told is what the publish then does: the chunks it found missing
    // are the new ones in the store, with the file's new index.
    std::smatch missing;
    ASSERT_TRUE(std::regex_search(out, missing, std::regex(R"(\(([0-9]+) of [0-9]+ chunks not in the store, and its index\))")));
    auto real = publish({"--gzip", "--chunks"});
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_NE(real.out.find(", " + std::to_string(std::stoi(missing[1]) + 1) + " new in the chunk store"),
              std::string::npos)
        << real.out;
    const std::string list = readFile(server() + "/client.lst");
    EXPECT_NE(list.find("Name=text.txt Path=data Size=40000"), std::string::npos);
    EXPECT_TRUE(has(list, "Name=text.txt [^\n]*CompressedSize=")) << list;
    EXPECT_TRUE(has(list, "Name=big.bin [^\n]*ChunkIndex=")) << list;
    auto nothing = publish({"--gzip", "--chunks", "--dry-run"});
    EXPECT_NE(nothing.out.find("0 added, 0 changed, 0 removed, 5 unchanged"), std::string::npos) << nothing.out;
    EXPECT_NE(nothing.out.find("A client on the live release fetches 0 bytes\n"), std::string::npos) << nothing.out;
}

TEST_F(PublisherDryRunTest, PruneDryRunListsWhatWouldGo)
{
    writeFile(server() + "/notes.txt", "not named by any list");
    const auto before = folderSnapshot(server());
    auto dry = publish({"--gzip", "--chunks", "--prune", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("\n  would prune notes.txt\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("--prune would remove 1 file (21 bytes) that no list in " + server() +
                           " names now, and then the 1 file the new list no longer names"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(folderSnapshot(server()), before);
    EXPECT_TRUE(fs::exists(server() + "/notes.txt"));
}

TEST_F(PublisherDryRunTest, ARefusalIsToldAndNothingWritten)
{
    const auto before = folderSnapshot(server());
    // Without --chunks over a chunked list: the refusal the publish would make.
    auto dry = publish({"--gzip", "--dry-run"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find("--no-chunks"), std::string::npos) << dry.err;
    EXPECT_NE(dry.err.find("dry run: the publish would stop here; nothing was written"), std::string::npos)
        << dry.err;
    EXPECT_EQ(folderSnapshot(server()), before);
    // Into a folder that does not exist: made by neither.
    auto fresh = publish({"--dry-run"}, work / "fresh");
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("5 added, 0 changed, 0 removed, 0 unchanged"), std::string::npos) << fresh.out;
    EXPECT_FALSE(fs::exists(work / "fresh"));
}

} // namespace
