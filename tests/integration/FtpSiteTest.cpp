// FtpSite against Debian's pyftpdlib: anonymous passive login, directories,
// open and read, fetch over an existing file, missing files.
#include "patchcore/FtpSite.h"

#include "tests/support/InternetChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// Each test writes a small tree of files, has a test server offer it, drives an FtpSite with
// setDirectory, openFile and fetchFile, and compares what arrives with what was written. The
// fixture's tests get a fresh tree and server each; the later ones bring their own, because they
// need a server that refuses EPSV, stays silent or cuts a transfer. Failure takes two forms, and
// the tests pin down which applies. A missing directory, a missing name in fetchFile or a broken
// transfer answers false, while a failed connection, a missing name in openFile or a local file
// error raises.
const ConnectionMode& direct = ConnectionMode::directConnection;

class FtpSiteTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so root and big are ready here. The server
    // starts last and finds the tree complete.
    FtpSiteTest()
    {
        writeFile(root / "patch/list.xml", "<Head/>");
        writeFile(root / "patch/big.bin", big);
        writeFile(root / "patch/empty.bin", "");
        // On a POSIX file system this is one file in patch with a backslash in its name, not a
        // file in a directory called data.
        writeFile(root / "patch/data\\file.bin", "backslashed");
        writeFile(root / "patch/sub/inner.txt", "inner");
        writeFile(root / "top.txt", "top");
        ftp = std::make_unique<FtpServer>(root.path());
    }

    TempDir root;
    TempDir local;
    std::string big = randomBytes(700000, 5);
    // Declared after root, so it is destroyed first: the server is gone before the directory it
    // serves.
    std::unique_ptr<FtpServer> ftp;
};

