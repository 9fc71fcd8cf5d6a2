// Patch against a server published with --chunks, through nginx: only the
// chunks the old file lacks are asked for (the server's log shows which),
// whatever version is installed; every failure of the chunk path (a missing
// or changed chunk, a changed index) ends in the whole file, never a wrong
// one; and an engine that does not fetch chunks still gets whole files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "patchcore/ChunkIndex.h"
#include "patchcore/src/sources/ChunkAssembler.h"
#include "tests/integration/EngineFixture.h"
#include "tests/support/ChunkedRelease.h"
#include "tests/support/ToolRunner.h"

namespace fs = std::filesystem;
using testsupport::NginxServer;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Publishes small releases with the mkpatchlist tool, serves them through nginx, runs an engine on
// an installation folder and judges the run from outside: by the bytes installed, by what the
// listener heard and by the requests in the server's log. The order within a test matters:
// release() fills the server folder, then files there may be damaged, then serve() starts nginx
// and writes the configuration, and after that an engine is created and run. indexOf() and the
// blob paths need a published release, and requested() needs the running server. Expected requests
// are computed from the file contents with the same chunk helpers throughout, then compared with
// the log as sets and as counts.
const std::string tool = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";

using chunked::archive;
using chunked::chunksOf;
using chunked::CutChunk;
using chunked::cutsOf;
using chunked::nextRelease;
using chunked::without;

} // namespace

// The members are public because the failure tables further down hold plain functions that take a
// ChunkedUpdateTest& and call its path helpers from outside the class.
class ChunkedUpdateTest : public EngineFixture {
public:
    std::string serverDir() { return server / "patch"; }

