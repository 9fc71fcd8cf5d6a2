// mkpatchlist.exe under wine: a release with nested folders published with
// --gzip and --chunks, checked with --verify, published again with a changed
// file and pruned, and the result served as a Windows server serves it, from
// which the Windows programs update an installation. On Windows a file name
// cannot hold "\", so the layout is the nested files alone: what the Linux
// publisher writes for the same release, less its flat backslash names.
//
// Served by nginx on Linux such a folder answers 404 for every name with a
// backslash (nginx decodes "%5C" to "\" and looks for the flat name, which
// only the Linux publisher makes), so the update is served by a server that
// reads "\" as a separator, as IIS does (testsupport::WindowsStyleHttpServer).
//
// A publish killed in the middle of its switch: under wine a Windows program's
// renames are made by wineserver, so the test gives itself a wine prefix (a
// copy of the shared one) whose server it starts under strace, killed at the
// publish's N-th rename; mkpatchlist.exe dies with it, and the next run,
// --verify or a publish, completes the interrupted publish.
#include "tests/e2e/PatchServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ToolRunner.h"
#include "tests/support/WineRunner.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/stat.h>

using testsupport::exists;
using testsupport::listTree;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const std::string linuxPublisher = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";

bool hasBackslash(const std::string& name)
{
    return name.find('\\') != std::string::npos;
}

std::vector<std::string> withoutBackslashNames(std::vector<std::string> names)
{
    names.erase(std::remove_if(names.begin(), names.end(), hasBackslash), names.end());
    return names;
}

bool anyStartsWith(const std::vector<std::string>& names, const std::string& prefix)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
}

class PublisherUnderWineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (wine::windowsBin().empty())
            GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
        bin = wine::windowsBin();
        // Big enough to be chunked, and incompressible: no copy, chunks stored as they are.
        level = testsupport::randomBytes(1536 * 1024, 3);
        writeFile(work / "release/client.sh", "#!/bin/sh\necho the client\n");
        writeFile(work / "release/data/levels/level2.dat", level);
        writeFile(work / "release/data/notes.txt", std::string(200 * 1024, 'n') + "first edition\n");
        writeFile(work / "release/docs/en/read me.txt", "read me\n");
    }

    // mkpatchlist.exe with arguments, in the work folder; its output in the outcome.
    wine::Outcome windowsPublisher(const std::vector<std::string>& arguments)
    {
        const wine::Outcome outcome =
            wine::run(bin + "/mkpatchlist.exe", arguments, work.path(), 120, "publisher.out", "publisher.err");
        EXPECT_TRUE(outcome.ended) << "mkpatchlist.exe did not end within 120 s";
        return outcome;
    }

    void expectVerified(const std::string& listName)
    {
        const wine::Outcome verify = windowsPublisher({"--verify", "server/patch", listName});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_NE(verify.out.find("Every file of server/patch/" + listName + " is in place"), std::string::npos)
            << verify.out;
    }

    std::string bin;
    std::string level;
    testsupport::TempDir work;
};