TEST_F(FtpSiteTest, OpenAndReadInTheDirectory)
{
    FtpSite site(ftp->server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    auto file = site.openFile("big.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(*file), big);
    file->close();

    // An empty file must still answer a file object; only its content is empty. That keeps it
    // apart from a missing file.
    file = site.openFile("empty.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(*file), "");
    file->close();

    // Names are sent as given: a backslash is part of the name.
    file = site.openFile("data\\file.bin");
    ASSERT_TRUE(file);
    // In blocks of 3 the 11 bytes need at least four reads, so the end must be found after a short
    // last read.
    EXPECT_EQ(readAll(*file, 3), "backslashed");
}

TEST_F(FtpSiteTest, MissingDirectoryAnswersFalseAndTheSiteStaysUsable)
{
    FtpSite site(ftp->server(), direct);
    EXPECT_FALSE(site.setDirectory("nothing"));
    EXPECT_FALSE(site.setDirectory("/patch/nothing"));
    // The current directory did not change: still the root.
    std::string target = local / "copy";
    ASSERT_TRUE(site.fetchFile("top.txt", target));
    EXPECT_EQ(readFile(target), "top");

    ASSERT_TRUE(site.setDirectory("patch"));
    // The same check one level down: list.xml exists only in patch, so the fetch below succeeds
    // only if the failed change left patch current.
    EXPECT_FALSE(site.setDirectory("nothing"));
    ASSERT_TRUE(site.fetchFile("list.xml", target));
    EXPECT_EQ(readFile(target), "<Head/>");
}

TEST_F(FtpSiteTest, DirectoriesAreRelativeUnlessAbsolute)
{
    FtpSite site(ftp->server(), direct);
    std::string target = local / "copy";
    ASSERT_TRUE(site.setDirectory("patch"));
    // Builds on the step before, giving /patch/sub. inner.txt exists nowhere else.
    ASSERT_TRUE(site.setDirectory("sub"));
    ASSERT_TRUE(site.fetchFile("inner.txt", target));
    EXPECT_EQ(readFile(target), "inner");
    // A leading slash starts again from the root; taken as relative, this would look for
    // /patch/sub/patch.
    ASSERT_TRUE(site.setDirectory("/patch"));
    ASSERT_TRUE(site.fetchFile("list.xml", target));
    EXPECT_EQ(readFile(target), "<Head/>");
    ASSERT_TRUE(site.setDirectory("/"));
    ASSERT_TRUE(site.fetchFile("top.txt", target));
    EXPECT_EQ(readFile(target), "top");
}

TEST_F(FtpSiteTest, FetchOverwritesAnExistingFile)
{
    FtpSite site(ftp->server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    std::string target = local / "tmpfile";
    // Longer than the 7 bytes of list.xml, so a fetch that did not truncate would leave a tail of
    // 'o' behind.
    writeFile(target, std::string(10000, 'o'));
    ASSERT_TRUE(site.fetchFile("list.xml", target));
    EXPECT_EQ(readFile(target), "<Head/>");
    ASSERT_TRUE(site.fetchFile("empty.bin", target));
    EXPECT_EQ(readFile(target), "");
    ASSERT_TRUE(site.fetchFile("big.bin", target));
    EXPECT_EQ(readFile(target), big);
}

TEST_F(FtpSiteTest, MissingFile)
{
    FtpSite site(ftp->server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    std::string target = local / "tmpfile";
    writeFile(target, "keep");
    // The local file may be opened for writing only once the server has agreed to send, or "keep"
    // would already be lost.
    EXPECT_FALSE(site.fetchFile("nothing.xml", target));
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_FALSE(site.fetchFile("nothing.xml", local / "never"));
    EXPECT_FALSE(exists(local / "never"));
    // openFile raises for a missing name, where fetchFile answers false for the same name.
    EXPECT_NE(internetErrorOf([&] { site.openFile("nothing.xml"); }), 0);
    // Still usable afterwards.
    auto file = site.openFile("list.xml");
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(*file), "<Head/>");
}

TEST_F(FtpSiteTest, LocalFileThatCannotBeCreatedRaises)
{
    FtpSite site(ftp->server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    EXPECT_THROW(site.fetchFile("list.xml", local / "no/such/dir/file"), platform::CFileException)
        << "an error of the local file is not the server's: it is not swallowed";
}

TEST_F(FtpSiteTest, CloseTwiceIsHarmlessAndEndsTheConnection)
{
    FtpSite site(ftp->server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    auto open = site.openFile("list.xml");
    site.close();
    site.close();
    EXPECT_NE(internetErrorOf([&] { site.openFile("list.xml"); }), 0);
    // On a closed site the two calls differ in the same way as for a missing file: openFile
    // raises, fetchFile answers false.
    EXPECT_FALSE(site.fetchFile("list.xml", local / "x"));
    // A file opened before the close can still be read to its end.
    ASSERT_TRUE(open);
    EXPECT_EQ(readAll(*open), "<Head/>");
}

TEST(FtpSitePassiveTest, FallsBackToPasvWhenEpsvIsRefused)
{
    TempDir root;
    TempDir local;
    writeFile(root / "patch/list.xml", "<Head/>");
    FtpServer ftp(root.path(), false);
    FtpSite site(ftp.server(), direct, 5);
    ASSERT_TRUE(site.setDirectory("patch"));
    ASSERT_TRUE(site.fetchFile("list.xml", local / "copy"));
    EXPECT_EQ(readFile(local / "copy"), "<Head/>");
    // In passive mode each transfer opens a data connection of its own, so the fallback has to
    // work for this second one too.
    auto file = site.openFile("list.xml");
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(*file), "<Head/>");
}

TEST(FtpSiteConnectTest, UnreachableServersRaiseWithTheirCodes)
{
    struct Case {
        std::string server;
        int code;
    };
    // One case for each stage that can fail: connecting, resolving (.invalid is reserved and never
    // resolves) and reading the address itself.
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(unusedPort()), platform::internetError::cannotConnect},
        {"nothing.invalid", platform::internetError::nameNotResolved},
        {"", platform::internetError::invalidUrl},
    };
    // The constructor alone must raise, so connecting happens there and not at the first request.
    for (const auto& c : cases)
        EXPECT_EQ(internetErrorOf([&] { FtpSite site(c.server, direct, 2); }), c.code) << c.server;
}

TEST(FtpSiteConnectTest, ServerThatIsNoFtpServerTimesOut)
{
    // Accepts, then says nothing: no greeting arrives.
    ScriptedHttpServer silent;
    silent.start();
    EXPECT_EQ(internetErrorOf([&] { FtpSite site(silent.server(), direct, 1); }),
              platform::internetError::timeout);
}

} // namespace

namespace {

// What pyftpdlib will not do: break a transfer off with 426, send without end.
TEST(ScriptedFtpSiteTest, CutOrEndlessTransferAnswersFalseAndKeepsNothingPastTheBound)
{
    TempDir local;
    ScriptedFtpServer ftp;
    ScriptedFtpServer::File cut;
    cut.body = std::string(5000, 'c');
    // The server stops after 3000 of the 5000 bytes, and the local file must then hold exactly
    // those 3000.
    cut.abortAfter = 3000;
    ftp.serve("/patch/cut.txt", cut);
    ScriptedFtpServer::File endless;
    endless.body = "more ";
    endless.endless = true;
    ftp.serve("/patch/endless.txt", endless);
    ftp.serve("/patch/exact.txt", {std::string(1000, 'e')});
    ftp.start();

    FtpSite site(ftp.server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    const std::string target = local / "copy";
    EXPECT_FALSE(site.fetchFile("cut.txt", target)) << "a transfer the server aborted is no file";
    EXPECT_EQ(readFile(target), std::string(3000, 'c')) << "what arrived is kept";

    // The same site goes on after the aborted transfer, and again after this one is given up at
    // its bound.
    EXPECT_FALSE(site.fetchFile("endless.txt", target, 100000));
    EXPECT_LE(readFile(target).size(), 100000u);

    EXPECT_TRUE(site.fetchFile("exact.txt", target, 1000)) << "the bound itself is allowed";
    EXPECT_EQ(readFile(target), std::string(1000, 'e'));
    // One byte less than the 1000 the file holds, so the answer turns to false.
    EXPECT_FALSE(site.fetchFile("exact.txt", target, 999));
    EXPECT_LE(readFile(target).size(), 999u);
}

} // namespace
