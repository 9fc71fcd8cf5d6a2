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
#include "tests/e2e/PatchServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"
#include "tests/support/WineRunner.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>

using testsupport::exists;
using testsupport::listTree;
using testsupport::readFile;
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

// A signed publish with mkpatchlist.exe counts on the live list's sequence only
// when its signature vouches for it, as the Linux publisher does: raised by
// hand to the largest one installations accept, it stops the publish and the
// folder stays as it was. The key file's mode is not looked at on Windows,
// where the mode bits do not say who may read a file.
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
    auto contents = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& name : listTree(work / "server/patch"))
            files[name] = readFile(work / ("server/patch/" + name));
        return files;
    };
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

} // namespace
