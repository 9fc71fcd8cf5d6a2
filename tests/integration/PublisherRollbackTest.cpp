// mkpatchlist --rollback over nginx: release 1, release 2, then release 1 made
// live again under a higher sequence from what the server folder kept. An
// installation on release 2 returns to release 1's bytes and fetches only what
// differs (the server's log shows it); pruning keeps what a kept release needs
// and nothing else; --keep-releases drops the oldest; a rollback that cannot
// be whole is refused before anything goes live.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "patchcore/HeadEntry.h"
#include "patchcore/PatchList.h"
#include "tests/integration/EngineFixture.h"
#include "tests/support/ChunkedRelease.h"
#include "tests/support/ToolRunner.h"

namespace fs = std::filesystem;
using testsupport::NginxServer;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The macro must be a string literal naming the folder the built binaries are in; the whole path
// also serves as the program's first argument in run().
const std::string tool = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";

} // namespace

// Two sides share this fixture: work2 holds the publisher's key and release folder, while
// serverDir() is what gets published and nginx serves. The installation being updated lives in the
// inherited work folder. Members are public because the damage functions in RefusalCase are plain
// lambdas that reach the paths through a reference to the fixture.
class PublisherRollbackTest : public EngineFixture {
public:
    void SetUp() override
    {
        EngineFixture::SetUp();
        auto made = run({"--new-key", key()});
        ASSERT_EQ(made.status, 0) << made.err;
        // The public keys are taken from the tool's own output: 15 is the length of
        // "PATCHLIST_KEYS=", and the value runs to the end of that line. Without a newline the
        // count is still huge and substr stops at the end of the text.
        auto at = made.out.find("PATCHLIST_KEYS=");
        ASSERT_NE(at, std::string::npos) << made.out;
        keys = made.out.substr(at + 15, made.out.find('\n', at) - at - 15);
    }

    std::string key() { return work2 / "signing.key"; }
    std::string serverDir() { return server / "patch"; }
    // Kept releases sit in a folder named after the list, with one numbered folder each below it,
    // such as keptDir() + "/1".
    std::string keptDir() { return serverDir() + "/.mkpatchlist.releases/list.txt"; }

