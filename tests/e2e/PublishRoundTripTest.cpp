// From a release folder to an installation: mkpatchlist publishes, nginx (or,
// with HTTP unreachable, an FTP server) serves the server folder as it is, and
// Patch brings an empty installation folder to exactly the release, then starts
// the client.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "tests/support/ToolRunner.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Builds text that repeats after 113 lines, so it compresses well, unlike the random bytes used
// beside it. For 500 lines of "bell" it runs from "bell 0" to "bell 112", starts over at "bell 0"
// and ends with "bell 47" (499 % 113).
std::string textOf(size_t lines, const std::string& word)
{
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += word + " " + std::to_string(i % 113) + "\n";
    return text;
}

// Answers the nine permission bits, without file type or set-id bits. A path that cannot be read
// gives 0, the same as a file with no permissions at all.
unsigned modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Waits, bounded, until the file exists with content.
bool waitForFile(const std::string& path, std::chrono::seconds limit)
{
    // The steady clock keeps the limit valid even if the system time is changed during the wait.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // Existence alone is not enough: the shell creates the target of ">" empty before echo
        // writes to it, so a reader that came too early would see no text.
        if (fs::exists(path, ec) && fs::file_size(path, ec) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Selects the one transport that works in a run; the other is configured to an address that cannot
// answer.
enum class Served { http, ftp };

class PublishRoundTripTest : public ::testing::TestWithParam<Served> {};

TEST_P(PublishRoundTripTest, PatchBringsAnEmptyInstallationToExactlyTheRelease)
{
    TempDir work, logs;
    const std::string release = work / "release";
    const std::string install = work / "install";
    // Besides plain files, the set holds names with a space, a quote and a ">", bytes that gzip
    // cannot shrink, and an empty file. Each has to come through publishing, serving and
    // installing unchanged.
    std::map<std::string, std::string> files = {
        {"client.sh", "#!/bin/sh\necho \"client started: $*\" > client-started.txt\n"},
        {"data/main.dat", textOf(20000, "main")},
        {"data/noise.bin", testsupport::randomBytes(70000, 11)},
        {"data/sounds/bell wav", textOf(500, "bell")},
        {"docs/it's.txt", "quote in the name\n"},
        {"docs/a>b.txt", "greater-than in the name\n"},
        {"empty.cfg", ""},
    };
    for (const auto& [name, content] : files)
        writeFile(release + "/" + name, content);
    // Set before publishing, because the installed copy is later expected to carry 0755, a mode
    // that Patch can only learn from the release.
    ASSERT_EQ(::chmod((release + "/client.sh").c_str(), 0755), 0);

    auto published = toolrunner::run(
        {e2e::binary("mkpatchlist"), "--gzip", release, work / "www/patch", "client.lst"}, logs.path());
    ASSERT_EQ(published.status, 0) << published.err;
    // The backslash is part of a single file name here, not a directory separator. Without this
    // copy the later check for "Decompressing..." would have nothing to rest on.
    ASSERT_TRUE(fs::exists(work / "www/patch/data\\main.dat.gz")) << "main.dat has no copy";

    // Held outside the branches so that the chosen server lives until the test ends; the other
    // pointer stays null.
    std::unique_ptr<testsupport::NginxServer> nginx;
    std::unique_ptr<testsupport::FtpServer> ftp;
    std::string httpServer, ftpServer;
    if (GetParam() == Served::http) {
        nginx = std::make_unique<testsupport::NginxServer>(work / "www");
        httpServer = nginx->server();
        // The top-level domain "invalid" is reserved and never resolves, so FTP cannot stand in
        // for HTTP unnoticed.
        ftpServer = "ftp.invalid";
    } else {
        ftp = std::make_unique<testsupport::FtpServer>(work / "www");
        // No server was started on this port, so the HTTP attempts fail and the files have to come
        // over FTP.
        httpServer = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
        ftpServer = ftp->server();
    }
    writeFile(install + "/patch.cfg", "APPLICATION_NAME=Round Trip\n"
                                      "QUILLETER_EXE=Quillet\n"
                                      "CLIENT_EXE=client.sh\n"
                                      "LATEST_CLIENT=client.lst\n"
                                      "HTTP_SERVER=" +
                                          httpServer +
                                          "\n"
                                          "HTTP_DIR=patch\n"
                                          "FTP_SERVER=" +
                                          ftpServer +
                                          "\n"
                                          "FTP_DIR=patch\n"
                                          "NETWORK_TIMEOUT=10\n");

    auto run = toolrunner::run({e2e::binary("Patch"), "Quillet.exe", "-c", "patch.cfg"}, logs.path(), install,
                               toolrunner::consoleEnvironment());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Patch starts the client as a program of its own, which may still be writing when Patch has
    // ended; hence the wait before reading.
    ASSERT_TRUE(waitForFile(install + "/client-started.txt", std::chrono::seconds(20))) << run.out << run.err;
    EXPECT_EQ(readFile(install + "/client-started.txt"), "client started: Patch.exe\n");
    EXPECT_NE(run.out.find("Decompressing..."), std::string::npos) << "the gzip copies were not used:\n"
                                                                   << run.out;

    std::vector<std::string> expected;
    for (const auto& [name, content] : files) {
        expected.push_back(name);
        EXPECT_EQ(readFile(install + "/" + name), content) << name;
    }
    expected.insert(expected.end(), {"client-started.txt", "patch.cfg", "patch.lck"});
    // Appended names break the map's order: "client-started.txt" belongs before "client.sh", as
    // "-" sorts before ".". The whole lists are compared, so even one leftover temporary file
    // fails the test.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testsupport::listTree(install), expected) << "files beyond the release";
    EXPECT_EQ(modeOf(install + "/client.sh"), 0755u);
    // Only the owner's execute bit is tested: the client's mode must not spread to data files.
    EXPECT_EQ(modeOf(install + "/data/main.dat") & 0100, 0u);

    auto verified = toolrunner::run(
        {e2e::binary("mkpatchlist"), "--verify", work / "www/patch", "client.lst"}, logs.path());
    EXPECT_EQ(verified.status, 0) << verified.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishRoundTripTest, ::testing::Values(Served::http, Served::ftp),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // lambda returns plain words.
                             return std::string(info.param == Served::http ? "Nginx" : "Ftp");
                         });

// A chunked re-release: Patch in the console fetches the changed parts of
// data/main.dat, or, when the server lacks its chunk index, the whole file;
// then the run's closing line says so. A run whose chunks served prints no
// such line.
struct ChunkedRun {
    const char* name;
    // The index is deleted after publishing, so the list still refers to it.
    bool indexGone;
};

class ChunkedRunTest : public ::testing::TestWithParam<ChunkedRun> {};

TEST_P(ChunkedRunTest, TheConsoleEndsWithTheFilesThatCameWhole)
{
    TempDir work, logs;
    const std::string release = work / "release";
    const std::string install = work / "install";
    const std::string server = work / "www/patch";
    std::string v1 = testsupport::randomBytes(2u << 20, 21);
    std::string v2 = v1;
    // Overwrites 4096 bytes at offset 1048576 of 2097152. The size stays the same and nearly all
    // of the content is shared between the versions.
    v2.replace(v2.size() / 2, 4096, testsupport::randomBytes(4096, 22));
    writeFile(release + "/client.sh", "#!/bin/sh\necho \"client started: $*\" > client-started.txt\n");
    ASSERT_EQ(::chmod((release + "/client.sh").c_str(), 0755), 0);
    // Both versions go to the same server folder, and the order matters: the list left behind
    // describes v2, while the installation below starts from v1.
    for (const std::string& content : {v1, v2}) {
        writeFile(release + "/data/main.dat", content);
        auto published = toolrunner::run(
            {e2e::binary("mkpatchlist"), "--chunks", release, server, "client.lst"}, logs.path());
        ASSERT_EQ(published.status, 0) << published.err;
    }
    writeFile(install + "/data/main.dat", v1);
    writeFile(install + "/client.sh", readFile(release + "/client.sh"));
    ASSERT_EQ(::chmod((install + "/client.sh").c_str(), 0755), 0);
    if (GetParam().indexGone) {
        const std::string list = readFile(server + "/client.lst");
        const size_t at = list.find("ChunkIndexSHA256=");
        ASSERT_NE(at, std::string::npos) << list;
        // Skips the 17 characters of the key and takes the 64 hex digits of a SHA-256. The first
        // match in the list is used, so it has to be the one for data/main.dat.
        const std::string hex = list.substr(at + 17, 64);
        fs::remove(server + "/chunks/" + hex.substr(0, 2) + "/" + hex);
        // The index may be stored in real directories or under one name containing backslashes; a
        // hash starting with "3f" gives chunks/3f/3f... or chunks\3f\3f... Removing a path that
        // does not exist is no error, so both are tried.
        fs::remove(server + "/chunks\\" + hex.substr(0, 2) + "\\" + hex);
    }
    testsupport::NginxServer nginx(work / "www");
    writeFile(install + "/patch.cfg",
              "APPLICATION_NAME=Chunked\nCLIENT_EXE=client.sh\nLATEST_CLIENT=client.lst\n"
              "HTTP_SERVER=" +
                  nginx.server() + "\nHTTP_DIR=patch\nNETWORK_TIMEOUT=10\n");

    auto run = toolrunner::run({e2e::binary("Patch"), "Quillet.exe", "-c", "patch.cfg"}, logs.path(), install,
                               toolrunner::consoleEnvironment());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Holds for both cases: a missing index may change how the file is fetched, never what is
    // installed.
    EXPECT_EQ(readFile(install + "/data/main.dat"), v2);
    // Stops at "chunks\" because the rest of the path depends on the hash. The search puts a
    // newline in front, so the text must begin a line of its own.
    const std::string line = "1 file was fetched whole because its changed parts could not be used "
                             "(data\\main.dat: the server does not have chunks\\";
    if (GetParam().indexGone)
        EXPECT_NE(run.out.find("\n" + line), std::string::npos) << run.out;
    else
        EXPECT_EQ(run.out.find("fetched whole"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, ChunkedRunTest,
                         ::testing::Values(ChunkedRun{"ChunksServed", false},
                                           ChunkedRun{"IndexMissing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