TEST_F(PublisherUnderWineTest, AReleaseWithFoldersIsPublishedVerifiedPublishedAgainAndPruned)
{
    wine::Outcome publish = windowsPublisher({"--gzip", "--chunks", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    EXPECT_NE(publish.out.find("Published 4 files"), std::string::npos) << publish.out;
    EXPECT_NE(publish.out.find("1 file chunked"), std::string::npos) << publish.out;

    // The Linux publisher's layout for the same release, without its flat names;
    // the lists are the same text.
    toolrunner::Result linux = toolrunner::run(
        {linuxPublisher, "--gzip", "--chunks", work / "release", work / "linux", "client.lst"}, work.path());
    ASSERT_EQ(linux.status, 0) << linux.err;
    const std::vector<std::string> published = listTree(work / "server/patch");
    EXPECT_EQ(published, withoutBackslashNames(listTree(work / "linux")));
    EXPECT_EQ(readFile(work / "server/patch/client.lst"), readFile(work / "linux/client.lst"));
    EXPECT_TRUE(std::none_of(published.begin(), published.end(), hasBackslash));
    for (const char* name : {"client.sh", "data/levels/level2.dat", "data/notes.txt", "data/notes.txt.gz",
                             "docs/en/read me.txt", ".mkpatchlist.lock"})
        EXPECT_NE(std::find(published.begin(), published.end(), name), published.end()) << name;
    EXPECT_TRUE(anyStartsWith(published, "chunks/"));
    EXPECT_FALSE(anyStartsWith(published, ".mkpatchlist-")) << "a staging folder was left";
    EXPECT_EQ(readFile(work / "server/patch/data/levels/level2.dat"), level);
    expectVerified("client.lst");

    // Again over it: a changed file, one gone.
    writeFile(work / "release/data/notes.txt", std::string(200 * 1024, 'n') + "second edition\n");
    std::remove((work / "release/docs/en/read me.txt").c_str());
    publish = windowsPublisher({"--gzip", "--chunks", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    EXPECT_NE(publish.out.find("0 new in the chunk store"), std::string::npos) << publish.out;
    EXPECT_NE(publish.out.find("Left over: 1 file"), std::string::npos) << publish.out;
    EXPECT_EQ(readFile(work / "server/patch/data/notes.txt"), std::string(200 * 1024, 'n') + "second edition\n");
    EXPECT_TRUE(exists(work / "server/patch/docs/en/read me.txt")) << "removed without --prune";
    expectVerified("client.lst");

    publish = windowsPublisher({"--gzip", "--chunks", "--prune", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    EXPECT_NE(publish.out.find("Pruned 1 file"), std::string::npos) << publish.out;
    EXPECT_FALSE(exists(work / "server/patch/docs")) << "the folder left empty stays";
    EXPECT_TRUE(exists(work / "server/patch/data/levels/level2.dat"));
    expectVerified("client.lst");
}

TEST_F(PublisherUnderWineTest, AnInstallationIsUpdatedFromTheFolderAsAWindowsServerServesIt)
{
    const std::string patchExe = readFile(bin + "/Patch.exe");
    writeFile(work / "patcher/Patch.exe", patchExe);
    writeFile(work / "patcher/patcher/notes.txt", "what changed in the patcher\n");
    writeFile(work / "release/client.exe", readFile(bin + "/../tests/recording_client.exe"));
    for (const auto& [release, list] : {std::pair<const char*, const char*>{"patcher", "patcher.lst"},
                                        std::pair<const char*, const char*>{"release", "client.lst"}}) {
        const wine::Outcome publish = windowsPublisher({"--gzip", "--chunks", release, "server/patch", list});
        ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    }

    // One release behind: the old level differs in one stretch, so that its
    // other chunks are found in the installed file and only the changed ones fetched.
    testsupport::TempDir install;
    std::string oldLevel = level;
    std::fill(oldLevel.begin() + 700 * 1024, oldLevel.begin() + 710 * 1024, 'x');
    writeFile(install / "data/levels/level2.dat", oldLevel);
    writeFile(install / "data/notes.txt", "the old notes\n");
    writeFile(install / "Patch.exe", "not a program: the old patcher must be replaced before it runs");
    writeFile(install / "Quillet.exe", readFile(bin + "/Quillet.exe"));
    testsupport::WindowsStyleHttpServer server(work / "server");
    writeFile(install / "patch.cfg", e2e::configText(wine::programsConfig(server.server())));

    const wine::Outcome quillet = wine::run(install / "Quillet.exe", {}, install.path(), 120, "run.out", "run.err");
    ASSERT_TRUE(quillet.ended) << quillet.out << quillet.err;
    EXPECT_EQ(quillet.status, 0) << quillet.out << quillet.err;
    ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 90))
        << readFile(install / "run.out") << readFile(install / "run.err");
    for (const std::string& name : listTree(work / "release"))
        EXPECT_TRUE(readFile(install / name) == readFile(work / ("release/" + name))) << name;
    EXPECT_TRUE(readFile(install / "Patch.exe") == patchExe);
    EXPECT_EQ(readFile(install / "patcher/notes.txt"), "what changed in the patcher\n");

    // The Windows client asks with escaped backslashes; the chunks and the copy were used.
    const std::vector<std::string> requests = server.requests();
    std::string log;
    for (const std::string& target : requests)
        log += target + "\n";
    auto asked = [&](const std::string& target) {
        return std::find(requests.begin(), requests.end(), target) != requests.end();
    };
    EXPECT_TRUE(asked("/patch/.%5Cclient.sh")) << log;
    EXPECT_TRUE(asked("/patch/data%5Cnotes.txt.gz")) << log;
    EXPECT_FALSE(asked("/patch/data%5Clevels%5Clevel2.dat")) << "fetched whole\n" << log;
    EXPECT_TRUE(anyStartsWith(requests, "/patch/chunks%5C")) << log;

    // nginx on Linux finds no file for the same request: it needs the flat names.
    testsupport::NginxServer nginx(work / "server");
    const wine::Outcome fetched = wine::run(bin + "/../tests/wininet_fetch.exe",
                                            {"http", nginx.server(), "/patch/data\\notes.txt", "notes.txt", "10"},
                                            work.path(), 60, "fetch.out", "fetch.err");
    ASSERT_TRUE(fetched.ended);
    EXPECT_NE(fetched.out.find("status 404 Not Found"), std::string::npos) << fetched.out << fetched.err;
}

// The folder remembers how it is published: mkpatchlist.exe tells what a
// publish would do with --dry-run and leaves the folder as it was, and
// refuses a publish that would drop the chunks the live list offers until
// --no-chunks says so.
TEST_F(PublisherUnderWineTest, ADryRunWritesNothingAndDroppingChunksIsRefusedUnlessSaid)
{
    wine::Outcome publish = windowsPublisher({"--gzip", "--chunks", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    writeFile(work / "release/data/notes.txt", std::string(200 * 1024, 'n') + "second edition\n");
    std::remove((work / "release/client.sh").c_str());
    auto contents = [&] { return testsupport::folderSnapshot(work / "server/patch"); };
    const auto before = contents();

    publish = windowsPublisher({"--gzip", "--chunks", "--prune", "--dry-run", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    EXPECT_NE(publish.out.find("  changed   data/notes.txt (200.0 KiB): a client fetches "), std::string::npos)
        << publish.out;
    EXPECT_NE(publish.out.find("as its gzip copy"), std::string::npos) << publish.out;
    EXPECT_NE(publish.out.find("  removed   client.sh ("), std::string::npos) << publish.out;
    EXPECT_NE(publish.out.find("0 added, 1 changed, 1 removed, 2 unchanged"), std::string::npos) << publish.out;
    EXPECT_NE(publish.out.find("--prune would remove 0 files (0 bytes)"), std::string::npos) << publish.out;
    EXPECT_NE(publish.out.find("Nothing was written (--dry-run)"), std::string::npos) << publish.out;
    EXPECT_TRUE(contents() == before) << "a dry run changed the server folder";

    publish = windowsPublisher({"--gzip", "release", "server/patch", "client.lst"});
    EXPECT_EQ(publish.status, 1) << publish.out << publish.err;
    EXPECT_NE(publish.err.find("offers chunks and this publish would not"), std::string::npos) << publish.err;
    EXPECT_NE(publish.err.find("--no-chunks"), std::string::npos) << publish.err;
    EXPECT_TRUE(contents() == before) << "a refused publish changed the server folder";

    publish = windowsPublisher({"--gzip", "--no-chunks", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    EXPECT_EQ(readFile(work / "server/patch/client.lst").find("ChunkIndex="), std::string::npos);
    expectVerified("client.lst");
}

// A signed publish with mkpatchlist.exe counts on the live list's sequence only
// when its signature vouches for it, as the Linux publisher does: raised by
// hand to the largest one installations accept, it stops the publish and the
// folder stays as it was. The key file's mode is not looked at on Windows,
// where the mode bits do not say who may read a file.
TEST_F(PublisherUnderWineTest, AnEarlierReleaseIsMadeLiveAgainFromTheLinksItKept)
{
    const toolrunner::Result made = toolrunner::run({linuxPublisher, "--new-key", work / "vendor.key"}, work.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const size_t at = made.out.find("PATCHLIST_KEYS=");
    ASSERT_NE(at, std::string::npos) << made.out;
    const std::string keys = made.out.substr(at + 15, made.out.find('\n', at) - at - 15);
    const std::string first = readFile(work / "release/data/notes.txt");
    const std::vector<std::string> publish = {"--sign", "vendor.key", "--gzip", "--chunks",
                                              "release", "server/patch", "client.lst"};
    wine::Outcome outcome = windowsPublisher(publish);
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("Kept as release 1"), std::string::npos) << outcome.out;
    writeFile(work / "release/data/notes.txt", std::string(200 * 1024, 'n') + "second edition\n");
    writeFile(work / "release/data/levels/level2.dat", testsupport::randomBytes(1536 * 1024, 4));
    outcome = windowsPublisher(publish);
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;

    outcome = windowsPublisher({"--rollback", "1", "--sign", "vendor.key", "--prune", "server/patch", "client.lst"});
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("sequence 3"), std::string::npos) << outcome.out;
    EXPECT_EQ(readFile(work / "server/patch/data/notes.txt"), first);
    EXPECT_EQ(readFile(work / "server/patch/data/levels/level2.dat"), level);
    const wine::Outcome verify = windowsPublisher({"--verify", "--keys", keys, "server/patch", "client.lst"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;

    // A kept release with a link gone is refused, the live list untouched.
    const std::string live = readFile(work / "server/patch/client.lst");
    std::remove((work / "server/patch/.mkpatchlist.releases/client.lst/2/.n1-").c_str());
    outcome = windowsPublisher({"--rollback", "2", "--sign", "vendor.key", "server/patch", "client.lst"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    EXPECT_NE(outcome.err.find("the kept release 2 is damaged"), std::string::npos) << outcome.err;
    EXPECT_EQ(readFile(work / "server/patch/client.lst"), live);
}

TEST_F(PublisherUnderWineTest, ASignedPublishRefusesALiveListWhoseSequenceWasRaisedByHand)
{
    const toolrunner::Result made = toolrunner::run({linuxPublisher, "--new-key", work / "vendor.key"}, work.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const size_t at = made.out.find("PATCHLIST_KEYS=");
    ASSERT_NE(at, std::string::npos) << made.out;
    const std::string keys = made.out.substr(at + 15, made.out.find('\n', at) - at - 15);
    ASSERT_EQ(::chmod((work / "vendor.key").c_str(), 0644), 0);

    wine::Outcome publish =
        windowsPublisher({"--sign", "vendor.key", "--sequence", "5", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    const std::string list = readFile(work / "server/patch/client.lst");
    const size_t sequence = list.find("Sequence=5 ");
    ASSERT_NE(sequence, std::string::npos) << list;
    writeFile(work / "server/patch/client.lst",
              list.substr(0, sequence) + "Sequence=9999999999999999999" + list.substr(sequence + 10));
    auto contents = [&] { return testsupport::folderSnapshot(work / "server/patch"); };
    const auto before = contents();

    publish = windowsPublisher({"--sign", "vendor.key", "release", "server/patch", "client.lst"});
    EXPECT_EQ(publish.status, 1) << publish.out << publish.err;
    EXPECT_NE(publish.err.find("does not match its signature (changed, or signed under another name), so its "
                               "sequence (it gives 9999999999999999999) cannot be counted on"),
              std::string::npos)
        << publish.err;
    EXPECT_NE(publish.err.find("--sequence N to go on deliberately"), std::string::npos) << publish.err;
    EXPECT_TRUE(contents() == before) << "a refused publish changed the server folder";

    publish = windowsPublisher({"--sign", "vendor.key", "--sequence", "6", "release", "server/patch", "client.lst"});
    ASSERT_EQ(publish.status, 0) << publish.out << publish.err;
    EXPECT_NE(publish.out.find("(it gives 9999999999999999999) is ignored, --sequence 6 is used"), std::string::npos)
        << publish.out;
    const wine::Outcome verify = windowsPublisher({"--verify", "--keys", keys, "server/patch", "client.lst"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("sequence 6"), std::string::npos) << verify.out;
}

// A wine prefix of the test's own, a copy of the shared one (as
// scripts/wine-run-display makes), so that its wineserver is the test's alone
// and can be started under strace. WINEPREFIX names it for the test's lifetime.
class OwnWinePrefix {
public:
    OwnWinePrefix()
    {
        const char* shared = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        sharedPrefix = shared && *shared ? shared : std::string(home ? home : "/root") + "/.wine";
        path = testsupport::makeTempDir("quillet-wine-switch");
        // The shared prefix is in use by the tests running beside this one:
        // a file of theirs can go while it is copied, which cp reports but
        // which the copy does not need. What it needs is checked instead.
        // Its registry reaches the disk a little after the prefix is made:
        // waited for, bounded.
        e2e::waitUntil([&] { return exists(sharedPrefix + "/system.reg") && exists(sharedPrefix + "/user.reg"); },
                       30);
        for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
            [[maybe_unused]] int ignored =
                std::system(("cp -a '" + sharedPrefix + "/.' '" + path + "/' 2>/dev/null").c_str());
            copied = exists(path + "/system.reg") && exists(path + "/user.reg") &&
                     exists(path + "/drive_c/windows/system32");
        }
        setenv("WINEPREFIX", path.c_str(), 1);
    }
    ~OwnWinePrefix()
    {
        stopServer();
        setenv("WINEPREFIX", sharedPrefix.c_str(), 1);
        testsupport::removeTree(path);
    }
    bool ready() const { return copied; }

    void stopServer()
    {
        [[maybe_unused]] int ignored = std::system("timeout 20 wineserver -k >/dev/null 2>&1 </dev/null; "
                                                   "timeout 20 wineserver -w >/dev/null 2>&1 </dev/null");
    }

    // wineserver under strace with the strace options given (none running
    // for the prefix before), once its socket is there for the programs.
    std::unique_ptr<e2e::Program> startTracedServer(const std::vector<std::string>& straceOptions,
                                                    const std::string& logs)
    {
        stopServer();
        std::vector<std::string> argv = {"strace", "-f", "-qq"};
        argv.insert(argv.end(), straceOptions.begin(), straceOptions.end());
        argv.insert(argv.end(), {"wineserver", "-f", "-p"});
        auto server = std::make_unique<e2e::Program>("/usr/bin/strace", argv, path, logs + "/server.out",
                                                     logs + "/server.err");
        // The socket is in server-DEV-INO (of the prefix) in the server
        // folder: /tmp/.wine-UID, or where Debian's wine keeps it, the
        // folder of /tmp that the prefix's file "wineserver" names.
        std::string folder = "/tmp/.wine-" + std::to_string(::getuid());
        if (exists(path + "/wineserver"))
            folder = "/tmp/" + readFile(path + "/wineserver");
        struct stat st;
        char inode[64] = "";
        if (::stat(path.c_str(), &st) == 0)
            std::snprintf(inode, sizeof inode, "/server-%llx-%llx/socket",
                          static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino));
        const std::string name = folder + inode;
        EXPECT_TRUE(e2e::waitUntil([&] { return exists(name); }, 20)) << "wineserver did not start: " << name;
        return server;
    }

private:
    std::string sharedPrefix;
    std::string path;
    bool copied = false;
};

TEST_F(PublisherUnderWineTest, APublishKilledAtEachRenameIsCompletedByTheNextRun)
{
    ASSERT_TRUE(exists("/usr/bin/strace")) << "strace is missing (scripts/setup installs it)";
    OwnWinePrefix prefix;
    ASSERT_TRUE(prefix.ready()) << "the shared wine prefix could not be copied";
    TempDir logs;
    writeFile(work / "second/client.sh", "#!/bin/sh\necho the second client\n");
    writeFile(work / "second/data/levels/level2.dat", level);
    writeFile(work / "second/data/notes.txt", std::string(200 * 1024, 'n') + "second edition\n");
    writeFile(work / "second/docs/en/read me.txt", "read me again\n");
    const std::vector<std::string> publishSecond = {"--gzip", "--chunks", "second", "server/patch",
                                                    "client.lst"};
    auto freshServer = [&] {
        testsupport::removeTree(work / "server");
        const wine::Outcome first =
            windowsPublisher({"--gzip", "--chunks", "release", "server/patch", "client.lst"});
        ASSERT_EQ(first.status, 0) << first.out << first.err;
    };
    auto servesEdition = [&](const std::string& release) {
        for (const std::string& name : listTree(work / release))
            if (readFile(work / ("server/patch/" + name)) != readFile(work / (release + "/" + name)))
                return false;
        return true;
    };

    // The renames of the switch, as the server makes them.
    freshServer();
    const std::string oldList = readFile(work / "server/patch/client.lst");
    {
        auto server = prefix.startTracedServer({"-o", logs / "trace", "-e", "trace=rename"}, logs.path());
        const wine::Outcome traced = windowsPublisher(publishSecond);
        ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
        prefix.stopServer();
        ASSERT_TRUE(server->waitFor(20));
    }
    std::istringstream trace(readFile(logs / "trace"));
    int renames = 0;
    for (std::string line; std::getline(trace, line);)
        renames +=
            line.find("rename(") != std::string::npos && line.find("/server/patch/") != std::string::npos;
    // The journal, the three changed files and the copy, the list.
    ASSERT_GE(renames, 6);

    for (int n = 1; n <= renames; ++n) {
        SCOPED_TRACE("killed at rename " + std::to_string(n));
        freshServer();
        {
            auto server = prefix.startTracedServer(
                {"-o", "/dev/null", "-e", "inject=rename:signal=SIGKILL:when=" + std::to_string(n)},
                logs.path());
            // The program ends with its server, before it could say it published.
            const wine::Outcome killed = windowsPublisher(publishSecond);
            EXPECT_EQ(killed.out.find("Published"), std::string::npos) << killed.out;
            ASSERT_TRUE(server->waitFor(20)) << "the server was not killed";
            EXPECT_EQ(server->status(), 128 + SIGKILL);
        }
        // Every other one completed by --verify, the others by the publish again.
        const bool byVerify = n % 2 == 1;
        const wine::Outcome next = byVerify ? windowsPublisher({"--verify", "server/patch", "client.lst"})
                                            : windowsPublisher(publishSecond);
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        if (next.out.find("Completing the publish of client.lst that was interrupted") != std::string::npos) {
            EXPECT_TRUE(servesEdition("second"));
        } else {
            // Killed before the journal was in place: the old release, whole.
            EXPECT_EQ(n, 1) << next.out;
            EXPECT_TRUE(byVerify ? servesEdition("release") &&
                                       readFile(work / "server/patch/client.lst") == oldList
                                 : servesEdition("second"));
        }
        expectVerified("client.lst");
    }
}

} // namespace