    // Publishes the files (name below the release -> content) as the list.
    void release(const std::map<std::string, std::string>& files)
    {
        // The staging folder is emptied so that a file left out of this release is not published
        // again from the last one, as data/old.pak in the rename test. The server folder is not
        // emptied, so successive calls publish over one another there.
        fs::remove_all(work2 / "release");
        for (const auto& [name, content] : files)
            writeFile(work2 / ("release/" + name), content);
        auto result = toolrunner::run({tool, "--chunks", "--gzip", work2 / "release", serverDir(), "list.txt"},
                                      work2.path());
        // A failed ASSERT leaves this helper only; the calling test goes on and will fail again at
        // its own checks.
        ASSERT_EQ(result.status, 0) << result.err;
    }
    // keys are extra configuration entries for the run, such as PARALLEL_DOWNLOADS.
    void serve(std::map<std::string, std::string> keys = {})
    {
        // nginx has to exist first, since the configuration takes the server's address from it.
        nginx = std::make_unique<NginxServer>(server.path());
        configure(nginx->server(), "", std::move(keys));
        installClientScript();
    }
    // The chunk-store blobs (hex) the engine asked for, and the other names,
    // from the log's line first on (each line starts with its connection).
    void requested(std::multiset<std::string>& blobs, std::vector<std::string>& files, size_t first = 0,
                   std::map<std::string, int>* perConnection = nullptr)
    {
        // The argument is a number of lines, not an index: to judge lines from first on, the log
        // must hold at least first + 1 of them.
        auto log = nginx->accessLogOf(first + 1);
        for (size_t i = first; i < log.size(); ++i) {
            const std::string& line = log[i];
            // Remote names are written with backslashes, which a request may carry percent-encoded
            // as %5C or as they are, so both spellings are looked for.
            size_t at = line.find("chunks%5C");
            if (at == std::string::npos)
                at = line.find("chunks\\");
            if (at != std::string::npos) {
                size_t end = line.find(' ', at);
                std::string name = line.substr(at, end - at);
                // Counting 64 characters back from the end gives the blob's SHA-256 in hex
                // whichever way the separators before it are spelled.
                blobs.insert(name.substr(name.size() - 64));
                // The log line's first word identifies its connection, so this counts the blobs
                // each connection carried.
                if (perConnection)
                    ++(*perConnection)[line.substr(0, line.find(' '))];
            } else {
                // The request for the list lands here too, so callers search these lines for a
                // file's name and do not expect them to be empty.
                files.push_back(line);
            }
        }
    }
    // Reads the published list for the hash of a file's chunk index, which is also the index's
    // name in the chunk store.
    std::string indexOf(const std::string& remoteName)
    {
        std::string list = readFile(serverDir() + "/list.txt");
        // Only the last part of the name is matched: data\main.dat is looked up as Name=main.dat,
        // and a name without a backslash is used whole. Where two folders hold a file of the same
        // name, the first entry is the one found.
        size_t entry = list.find("Name=" + remoteName.substr(remoteName.rfind('\\') + 1));
        // The search starts at the entry, so an index hash belonging to an earlier file is not
        // picked up.
        size_t at = list.find("ChunkIndexSHA256=", entry);
        // "ChunkIndexSHA256=" is 17 characters long and a SHA-256 is 64 hex digits.
        return list.substr(at + 17, 64);
    }
    // Blobs lie in subfolders named by their first two digits: a hash starting ab12 is at
    // chunks/ab/ab12...
    std::string blobPath(const std::string& hex) { return serverDir() + "/chunks/" + hex.substr(0, 2) + "/" + hex; }
    // The same blob under the name a request with backslashes asks for. On this file system a
    // backslash is an ordinary character, so this is one file directly in the server folder and
    // not a path through subfolders. A test that damages a blob has to deal with this name as well
    // as with blobPath().
    std::string flatBlobPath(const std::string& hex)
    {
        return serverDir() + "/chunks\\" + hex.substr(0, 2) + "\\" + hex;
    }
    bool saidStatus(const std::string& part) const { return saidStatusTo(listener, part); }
    // Static and given its listener, so that tests which bring a listener of their own can use it
    // too. rfind(..., 0) == 0 matches at the line's start only, so "status " further inside a line
    // does not count.
    static bool saidStatusTo(const RecordingListener& heard, const std::string& part)
    {
        for (const std::string& line : heard.log())
            if (line.rfind("status ", 0) == 0 && line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Holds the release being staged and serves the tool's runs, apart from work, which is the
    // installation under test.
    testsupport::TempDir work2;
    // Null until serve() is called; requested() reads the log through it.
    std::unique_ptr<NginxServer> nginx;
};

struct InstalledCase {
    const char* name;
    int installed; // the release installed: 0 none, else 1 or 2 (of three)
};

// WithParamInterface adds GetParam() to a fixture that is already a gtest Test; TestWithParam
// would bring in a second Test base.
class InstalledVersionTest : public ChunkedUpdateTest, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(InstalledVersionTest, OnlyTheChunksTheInstalledVersionLacksAreFetched)
{
    const std::string v1 = archive(1);
    const std::string v2 = nextRelease(v1, 2);
    const std::string v3 = nextRelease(v2, 3);
    // Indexed by InstalledCase::installed. Slot 0 is empty, standing for no local copy, so nothing
    // is taken off the expected chunks in that case.
    const std::string versions[] = {"", v1, v2, v3};
    const InstalledCase& c = GetParam();
    {
        // The three releases go to the same server folder one after the other, so the run is made
        // against a server that has been published to before, while the list describes v3.
        release({{"data/main.dat", v1}});
        release({{"data/main.dat", v2}});
        release({{"data/main.dat", v3}});
        if (c.installed)
            writeFile(work / "data/main.dat", versions[c.installed]);
        serve();
        auto engine = client();
        engine->run();
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(readFile(work / "data/main.dat"), v3);

        std::multiset<std::string> blobs;
        std::vector<std::string> files;
        requested(blobs, files);
        // What v3 is made of less what the installed version already holds.
        std::set<std::string> expected = without(chunksOf(v3), chunksOf(versions[c.installed]));
        // The index is fetched from the chunk store like a chunk, so the log shows it among the
        // blobs.
        expected.insert(indexOf("data\\main.dat"));
        EXPECT_EQ(std::set<std::string>(blobs.begin(), blobs.end()), expected);
        // Comparing sets hides repeats: five blobs with one asked for twice still make an equal
        // set, but the multiset then counts six.
        EXPECT_EQ(blobs.size(), expected.size()) << "each chunk asked for once";
        // Matching the bare name also catches the gzip copy, main.dat.gz, so neither form of the
        // whole file may have been requested.
        for (const std::string& line : files)
            EXPECT_EQ(line.find("main.dat"), std::string::npos) << line;
        if (c.installed == 2) {
            // The bound counts the index too. It guards the cutting itself: if an insertion moved
            // all later chunk borders, the sets above would still agree, but nearly everything
            // after it would be fetched.
            EXPECT_LE(expected.size(), 12u) << "an insertion and two changed regions";
        }
        // The progress counts what was fetched, and the total says as much.
        int64_t fetched = 0;
        // Sizes are those of the blobs as stored on the server, index included, because progress
        // counts bytes transferred and not bytes of the finished file.
        for (const std::string& hex : blobs)
            fetched += static_cast<int64_t>(fs::file_size(blobPath(hex)));
        EXPECT_EQ(listener.bytesDone, fetched);
        auto log = listener.log();
        EXPECT_NE(std::find(log.begin(), log.end(), "setTotal " + std::to_string(fetched)), log.end());
        EXPECT_TRUE(saidStatus("Downloading the changed parts..."));
        // The file under assembly carries this suffix beside its target and must be gone once the
        // target is in place.
        EXPECT_FALSE(testsupport::exists(work / "data/main.dat.~quillet"));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, InstalledVersionTest,
                         ::testing::Values(InstalledCase{"OneReleaseBack", 2}, InstalledCase{"TwoReleasesBack", 1},
                                           InstalledCase{"NoLocalCopy", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way to spoil the published chunks, and the reason the engine must then give.
struct FailureCase {
    const char* name;
    // A plain function pointer takes lambdas without captures only, so the fixture and both hashes
    // are handed in as arguments. A case uses the one it needs.
    void (*damage)(ChunkedUpdateTest& t, const std::string& wantedChunk, const std::string& index);
    // A part of the status line that explains the fallback; it keeps a case from passing because
    // some other check failed first.
    const char* why;
};

class ChunkFailureTest : public ChunkedUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

const FailureCase failureCases[] = {
    {"a chunk missing",
         [](ChunkedUpdateTest& t, const std::string& chunk, const std::string&) {
             // Both names go, so that the blob cannot be served by either.
             fs::remove(t.blobPath(chunk));
             fs::remove(t.flatBlobPath(chunk));
         },
         "the server does not have chunks\\"},
        {"a changed chunk",
         [](ChunkedUpdateTest& t, const std::string& chunk, const std::string&) {
             std::string bytes = readFile(t.blobPath(chunk));
             // Flipping one bit leaves the length as it was, so a check of the size alone would
             // not notice the change.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
             // Removing the name before writing makes a new file there. If the name is a link to
             // the blob, writing through it would change the blob in the store as well.
             fs::remove(t.flatBlobPath(chunk));
             writeFile(t.flatBlobPath(chunk), bytes);
         },
         "is not the one the chunk index names"},
        {"a changed index",
         [](ChunkedUpdateTest& t, const std::string&, const std::string& index) {
             std::string bytes = readFile(t.blobPath(index));
             bytes[30] = static_cast<char>(bytes[30] ^ 1);
             fs::remove(t.flatBlobPath(index));
             writeFile(t.flatBlobPath(index), bytes);
         },
         "its chunk index is not the one the list names"},
        {"an index cut short",
         [](ChunkedUpdateTest& t, const std::string&, const std::string& index) {
             std::string bytes = readFile(t.blobPath(index));
             fs::remove(t.flatBlobPath(index));
             // Cut at the end, so what is left of the index is still the genuine beginning of it.
             writeFile(t.flatBlobPath(index), bytes.substr(0, bytes.size() - 40));
         },
         "ended after"},
};

TEST_P(ChunkFailureTest, EndsInTheWholeFile)
{
    const std::string v1 = archive(4);
    const std::string v2 = nextRelease(v1, 5);
    const FailureCase& c = GetParam();
    {
        release({{"data/main.dat", v1}});
        release({{"data/main.dat", v2}});
        writeFile(work / "data/main.dat", v1);
        std::string index = indexOf("data\\main.dat");
        // The set is ordered by hash, so this is some changed chunk, not the first one in the
        // file. It needs v2 to have at least one chunk that v1 lacks.
        std::string wanted = *without(chunksOf(v2), chunksOf(v1)).begin();
        // The damage is done after publishing, so the list still names the good hashes and the
        // engine has something to compare with.
        c.damage(*this, wanted, index);
        serve();
        auto engine = client();
        engine->run();
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(readFile(work / "data/main.dat"), v2);
        EXPECT_TRUE(saidStatus("Downloading data\\main.dat whole: its changed parts could not be used"));
        EXPECT_TRUE(saidStatus(c.why)) << ::testing::PrintToString(listener.log());
        std::multiset<std::string> blobs;
        std::vector<std::string> files;
        requested(blobs, files);
        // The right bytes alone would not show how they came; the log must also show a request for
        // the file under its own name.
        bool wholeAskedFor = false;
        for (const std::string& line : files)
            wholeAskedFor = wholeAskedFor || line.find("main.dat") != std::string::npos;
        EXPECT_TRUE(wholeAskedFor);
        EXPECT_FALSE(testsupport::exists(work / "data/main.dat.~quillet"));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ChunkFailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) {
                             // gtest allows no blanks in parameter names, so only letters and
                             // digits are kept: "a chunk missing" becomes "achunkmissing". The
                             // cast is needed because isalnum is undefined for negative char
                             // values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// The files that came whole for want of their changed parts are told at the
// run's end: one summary line for the console and one report to the vendor,
// naming each of them; a run in which the chunks served says nothing more.
struct FallbackCase {
    const char* name;
    std::vector<std::string> indexGone; // the chunked files whose index the server lacks
    const char* summary;                // how the closing line begins; empty: no line, no report
    // The count as the report words it, found there between a semicolon and " fetched whole". Like
    // summary it is not read when indexGone is empty, since the test returns before.
    const char* reportCount;
};

class FallbackTellTest : public ChunkedUpdateTest, public ::testing::WithParamInterface<FallbackCase> {
public:
    // The closing lines the listener heard, without the "summary " in front, which is 8
    // characters.
    std::vector<std::string> summaries() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : listener.log())
            if (line.rfind("summary ", 0) == 0)
                lines.push_back(line.substr(8));
        return lines;
    }
};

TEST_P(FallbackTellTest, EachFileThatCameWholeIsToldOnceAtTheEnd)
{
    const FallbackCase& c = GetParam();
    const std::string main1 = archive(11), main2 = nextRelease(main1, 12);
    const std::string other1 = archive(13), other2 = nextRelease(other1, 14);
    release({{"data/main.dat", main1}, {"data/other.dat", other1}});
    release({{"data/main.dat", main2}, {"data/other.dat", other2}});
    writeFile(work / "data/main.dat", main1);
    writeFile(work / "data/other.dat", other1);
    // Taking the index away is enough to make a file fall back: its chunks stay on the server, but
    // nothing tells the engine which they are.
    for (const std::string& file : c.indexGone) {
        const std::string index = indexOf(file);
        fs::remove(blobPath(index));
        fs::remove(flatBlobPath(index));
    }
    serve();
    auto engine = client();
    engine->run();
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(readFile(work / "data/main.dat"), main2);
    EXPECT_EQ(readFile(work / "data/other.dat"), other2);

    const std::vector<std::string> lines = summaries();
    if (c.indexGone.empty()) {
        EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
        // Every report is sent before the run returns.
        EXPECT_TRUE(reports().empty()) << "no report when nothing fell back";
        return;
    }
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(listener.log());
    EXPECT_EQ(lines[0].rfind(c.summary, 0), 0u) << lines[0];
    const std::vector<std::string> log = listener.log();
    // Guards the size() - 2 below, which would wrap around on a shorter log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "summary " + lines[0]) << "the line comes last, before onFinish";
    for (const std::string& file : c.indexGone)
        EXPECT_NE(lines[0].find(file + ": the server does not have chunks\\"), std::string::npos) << lines[0];

    // A report reaches the collector over the network, so the test waits for it before counting.
    ASSERT_TRUE(collector->waitForReports(1, 10));
    const std::vector<SentReport> sent = reports();
    ASSERT_EQ(sent.size(), 1u) << "one report for the run";
    EXPECT_EQ(sent[0].location, "patchcore\\src\\Patcher: fallback");
    // The leading semicolon ties the count to the start of its field, so "1 file" cannot match the
    // end of a larger number such as "11 file".
    EXPECT_NE(sent[0].description.find(std::string(";") + c.reportCount + " fetched whole"), std::string::npos)
        << sent[0].description;
    for (const std::string& file : c.indexGone)
        EXPECT_NE(sent[0].description.find(file + " (chunks: the server does not have"), std::string::npos)
            << sent[0].description;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FallbackTellTest,
    ::testing::Values(FallbackCase{"NoneFellBack", {}, "", ""},
                      FallbackCase{"OneIndexMissing",
                                   {"data\\main.dat"},
                                   "1 file was fetched whole because its changed parts could not be used (",
                                   "1 file"},
                      FallbackCase{"TwoIndexesMissing",
                                   {"data\\main.dat", "data\\other.dat"},
                                   "2 files were fetched whole because their changed parts could not be used (",
                                   "2 files"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture: it uses summaries() but has no parameter, so
// GetParam() must not be called here.
TEST_F(FallbackTellTest, ARunThatFailsAfterAFallbackStillTellsIt)
{
    // data/other.dat can come by no way: its index, its gzip copy and the
    // whole file are gone, so the run fails there, after its chunks gave way.
    const std::string other1 = archive(15), other2 = nextRelease(other1, 16);
    release({{"data/other.dat", other1}});
    release({{"data/other.dat", other2}});
    writeFile(work / "data/other.dat", other1);
    const std::string index = indexOf("data\\other.dat");
    fs::remove(blobPath(index));
    fs::remove(flatBlobPath(index));
    // Whole files are likewise asked for under a flat name with backslashes, once plain and once
    // as the gzip copy; leaving either would let the run succeed.
    fs::remove(serverDir() + "/data\\other.dat");
    fs::remove(serverDir() + "/data\\other.dat.gz");
    serve();
    auto engine = client();
    engine->run();
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back().rfind("Could not download all required updates", 0), 0u) << messages().back();
    const std::vector<std::string> lines = summaries();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(listener.log());
    EXPECT_EQ(lines[0].rfind("1 file was fetched whole because its changed parts could not be used (data\\other.dat: "
                             "the server does not have chunks\\",
                             0),
              0u)
        << lines[0];
    // The failed run may report its failure as well, so only reports from the fallback location
    // are counted.
    std::vector<SentReport> fallbacks;
    for (const SentReport& report : reports())
        if (report.location == "patchcore\\src\\Patcher: fallback")
            fallbacks.push_back(report);
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_NE(fallbacks[0].description.find(";1 file fetched whole in place of its changed parts: data\\other.dat"),
              std::string::npos)
        << fallbacks[0].description;
}

TEST_F(ChunkedUpdateTest, AnEngineThatDoesNotFetchChunksGetsWholeFiles)
{
    const std::string v1 = archive(6);
    const std::string v2 = nextRelease(v1, 7);
    // Two names with the same content, while the installed v1 shares chunks with v2: an engine
    // that did use chunks would have a reason to here, so an empty blob list means something.
    release({{"data/main.dat", v2}, {"copy/main.dat", v2}});
    writeFile(work / "data/main.dat", v1);
    serve();
    auto engine = quillet();
    engine->run();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(readFile(work / "data/main.dat"), v2);
    EXPECT_EQ(readFile(work / "copy/main.dat"), v2);
    std::multiset<std::string> blobs;
    std::vector<std::string> files;
    requested(blobs, files);
    EXPECT_TRUE(blobs.empty()) << "the chunk attributes are passed over";
}

// A file whose chunks are all missing (no local copy, random bytes: some 250
// chunks), fetched over PARALLEL_DOWNLOADS 4 connections. The listener hears
// everything on the run's own thread and can cancel the run once enough has
// arrived.
class OverlappedChunksTest : public ChunkedUpdateTest {
public:
    // Checks the thread on each overridden call before passing it on to the recording listener.
    class RunThreadListener : public RecordingListener {
    public:
        void setTotal(int32_t totalBytes) override
        {
            check();
            RecordingListener::setTotal(totalBytes);
        }
        void startFile(std::string name, int32_t size) override
        {
            check();
            RecordingListener::startFile(std::move(name), size);
        }
        void addProgress(int32_t bytes) override
        {
            check();
            RecordingListener::addProgress(bytes);
            // Runs after the base class has added the block, so bytesDone includes it. Without an
            // engine set, the listener never cancels; with one, later blocks call cancel() again.
            if (engine && bytesDone >= cancelAt)
                engine->cancel();
        }
        void setStatus(std::string text) override
        {
            check();
            RecordingListener::setStatus(std::move(text));
        }
        void check()
        {
            if (std::this_thread::get_id() != runThread)
                ++otherThreads;
        }
        // Taken when the listener is constructed, so it must be created on the thread that later
        // calls run().
        std::thread::id runThread = std::this_thread::get_id();
        // Atomic because the calls it counts would come from other threads, possibly several at
        // once.
        std::atomic<int> otherThreads{0};
        // Not owned. It is set after the engine is created, since the engine needs the listener
        // first, and must stay valid for the whole run.
        Patcher* engine = nullptr;
        int64_t cancelAt = 0;
    };

    std::unique_ptr<ClientPatcher> engineFor(RunThreadListener& heard)
    {
        // Done before each create because a test may make its second engine while the first is
        // still in scope.
        Patcher::releaseEngineForTesting();
        auto engine = ClientPatcher::create(&config, &heard);
        engine->addArgument("Patch.exe");
        return engine;
    }
    // Serves the release over four connections and runs an engine that must
    // bring data/main.dat to big, telling heard.
    void updateToBig(RunThreadListener& heard)
    {
        serve({{"PARALLEL_DOWNLOADS", "4"}});
        auto engine = engineFor(heard);
        engine->run();
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(readFile(work / "data/main.dat"), big);
        EXPECT_EQ(heard.otherThreads.load(), 0) << "the listener is called on the run's thread only";
    }
    // Files that download workers left behind. The hyphen matters: the plain "tmpfile", where the
    // list is kept, is not one of them.
    std::vector<std::string> partialFiles()
    {
        std::vector<std::string> partials;
        for (const std::string& name : leftFiles())
            if (name.find("tmpfile-") != std::string::npos)
                partials.push_back(name);
        return partials;
    }

    const std::string big = testsupport::randomBytes(16u << 20, 8);
};

TEST_F(OverlappedChunksTest, ManyChunksComeEachOnceOverConnectionsThatServeManyRequests)
{
    release({{"data/main.dat", big}});
    RunThreadListener heard;
    updateToBig(heard);

    std::set<std::string> expected = chunksOf(big);
    // Makes sure there are enough chunks for the connection figures below to mean anything.
    ASSERT_GT(expected.size(), 150u);
    expected.insert(indexOf("data\\main.dat"));
    std::multiset<std::string> blobs;
    std::vector<std::string> files;
    std::map<std::string, int> perConnection;
    // The list, then every blob.
    nginx->accessLogOf(expected.size() + 1);
    requested(blobs, files, 0, &perConnection);
    EXPECT_EQ(std::set<std::string>(blobs.begin(), blobs.end()), expected);
    EXPECT_EQ(blobs.size(), expected.size()) << "each chunk asked for once";
    // Four workers and the run's own connection, each kept alive for many chunks.
    EXPECT_GE(perConnection.size(), 2u);
    // Four workers and the run's own connection make five at most; a connection opened per chunk
    // would show as hundreds.
    EXPECT_LE(perConnection.size(), 5u);
    // Integer division: 151 chunks and the index over five connections give 152 / 5 = 30, so the
    // bound of 20 leaves room even at the smallest size accepted above.
    EXPECT_GE(blobs.size() / perConnection.size(), 20u);

    int64_t fetched = 0;
    for (const std::string& hex : expected)
        fetched += static_cast<int64_t>(fs::file_size(blobPath(hex)));
    EXPECT_EQ(heard.bytesDone, fetched);
    EXPECT_EQ(heard.oddBlocks, 0);
    EXPECT_EQ(partialFiles(), std::vector<std::string>{});
    EXPECT_FALSE(testsupport::exists(work / "data/main.dat.~quillet"));
}

struct MidwayCase {
    const char* name;
    void (*damage)(ChunkedUpdateTest& t, const std::string& chunk);
};

class MidwayFailureTest : public OverlappedChunksTest, public ::testing::WithParamInterface<MidwayCase> {};

TEST_P(MidwayFailureTest, EndsInTheWholeFileWithTheWorkersStoppedThere)
{
    release({{"data/main.dat", big}});
    const std::vector<CutChunk> chunks = cutsOf(big);
    // Also makes index 60 valid below and keeps the limit on requests fair: half of 151 is 75,
    // which is more than the 60 chunks that come before the damaged one.
    ASSERT_GT(chunks.size(), 150u);
    // cutsOf() lists chunks in file order, unlike the sets used elsewhere, so 60 good chunks
    // precede this one and the failure comes while the workers are busy.
    GetParam().damage(*this, chunks[60].hash);
    RunThreadListener heard;
    updateToBig(heard);
    EXPECT_TRUE(saidStatusTo(heard, "Downloading data\\main.dat whole: its changed parts could not be used"));

    std::multiset<std::string> blobs;
    std::vector<std::string> files;
    requested(blobs, files);
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const std::string& line) { return line.find("main.dat") != std::string::npos; }));
    // Workers stay a bounded number of chunks ahead and take none after the failure.
    EXPECT_LT(blobs.size(), chunks.size() / 2) << "the fetching stopped at the failed chunk";
    EXPECT_EQ(partialFiles(), std::vector<std::string>{});
    EXPECT_FALSE(testsupport::exists(work / "data/main.dat.~quillet"));
}

INSTANTIATE_TEST_SUITE_P(Chunks, MidwayFailureTest,
                         ::testing::Values(MidwayCase{"Missing",
                                                      [](ChunkedUpdateTest& t, const std::string& chunk) {
                                                          fs::remove(t.blobPath(chunk));
                                                          fs::remove(t.flatBlobPath(chunk));
                                                      }},
                                           MidwayCase{"Tampered",
                                                      [](ChunkedUpdateTest& t, const std::string& chunk) {
                                                          std::string bytes = readFile(t.blobPath(chunk));
                                                          // One flipped bit, length unchanged, so the chunk
                                                          // arrives in full and has to be rejected for its
                                                          // content.
                                                          bytes[bytes.size() / 3] ^= 0x40;
                                                          fs::remove(t.flatBlobPath(chunk));
                                                          writeFile(t.flatBlobPath(chunk), bytes);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlappedChunksTest, ACancelledUpdateKeepsItsChunksAndTheNextRunAsksOnlyForTheRest)
{
    release({{"data/main.dat", big}});
    serve({{"PARALLEL_DOWNLOADS", "4"}});
    RunThreadListener cancelling;
    auto first = engineFor(cancelling);
    cancelling.engine = first.get();
    // 6 MiB of the 16 MiB file, so the cancel falls well inside the download.
    cancelling.cancelAt = 6 << 20;
    first->run();
    EXPECT_EQ(first->outcome(), RunOutcome::cancelled);
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(testsupport::exists(work / "data/main.dat")) << "nothing installed";
    EXPECT_EQ(partialFiles(), std::vector<std::string>{}) << "the workers were joined, their files removed";
    // What was assembled stays beside the target: the file's first bytes.
    const std::string kept = readFile(work / "data/main.dat.~quillet");
    // The two bounds show that the cancelled run left a real part of the file, neither next to
    // nothing nor all of it.
    ASSERT_GT(kept.size(), 1u << 20);
    ASSERT_LT(kept.size(), big.size());
    EXPECT_EQ(big.compare(0, kept.size(), kept), 0);
    std::set<std::string> keptChunks;
    // A chunk counts as kept only if it lies wholly in the kept bytes: with 100000 bytes kept, one
    // ending at 60000 counts and one ending at 130000 must be fetched again.
    for (const CutChunk& chunk : cutsOf(big))
        if (chunk.end <= kept.size())
            keptChunks.insert(chunk.hash);

    // The log runs on across both engines, so the first run's lines are counted here and skipped
    // when the second run is judged.
    const size_t before = nginx->accessLogOf(1).size();
    RunThreadListener heard;
    auto second = engineFor(heard);
    second->run();
    EXPECT_EQ(second->outcome(), RunOutcome::succeeded);
    EXPECT_EQ(readFile(work / "data/main.dat"), big);
    std::set<std::string> expected = without(chunksOf(big), keptChunks);
    expected.insert(indexOf("data\\main.dat"));
    // The earlier lines, one for the list, and one for each expected blob: with 100 lines before
    // and 150 blobs, 251.
    nginx->accessLogOf(before + 1 + expected.size());
    std::multiset<std::string> blobs;
    std::vector<std::string> files;
    requested(blobs, files, before);
    EXPECT_EQ(std::set<std::string>(blobs.begin(), blobs.end()), expected);
    EXPECT_EQ(blobs.size(), expected.size());
    EXPECT_FALSE(testsupport::exists(work / "data/main.dat.~quillet"));
}

TEST_F(ChunkedUpdateTest, ARenamedFileIsAssembledFromItsOldName)
{
    const std::string v1 = archive(9);
    const std::string v2 = nextRelease(v1, 10);
    // other.bin has the same bytes as old.pak and stays unchanged in the second release; only the
    // .pak file gets a new name and new content.
    release({{"data/old.pak", v1}, {"data/other.bin", v1}});
    release({{"data/new.pak", v2}, {"data/other.bin", v1}});
    writeFile(work / "data/old.pak", v1);
    writeFile(work / "data/other.bin", v1);
    serve();
    auto engine = client();
    engine->run();
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_EQ(readFile(work / "data/new.pak"), v2);
    EXPECT_EQ(readFile(work / "data/old.pak"), v1) << "the old name is left as it is";

    std::multiset<std::string> blobs;
    std::vector<std::string> files;
    requested(blobs, files);
    std::set<std::string> expected = without(chunksOf(v2), chunksOf(v1));
    // The index is looked up under the new name, the one the current list holds.
    expected.insert(indexOf("data\\new.pak"));
    EXPECT_EQ(std::set<std::string>(blobs.begin(), blobs.end()), expected);
    EXPECT_LE(expected.size(), 12u);
    for (const std::string& line : files)
        EXPECT_EQ(line.find("new.pak"), std::string::npos) << line;
}

TEST(ChunkCandidates, OnlyPlainFilesBesideWithTheExtensionAndANearSizeWithinTheAllowance)
{
    testsupport::TempDir dir;
    // The names passed to othersBeside() are relative, so the test has to stand in the folder that
    // contains data.
    testsupport::ScopedCwd cwd(dir.path());
    const std::string mib(1u << 20, 'x');
    writeFile(dir / "data/a.pak", mib);                         // the nearest
    writeFile(dir / "data/b.PAK", mib + mib.substr(0, 300000)); // the extension in capitals
    writeFile(dir / "data/c.pak", mib.substr(0, 400000));       // under half the size
    writeFile(dir / "data/d.pak", mib + mib + mib);             // over twice the size
    writeFile(dir / "data/e.dat", mib);                         // another extension
    writeFile(dir / "data/f.pak.~quillet", mib);                // a leftover of another file
    // Farther from 1 MiB than b.PAK (348576 bytes off against 300000) but smaller, so it shows
    // that a candidate too big for the allowance is passed over and the search goes on to the
    // next.
    writeFile(dir / "data/g.pak", mib.substr(0, 700000));
    fs::create_directories(dir / "data/h.pak");                 // a folder
    // Following the link would offer a.pak's bytes a second time and use up the allowance.
    fs::create_symlink(dir / "data/a.pak", dir / "data/i.pak"); // a link
    // Twice the size in all: after a.pak, b.PAK would pass it, g.pak does not.
    EXPECT_EQ(ChunkAssembler::othersBeside("data\\new.pak", 1u << 20),
              (std::vector<std::string>{"data\\a.pak", "data\\g.pak"}));
    // With 1300000 wanted, b.PAK (1348576) is nearer than a.pak (1048576) and comes first.
    // Together they take 2397152 of the 2600000 allowed, which leaves no room for the 700000 of
    // g.pak.
    EXPECT_EQ(ChunkAssembler::othersBeside("data\\new.pak", 1300000),
              (std::vector<std::string>{"data\\b.PAK", "data\\a.pak"}));
    // A folder that does not exist gives an empty list, not an error, as happens when a release
    // adds a new folder.
    EXPECT_EQ(ChunkAssembler::othersBeside("data\\missing\\new.pak", 1u << 20), std::vector<std::string>{});
}