    toolrunner::Result run(std::vector<std::string> args)
    {
        args.insert(args.begin(), tool);
        return toolrunner::run(args, work2.path());
    }
    // Publishes the files (name below the release -> content), signed, with
    // copies and chunks, and the options given.
    void release(const std::map<std::string, std::string>& files, std::vector<std::string> options = {})
    {
        // Starting from an empty folder is what lets a release lack a file the one before it had,
        // as the pruning test needs for gone.txt.
        fs::remove_all(work2 / "release");
        for (const auto& [name, content] : files)
            writeFile(work2 / ("release/" + name), content);
        options.insert(options.begin(), {"--sign", key(), "--gzip", "--chunks"});
        // The folders and list name go last, after the caller's options. The ASSERT below leaves
        // only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        options.insert(options.end(), {work2 / "release", serverDir(), "list.txt"});
        auto result = run(options);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    toolrunner::Result rollback(const std::string& number, std::vector<std::string> options = {})
    {
        // No release folder is passed, so the bytes can't come from work2. It always signs; a
        // rollback without --sign has to go through run() directly.
        options.insert(options.begin(), {"--rollback", number, "--sign", key()});
        options.insert(options.end(), {serverDir(), "list.txt"});
        return run(options);
    }
    uint64_t sequence()
    {
        // Reads the live list on each call, so the result changes with every publish or rollback.
        // A list without a head entry gives 0, which no test here expects.
        PatchList document;
        EXPECT_TRUE(document.load(serverDir() + "/list.txt"));
        for (const auto& element : document.elements())
            if (auto* head = dynamic_cast<const HeadEntry*>(element.get())) {
                uint64_t value = 0;
                head->getSequence(value);
                return value;
            }
        return 0;
    }
    void serve()
    {
        // nginx serves the parent of serverDir(), so the list is found under /patch. The keys read
        // in SetUp go into the client's configuration, and the server folder has to be published
        // before update() runs.
        nginx = std::make_unique<NginxServer>(server.path());
        configure(nginx->server(), "", {{"PATCHLIST_KEYS", keys}});
        installClientScript();
    }
    void update()
    {
        fs::remove(work / "started.txt");
        {
            // The inner block destroys this handle before releaseEngineForTesting() is called, so
            // the release doesn't happen while the test still holds the engine.
            auto engine = client();
            engine->run();
            EXPECT_EQ(engine->outcome(), RunOutcome::succeeded) << testing::PrintToString(messages());
        }
        // The next run is a start of its own.
        Patcher::releaseEngineForTesting();
    }
    // What the engine asked for from the log's line first on: the chunk-store
    // blobs (hex) and, apart, the other request lines.
    void requested(size_t first, std::set<std::string>& blobs, std::vector<std::string>& others)
    {
        auto log = nginx->accessLogOf(first + 1);
        for (size_t i = first; i < log.size(); ++i) {
            // The backslash in a blob's name may be logged percent-encoded or as it is, so both
            // spellings are tried.
            size_t at = log[i].find("chunks%5C");
            if (at == std::string::npos)
                at = log[i].find("chunks\\");
            // A blob's name is the 64 hex digits right before the space that ends the URL. In "GET
            // /patch/chunks%5Cab%5Cab12... HTTP/1.1" that space is the one before HTTP, so
            // stepping back 64 characters gives "ab12...". The set hides repeated requests for a
            // blob, while others keeps order and repeats.
            if (at != std::string::npos)
                blobs.insert(log[i].substr(log[i].find(' ', at) - 64, 64));
            else
                others.push_back(log[i]);
        }
    }
    std::string indexOf(const std::string& name)
    {
        std::string list = readFile(serverDir() + "/list.txt");
        // Takes the first index hash after the file's entry begins; 17 is the length of
        // "ChunkIndexSHA256=". The name is given without its folder, and must be one the live list
        // has an index for. Since only the live list is read, a hash needed later must be fetched
        // before the next publish.
        size_t at = list.find("ChunkIndexSHA256=", list.find("Name=" + name));
        return list.substr(at + 17, 64);
    }
    bool chunkStored(const std::string& hex)
    {
        // Blobs are spread over folders named by their first two digits: "ab12..." is
        // chunks/ab/ab12.... Chunk indexes are stored the same way, so this answers for them too.
        return fs::exists(serverDir() + "/chunks/" + hex.substr(0, 2) + "/" + hex);
    }

    testsupport::TempDir work2;
    std::unique_ptr<NginxServer> nginx;
    std::string keys;
};

TEST_F(PublisherRollbackTest, AnInstallationOnRelease2ReturnsToRelease1FetchingOnlyWhatDiffers)
{
    const std::string main1 = chunked::archive(1);
    const std::string main2 = chunked::nextRelease(main1, 2);
    const std::string same = chunked::archive(7).substr(0, 200000);
    const std::map<std::string, std::string> release1 = {
        {"data/main.dat", main1}, {"data/same.bin", same}, {"notes.txt", "release one\n"}};
    ASSERT_NO_FATAL_FAILURE(release(release1));
    ASSERT_NO_FATAL_FAILURE(
        release({{"data/main.dat", main2}, {"data/same.bin", same}, {"notes.txt", "release two, longer\n"}}));
    ASSERT_EQ(sequence(), 2u);
    serve();
    update();
    ASSERT_EQ(readFile(work / "data/main.dat"), main2);
    // Marks the end of the first update's requests, so that requested() counts only what the
    // return to release 1 costs.
    const size_t before = nginx->accessLog().size();

    auto rolled = rollback("1");
    ASSERT_EQ(rolled.status, 0) << rolled.out << rolled.err;
    EXPECT_NE(rolled.out.find("Made release 1 live again"), std::string::npos) << rolled.out;
    // The two publishes took 1 and 2, so the rollback is 3: the installation that accepted 2 sees
    // a newer list, although the files are older.
    EXPECT_EQ(sequence(), 3u);
    auto verified = run({"--verify", "--keys", keys, serverDir(), "list.txt"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

    update();
    for (const auto& [name, content] : release1)
        EXPECT_EQ(readFile(work / name), content) << name;
    std::set<std::string> blobs;
    std::vector<std::string> others;
    requested(before, blobs, others);
    // The list, the changed small file (its copy or itself), and of main.dat
    // its index and the chunks release 2 lacks; never same.bin.
    std::set<std::string> expected = chunked::without(chunked::chunksOf(main1), chunked::chunksOf(main2));
    expected.insert(indexOf("main.dat"));
    EXPECT_EQ(blobs, expected);
    // The exact count matters: fetching same.bin, or main.dat whole instead of by chunks, would
    // show up as a third line.
    ASSERT_EQ(others.size(), 2u) << testing::PrintToString(others);
    EXPECT_NE(others[0].find("list.txt"), std::string::npos) << others[0];
    EXPECT_NE(others[1].find("notes.txt"), std::string::npos) << others[1];
}

TEST_F(PublisherRollbackTest, PruningKeepsWhatKeptReleasesNeedAndKeepReleasesDropsTheOldest)
{
    const std::string main1 = chunked::archive(1);
    const std::string main2 = chunked::nextRelease(main1, 2);
    const std::string main3 = chunked::archive(3);
    ASSERT_NO_FATAL_FAILURE(release({{"data/main.dat", main1}, {"gone.txt", "only in release one\n"}}));
    // Must be read now: after the next publish the live list names release 2's index instead.
    const std::string index1 = indexOf("main.dat");
    ASSERT_NO_FATAL_FAILURE(release({{"data/main.dat", main2}}, {"--prune"}));
    // Release 1 is kept: its chunks stay, its file's live name goes.
    const std::set<std::string> only1 = chunked::without(chunked::chunksOf(main1), chunked::chunksOf(main2));
    // With nothing unique to release 1, the loops over these chunks would pass without checking
    // anything.
    ASSERT_FALSE(only1.empty());
    for (const std::string& hex : only1)
        EXPECT_TRUE(chunkStored(hex)) << hex;
    EXPECT_TRUE(chunkStored(index1));
    EXPECT_FALSE(fs::exists(serverDir() + "/gone.txt"));
    EXPECT_TRUE(fs::exists(keptDir() + "/1/list"));

    // The kept folder is never what is left over.
    auto third = run({"--sign", key(), "--gzip", "--chunks", work2 / "release", serverDir(), "list.txt"});
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out.find("Left over"), std::string::npos) << third.out;

    // Release 1 made live again from what was kept, after its live names went.
    auto rolled = rollback("1", {"--prune"});
    ASSERT_EQ(rolled.status, 0) << rolled.out << rolled.err;
    EXPECT_EQ(readFile(serverDir() + "/gone.txt"), "only in release one\n");
    EXPECT_EQ(readFile(serverDir() + "/data/main.dat"), main1);
    auto verified = run({"--verify", "--keys", keys, serverDir(), "list.txt"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

    // Keeping one: releases 1 to 4 go, and with them what only they needed.
    ASSERT_NO_FATAL_FAILURE(release({{"data/main.dat", main3}}, {"--keep-releases", "1", "--prune"}));
    // Counts the publishes so far: two releases, the repeat as 3, the rollback as 4, and this one
    // as 5.
    EXPECT_EQ(sequence(), 5u);
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(keptDir()))
        kept.push_back(entry.path().filename());
    EXPECT_EQ(kept, std::vector<std::string>{"5"});
    // A chunk that release 5 happens to share with release 1 must survive the pruning, so such
    // chunks are left out of the check.
    for (const std::string& hex : chunked::without(only1, chunked::chunksOf(main3)))
        EXPECT_FALSE(chunkStored(hex)) << hex;
    EXPECT_FALSE(chunkStored(index1));
    EXPECT_FALSE(fs::exists(serverDir() + "/gone.txt"));
    auto refused = rollback("1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no release 1 is kept"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(kept: 5)"), std::string::npos) << refused.err;
}

struct RefusalCase {
    const char* name;
    // May be nullptr, which makes an empty function that the test skips; the refusal then comes
    // from the arguments alone.
    std::function<void(PublisherRollbackTest&)> damage; // done to the server folder first
    // "KEY" stands for the key's path, which isn't known when the cases are built, before any
    // fixture and its temporary folder exist.
    std::vector<std::string> args;                      // the rollback's, SERVER_DIR and LIST_NAME added
    const char* says;
};

class RollbackRefusalTest : public PublisherRollbackTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RollbackRefusalTest, IsRefusedBeforeAnythingGoesLive)
{
    const RefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(release({{"data/main.dat", chunked::archive(1)}, {"a.txt", "one\n"}}));
    ASSERT_NO_FATAL_FAILURE(release({{"data/main.dat", chunked::archive(2)}, {"a.txt", "two\n"}}));
    if (c.damage)
        c.damage(*this);
    // Read after the damage, so the comparison below shows what the rollback itself did to the
    // list.
    const std::string live = readFile(serverDir() + "/list.txt");
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "KEY" ? key() : arg);
    args.insert(args.end(), {serverDir(), "list.txt"});
    auto refused = run(args);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(serverDir() + "/list.txt"), live);
    EXPECT_EQ(readFile(serverDir() + "/a.txt"), "two\n");
}

// Each case's name becomes part of the test's name, so gtest needs it to be unique and free of
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollbackRefusalTest,
    ::testing::Values(
        RefusalCase{"NoSuchRelease", nullptr, {"--rollback", "7", "--sign", "KEY"}, "no release 7 is kept"},
        RefusalCase{"MissingLink",
                    [](PublisherRollbackTest& t) { fs::remove(t.keptDir() + "/1/.n1-"); },
                    {"--rollback", "1", "--sign", "KEY"},
                    "the kept release 1 is damaged"},
        RefusalCase{"MissingChunk",
                    [](PublisherRollbackTest& t) {
                        // Removes just the chunks release 2 doesn't use, so the live release stays
                        // whole and only the kept one is hurt. This relies on archive() giving the
                        // same bytes for the same number.
                        for (const std::string& hex : chunked::without(chunked::chunksOf(chunked::archive(1)),
                                                                       chunked::chunksOf(chunked::archive(2))))
                            fs::remove(t.serverDir() + "/chunks/" + hex.substr(0, 2) + "/" + hex);
                    },
                    {"--rollback", "1", "--sign", "KEY"},
                    "does not pass the check"},
        RefusalCase{"SignedWithoutSign", nullptr, {"--rollback", "1"}, "roll it back with --sign"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(PublisherRollbackTest, AnUnsignedReleaseRollsBackUnsignedAndOnlySo)
{
    auto unsignedRelease = [&](const std::string& text) {
        fs::remove_all(work2 / "release");
        writeFile(work2 / "release/a.txt", text);
        auto published = run({"--gzip", work2 / "release", serverDir(), "list.txt"});
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can't be used in a function that
        // returns a value.
        EXPECT_EQ(published.status, 0) << published.err;
        return published.out;
    };
    EXPECT_NE(unsignedRelease(std::string(3000, '1')).find("Kept as release 1"), std::string::npos);
    EXPECT_NE(unsignedRelease(std::string(3000, '2')).find("Kept as release 2"), std::string::npos);
    const std::string live = readFile(serverDir() + "/list.txt");

    // The helper always adds --sign, which is the very thing refused here; the accepted rollback
    // below leaves it out.
    auto refused = rollback("1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("was published unsigned"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(serverDir() + "/list.txt"), live);

    auto rolled = run({"--rollback", "1", serverDir(), "list.txt"});
    ASSERT_EQ(rolled.status, 0) << rolled.err;
    // Unsigned releases are numbered too, so the rollback is kept as a release of its own after 1
    // and 2.
    EXPECT_NE(rolled.out.find("Kept as release 3"), std::string::npos) << rolled.out;
    EXPECT_EQ(readFile(serverDir() + "/a.txt"), std::string(3000, '1'));
    EXPECT_TRUE(fs::exists(serverDir() + "/a.txt.gz")) << "the kept copy is offered again";
    EXPECT_EQ(run({"--verify", serverDir(), "list.txt"}).status, 0);
}
