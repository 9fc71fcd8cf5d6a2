// The Windows programs under wine against a server folder published with
// mkpatchlist --chunks and served by nginx: Patch.exe asks only for the chunks
// the installed file lacks (the server's log shows which); a chunk the server
// lacks or one that is not what the index names ends in the whole file, never
// a wrong one, and the run's closing line names it; Quillet.exe, which
// fetches whole files, passes the chunk attributes over.
#include "tests/e2e/PatchServer.h"
#include "tests/support/ChunkedRelease.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"
#include "tests/support/WineRunner.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string tool = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";

// What a client asked nginx for: the chunk-store blobs (hex) and the other lines.
struct Requests {
    std::multiset<std::string> blobs;
    std::vector<std::string> others;

    bool asked(const std::string& part) const
    {
        return std::any_of(others.begin(), others.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
};

class ChunksUnderWineTest : public ::testing::Test {
public:
    // Where the server keeps a blob: its nested name and the name clients ask for.
    std::string blobPath(const std::string& hex) const
    {
        return serverDir() + "/chunks/" + hex.substr(0, 2) + "/" + hex;
    }
    std::string flatBlobPath(const std::string& hex) const
    {
        return serverDir() + "/chunks\\" + hex.substr(0, 2) + "\\" + hex;
    }

protected:
    void SetUp() override
    {
        if (wine::windowsBin().empty())
            GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
        bin = wine::windowsBin();
        writeFile(install / "patch.cfg", e2e::configText(config()));
        writeFile(install / "client.exe", readFile(bin + "/../tests/recording_client.exe"));
        writeFile(install / "Quillet.exe", readFile(bin + "/Quillet.exe"));
    }

    std::map<std::string, std::string> config() const
    {
        return wine::programsConfig(nginx.server());
    }

    std::string serverDir() const { return server / "patch"; }

    // Publishes the files (name below the release -> content) as the list.
    void release(const std::string& listName, const std::map<std::string, std::string>& files)
    {
        fs::remove_all(work / "release");
        for (const auto& [name, content] : files)
            writeFile(work / ("release/" + name), content);
        auto result = toolrunner::run({tool, "--chunks", "--gzip", work / "release", serverDir(), listName},
                                      work.path());
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::string indexOf(const std::string& listName, const std::string& name) const
    {
        std::string list = readFile(serverDir() + "/" + listName);
        size_t at = list.find("ChunkIndexSHA256=", list.find("Name=" + name));
        return list.substr(at + 17, 64);
    }

    // nginx writes a line after each answer: the log once it has at least
    // that many lines (a bounded wait).
    Requests requests(size_t atLeast = 1) const
    {
        Requests seen;
        for (const std::string& line : nginx.accessLogOf(atLeast)) {
            size_t at = line.find("chunks");
            if (at == std::string::npos) {
                seen.others.push_back(line);
                continue;
            }
            std::string target = line.substr(at, line.find(' ', at) - at);
            seen.blobs.insert(target.substr(target.size() - 64));
        }
        return seen;
    }

    // Runs the program with arguments and waits (bounded) for the client it
    // starts; its console output.
    std::string runToClient(const std::string& exe, const std::vector<std::string>& arguments)
    {
        const wine::Outcome run = wine::run(install / exe, arguments, install.path(), 90, "run.out", "run.err");
        EXPECT_TRUE(run.ended) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 90)) << run.out << run.err;
        return wine::withUnixLineEnds(readFile(install / "run.out"));
    }
    // Patch.exe as Quillet.exe starts it.
    std::string runPatch()
    {
        writeFile(install / "Patch.exe", readFile(bin + "/Patch.exe"));
        return runToClient("Patch.exe", {"Quillet.exe"});
    }

    std::string bin;
    testsupport::TempDir server;
    testsupport::TempDir install;
    testsupport::TempDir work;
    testsupport::NginxServer nginx{server.path()};
};

TEST_F(ChunksUnderWineTest, AReReleaseWithScatteredChangesAsksOnlyForTheChangedChunks)
{
    const std::string v1 = chunked::archive(1);
    const std::string v2 = chunked::nextRelease(v1, 2);
    release("client.lst", {{"data/main.dat", v1}});
    release("client.lst", {{"data/main.dat", v2}});
    writeFile(install / "data/main.dat", v1);

    const std::string out = runPatch();
    EXPECT_TRUE(readFile(install / "data/main.dat") == v2);
    EXPECT_NE(out.find("Status: Downloading the changed parts...\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("whole"), std::string::npos) << out;

    std::set<std::string> expected = chunked::without(chunked::chunksOf(v2), chunked::chunksOf(v1));
    EXPECT_LE(expected.size(), 12u) << "an insertion and two changed regions";
    expected.insert(indexOf("client.lst", "main.dat"));
    // The list, the index and the chunks.
    Requests seen = requests(expected.size() + 1);
    EXPECT_EQ(std::set<std::string>(seen.blobs.begin(), seen.blobs.end()), expected);
    EXPECT_EQ(seen.blobs.size(), expected.size()) << "each chunk asked for once";
    EXPECT_FALSE(seen.asked("main.dat")) << "the whole file is not fetched";
    EXPECT_FALSE(exists(install / "data/main.dat.~quillet"));
}

struct Damage {
    const char* name;
    void (*apply)(const ChunksUnderWineTest& t, const std::string& hex);
    const char* why; // in the status line
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

class ChunkDamageUnderWineTest : public ChunksUnderWineTest, public ::testing::WithParamInterface<Damage> {};

const Damage damages[] = {
    {"AChunkMissing",
     [](const ChunksUnderWineTest& t, const std::string& hex) {
         fs::remove(t.blobPath(hex));
         fs::remove(t.flatBlobPath(hex));
     },
     "the server does not have chunks\\"},
    {"ATamperedChunk",
     [](const ChunksUnderWineTest& t, const std::string& hex) {
         std::string bytes = readFile(t.blobPath(hex));
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
         fs::remove(t.flatBlobPath(hex));
         writeFile(t.flatBlobPath(hex), bytes);
     },
     "is not the one the chunk index names"},
};

TEST_P(ChunkDamageUnderWineTest, EndsInTheWholeFile)
{
    const std::string v1 = chunked::archive(4);
    const std::string v2 = chunked::nextRelease(v1, 5);
    release("client.lst", {{"data/main.dat", v1}});
    release("client.lst", {{"data/main.dat", v2}});
    writeFile(install / "data/main.dat", v1);
    GetParam().apply(*this, *chunked::without(chunked::chunksOf(v2), chunked::chunksOf(v1)).begin());

    const std::string out = runPatch();
    EXPECT_TRUE(readFile(install / "data/main.dat") == v2);
    EXPECT_NE(out.find("Status: Downloading data\\main.dat whole: its changed parts could not be used"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(GetParam().why), std::string::npos) << out;
    EXPECT_TRUE(e2e::waitUntil([&] { return requests().asked("main.dat"); }, 5)) << "the gzip copy or the whole file";
    EXPECT_FALSE(exists(install / "data/main.dat.~quillet"));
    // The run's closing line counts it and names the file with the reason.
    const size_t closing =
        out.find("\n1 file was fetched whole because its changed parts could not be used (data\\main.dat: ");
    ASSERT_NE(closing, std::string::npos) << out;
    EXPECT_NE(out.substr(closing, out.find('\n', closing + 1) - closing).find(GetParam().why), std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Damages, ChunkDamageUnderWineTest, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChunksUnderWineTest, QuilletFetchesWholeFilesFromAChunkedServer)
{
    // The patcher's release holds a large file (chunked) that Quillet.exe
    // must bring up to date. The recording client stands in for Patch.exe:
    // only Quillet's own fetch is looked at.
    std::map<std::string, std::string> entries = config();
    entries["PATCHER_EXE"] = "client.exe";
    writeFile(install / "patch.cfg", e2e::configText(entries));
    const std::string v1 = chunked::archive(6);
    const std::string v2 = chunked::nextRelease(v1, 7);
    release("patcher.lst", {{"patcher/sounds.pak", v2}});
    ASSERT_EQ(indexOf("patcher.lst", "sounds.pak").size(), 64u);
    writeFile(install / "patcher/sounds.pak", v1);

    runToClient("Quillet.exe", {});
    EXPECT_TRUE(readFile(install / "patcher/sounds.pak") == v2);
    Requests seen = requests();
    EXPECT_TRUE(seen.blobs.empty()) << "the chunk attributes are passed over";
    EXPECT_TRUE(seen.asked("sounds.pak"));
}

} // namespace
