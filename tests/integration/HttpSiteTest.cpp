// HttpSite against real servers: nginx for files as they are on disk, our
// scripted server for exact request targets, odd reason phrases, stalls and
// short bodies.
#include "patchcore/HttpSite.h"

#include "tests/support/InternetChecks.h"
#include "tests/support/TestSupport.h"

#include "platform/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>

using namespace testsupport;

namespace {

// The nginx tests compare files fetched through HttpSite with those on disk; the scripted tests
// set exact replies and check how HttpSite reads them. An HttpSite is constructed, given a
// directory and asked for names with openFile or fetchFile. A reply that does not count as success
// gives a null file or false, with the reason kept in refusal(), whereas connection faults,
// time-outs and short bodies raise. The last group changes the proxy variables of the environment,
// which belong to the whole process.
const ConnectionMode& direct = ConnectionMode::directConnection;

class NginxSiteTest : public ::testing::Test {
protected:
    NginxSiteTest()
    {
        writeFile(root / "patch/list.xml", "<Head/>");
        writeFile(root / "patch/big.bin", big);
        // The backslashes belong to the name of a single file in patch; no directories data or sub
        // are made.
        writeFile(root / "patch/data\\sub\\file.bin", "backslashed");
        writeFile(root / "patch/empty.bin", "");
        writeFile(root / "top.txt", "at the root");
        nginx = std::make_unique<NginxServer>(root.path());
    }

    TempDir root;
    TempDir local;
    std::string big = randomBytes(6 * 1024 * 1024 + 123, 11); // more than curl is let run ahead
    // Declared after root, so the server is destroyed before the directory it serves.
    std::unique_ptr<NginxServer> nginx;
    // Records message boxes for the whole test, so that tests can check that the site showed none.
    MessageBoxRecorder boxes;
};

TEST_F(NginxSiteTest, OpenFileReadsTheWholeFileInSmallReads)
{
    HttpSite site(nginx->server(), direct);
    ASSERT_TRUE(site.setDirectory("patch"));
    // Each block size opens the file anew. Reading one byte at a time makes the reader far slower
    // than the sender, and the content must still come out whole.
    for (size_t block : {1u, 1024u, 100000u}) {
        auto file = site.openFile("big.bin");
        ASSERT_TRUE(file);
        EXPECT_EQ(readAll(*file, block), big) << "block " << block;
        // At the end of the file, a read of zero bytes into a null buffer must answer 0 and not
        // touch the buffer.
        EXPECT_EQ(file->read(nullptr, 0), 0u);
        file->close();
    }
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(NginxSiteTest, DirectoryFormsFindTheirFiles)
{
    struct Case {
        const char* directory;
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"patch", "list.xml", "<Head/>"},
        {"/patch", "list.xml", "<Head/>"},
        {"", "top.txt", "at the root"},
        {"patch", "data\\sub\\file.bin", "backslashed"},
    };
    for (const auto& c : cases) {
        // A new site for each case, so no directory carries over from the one before.
        HttpSite site(nginx->server(), direct);
        site.setDirectory(c.directory);
        std::string target = local / "copy";
        ASSERT_TRUE(site.fetchFile(c.name, target)) << c.directory << " " << c.name;
        EXPECT_EQ(readFile(target), c.content);
    }
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(NginxSiteTest, FetchFileReplacesTheLocalFileAndCopiesEmptyFiles)
{
    HttpSite site(nginx->server(), direct);
    site.setDirectory("patch");
    std::string target = local / "tmpfile";
    // The old content is longer than list.xml, so leftovers would show if the file were not
    // truncated.
    writeFile(target, std::string(5000, 'x'));
    ASSERT_TRUE(site.fetchFile("list.xml", target));
    EXPECT_EQ(readFile(target), "<Head/>");
    ASSERT_TRUE(site.fetchFile("empty.bin", target));
    // Nothing is written for an empty body, yet the file must be there.
    EXPECT_TRUE(exists(target));
    EXPECT_EQ(readFile(target), "");
    ASSERT_TRUE(site.fetchFile("big.bin", target));
    EXPECT_EQ(readFile(target), big);
}

// The message the engine shows for a refused name, from the site's answer.
std::string refusalMessage(const RemoteSite& site, const std::string& name)
{
    // refusal() speaks of the latest request, so this has to be called before the site is asked
    // for anything else.
    return "Could not open file " + name + ": " + site.refusal();
}

TEST_F(NginxSiteTest, MissingFileAnswersTheReasonAndLeavesTheLocalFile)
{
    HttpSite site(nginx->server(), direct);
    site.setDirectory("patch");
    std::string target = local / "tmpfile";
    writeFile(target, "keep me");
    std::vector<std::string> told;
    // Over HTTP a missing name gives a null file and not an exception; the reason waits in
    // refusal().
    EXPECT_FALSE(site.openFile("nothing.xml"));
    told.push_back(refusalMessage(site, "nothing.xml"));
    EXPECT_FALSE(site.fetchFile("list2.xml", target));
    told.push_back(refusalMessage(site, "list2.xml"));
    // The refusal is known before the local file is opened for writing, so the old content
    // survives.
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_FALSE(site.fetchFile("list3.xml", local / "never"));
    told.push_back(refusalMessage(site, "list3.xml"));
    EXPECT_FALSE(exists(local / "never"));
    EXPECT_EQ(told, (std::vector<std::string>{"Could not open file nothing.xml: Not Found",
                                              "Could not open file list2.xml: Not Found",
                                              "Could not open file list3.xml: Not Found"}));
    // Telling the user is the engine's part: the site shows nothing itself.
    EXPECT_TRUE(boxes.texts().empty());
    // The site stays usable after a failed request, and a success clears the reason.
    EXPECT_TRUE(site.fetchFile("list.xml", target));
    EXPECT_EQ(site.refusal(), "");
}

TEST_F(NginxSiteTest, LocalFileThatCannotBeCreatedRaises)
{
    HttpSite site(nginx->server(), direct);
    site.setDirectory("patch");
    // The server does have list.xml, so the missing local directories are the only cause. An error
    // of the local file raises and is not turned into false.
    EXPECT_THROW(site.fetchFile("list.xml", local / "no/such/dir/file"), platform::CFileException);
}

// Gives each test a scripted server that is not yet running: the test adds its routes first and
// then calls start. The site under test is built after that, because its constructor already
// connects.
class ScriptedSiteTest : public ::testing::Test {
protected:
    using Route = ScriptedHttpServer::Route;
    // Sets only the content; the other fields keep their defaults until a test changes them.
    static Route body(const std::string& content)
    {
        Route r;
        r.body = content;
        return r;
    }

    TempDir local;
    ScriptedHttpServer http;
    MessageBoxRecorder boxes;
};

TEST_F(ScriptedSiteTest, RequestTargetsAreTheDirectoryAndNameAsGiven)
{
    struct Case {
        const char* directory;
        std::string name;
        const char* target;
    };
    // Space, %, #, ? and bytes outside printable ASCII are escaped; a raw ? or # would end the
    // path early. Slashes, backslashes and dots pass unchanged: "patch/" keeps its doubled slash,
    // and "../up/./x" must not be folded, which would turn /patch/../up/./x into /up/x.
    const Case cases[] = {
        {"patch", "list.xml", "/patch/list.xml"},
        {"", "list.xml", "/list.xml"},
        {"/patch", "list.xml", "/patch/list.xml"},
        {"patch/", "list.xml", "/patch//list.xml"},
        {"patch", "data\\sub\\file.bin", "/patch/data\\sub\\file.bin"},
        {"patch", "../up/./x", "/patch/../up/./x"},
        {"my patch", "a b%c#d?e.txt", "/my%20patch/a%20b%25c%23d%3Fe.txt"},
        {"patch", "caf\xe9\x01\x7f.txt", "/patch/caf%E9%01%7F.txt"},
    };
    // The content names its target, so an answer from the wrong route shows in the copied file.
    // Two cases share /patch/list.xml, which does no harm as their content is the same.
    for (const auto& c : cases)
        http.route(c.target, body(std::string("content of ") + c.target));
    http.start();

    HttpSite site(http.server(), direct);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // One site serves all cases, so each call must replace the directory and not add to it:
        // after "patch", the empty directory has to give /list.xml. FtpSite differs here, as its
        // relative directories build on the current one.
        site.setDirectory(c.directory);
        std::string target = local / "copy";
        ASSERT_TRUE(site.fetchFile(c.name, target)) << c.target;
        EXPECT_EQ(readFile(target), std::string("content of ") + c.target);
        expected.push_back(c.target);
    }
    // Waits until the server has recorded every request. The comparison after it is exact, so an
    // extra request or another order fails too.
    ASSERT_TRUE(http.waitForRequests(expected.size(), 5));
    EXPECT_EQ(http.requests(), expected);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(ScriptedSiteTest, OnlyStatus200WithTheExactPhraseOkCounts)
{
    struct Case {
        int status;
        const char* reason;
        bool opens;
        const char* refusal = nullptr; // what the user is told, when not the phrase
    };
    // The phrase is compared exactly, including case and a trailing blank. The refusal is normally
    // the phrase itself, but for a 404 with the phrase "OK" that would read like success, so the
    // code goes in front: "404 OK".
    const Case cases[] = {
        {200, "OK", true},
        {200, "Ok", false},
        {200, "ok", false},
        {200, "OK ", false},
        {404, "OK", false, "404 OK"}, // neither the phrase alone nor the code alone makes content
        {204, "OK", false, "204 OK"},
        {500, "Internal Server Error", false},
        {200, "", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Route r = body("payload");
        r.status = cases[i].status;
        r.reason = cases[i].reason;
        // The index gives each case its own path, /d/f0 to /d/f7.
        http.route("/d/f" + std::to_string(i), r);
    }
    http.start();

    HttpSite site(http.server(), direct);
    site.setDirectory("d");
    // Holds the messages expected from refusalMessage, in step with told. Real message boxes are
    // counted in boxes and must not appear.
    std::vector<std::string> expectedBoxes;
    std::vector<std::string> told;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Appended, not "f" + a temporary: GCC 12's Release build warns falsely there (-Wrestrict).
        std::string name = "f";
        name += std::to_string(i);
        auto file = site.openFile(name);
        EXPECT_EQ(static_cast<bool>(file), cases[i].opens) << "phrase \"" << cases[i].reason << "\"";
        if (file) {
            EXPECT_EQ(readAll(*file), "payload");
            EXPECT_EQ(site.refusal(), "");
        } else {
            expectedBoxes.push_back("Could not open file " + name + ": " +
                                    (cases[i].refusal ? cases[i].refusal : cases[i].reason));
            told.push_back(refusalMessage(site, name));
        }
    }
    EXPECT_EQ(told, expectedBoxes);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(ScriptedSiteTest, FetchWithOkLowerCaseFailsAndAnswersTheReason)
{
    Route r = body("x");
    // The same phrase rule reached through fetchFile: the server does send a body, but no local
    // file may be created for it.
    r.reason = "Ok";
    http.route("/patch/list.xml", r);
    http.start();
    HttpSite site(http.server(), direct);
    site.setDirectory("patch");
    EXPECT_FALSE(site.fetchFile("list.xml", local / "tmpfile"));
    EXPECT_FALSE(exists(local / "tmpfile"));
    EXPECT_EQ(refusalMessage(site, "list.xml"), "Could not open file list.xml: Ok");
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(ScriptedSiteTest, ServerThatStallsTimesOutWithinTheTimeout)
{
    // Nothing arrives for this route before the stall, so the time-out already strikes in
    // openFile.
    Route silent = body("never seen");
    silent.stallSeconds = 20;
    http.route("/silent", silent);
    Route midway = body(std::string(4000, 'm'));
    // The reply begins and 1500 of 4000 bytes arrive, so openFile succeeds and the time-out comes
    // out of a later read.
    midway.bodyStallAfter = 1500;
    midway.stallSeconds = 20;
    http.route("/midway", midway);
    http.start();

    // The time-out is 1 s against stalls of 20 s. Ending within 5 s therefore shows that the
    // client gave up and did not wait for the server.
    HttpSite site(http.server(), direct, 1);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(internetErrorOf([&] { site.openFile("silent"); }), platform::internetError::timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

    auto file = site.openFile("midway");
    ASSERT_TRUE(file);
    // Declared outside the lambda, so the bytes received are still there after read has raised.
    std::string received;
    char buffer[1024];
    before = std::chrono::steady_clock::now();
    int code = internetErrorOf([&] {
        while (size_t n = file->read(buffer, sizeof buffer))
            received.append(buffer, n);
    });
    EXPECT_EQ(code, platform::internetError::timeout);
    EXPECT_EQ(received, std::string(1500, 'm')) << "what arrived before the stall is delivered";
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// A server that never goes silent but sends next to nothing must end like a
// silent one; a slow one above the floor rate must not.
TEST_F(ScriptedSiteTest, TrickleBelowTheFloorRateTimesOutAndASlowTransferAboveItCompletes)
{
    Route trickle = body(std::string(200, 't'));
    trickle.trickleBytes = 1;
    trickle.trickleSeconds = 0.4; // never silent for the time-out of 1 s
    http.route("/trickle", trickle);
    // 20 pieces of 300 bytes at 0.1 s each take about 2 s, twice the time-out. The fetch must
    // still complete, so the time-out is no limit on the whole transfer.
    Route slow = body(std::string(6000, 's'));
    slow.trickleBytes = 300;
    slow.trickleSeconds = 0.1; // about 3 KiB/s for 2 s
    http.route("/slow", slow);
    http.start();

    HttpSite site(http.server(), direct, 1);
    auto file = site.openFile("trickle");
    ASSERT_TRUE(file);
    std::string received;
    char buffer[1024];
    const auto before = std::chrono::steady_clock::now();
    int code = internetErrorOf([&] {
        // Bounded: without the floor the whole trickle takes 80 s.
        while (std::chrono::steady_clock::now() - before < std::chrono::seconds(10)) {
            size_t n = file->read(buffer, sizeof buffer);
            if (n == 0)
                break;
            received.append(buffer, n);
        }
    });
    EXPECT_EQ(code, platform::internetError::timeout);
    // Well above the 1 s time-out but far below the 80 s of the full trickle.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    // At one byte every 0.4 s, about 10 bytes could arrive in the 4 s allowed above.
    EXPECT_LT(received.size(), 10u);

    std::string target = local / "slow";
    ASSERT_TRUE(site.fetchFile("slow", target));
    EXPECT_EQ(readFile(target), std::string(6000, 's'));
}

// A list fetch has a bound: a server that sends without end (or just too
// much) fills neither the disk nor, later, the memory.
TEST_F(ScriptedSiteTest, FetchPastItsBoundAnswersFalseAndWritesNothingPastIt)
{
    Route endless = body("more ");
    endless.endless = true;
    http.route("/d/endless", endless);
    http.route("/d/exact", body(std::string(1000, 'e')));
    http.start();

    HttpSite site(http.server(), direct);
    site.setDirectory("d");
    const std::string target = local / "copy";
    // Going past the bound answers false and does not raise. The test limits the size of what is
    // left in the file but not its exact length.
    EXPECT_FALSE(site.fetchFile("endless", target, 100000));
    EXPECT_LE(readFile(target).size(), 100000u);
    EXPECT_EQ(site.refusal(), "") << "nothing the server refused: nothing to tell but the failure";

    // With a body of 1000 bytes, a bound of 1000 succeeds and 999 fails, so only a byte beyond the
    // bound counts as too much.
    EXPECT_TRUE(site.fetchFile("exact", target, 1000)) << "the bound itself is allowed";
    EXPECT_EQ(readFile(target), std::string(1000, 'e'));
    EXPECT_FALSE(site.fetchFile("exact", target, 999));
    EXPECT_LE(readFile(target).size(), 999u);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(ScriptedSiteTest, ShortBodyRaisesConnectionAbortedAndKeepsWhatArrived)
{
    Route cut = body("only this");
    // Nine bytes arrive where 1000 were announced, so the end of the connection is not the end of
    // the file.
    cut.announcedLength = 1000;
    http.route("/patch/list.xml", cut);
    http.route("/patch/after.xml", body("fine"));
    http.start();

    HttpSite site(http.server(), direct);
    site.setDirectory("patch");
    std::string target = local / "tmpfile";
    EXPECT_EQ(internetErrorOf([&] { site.fetchFile("list.xml", target); }),
              platform::internetError::connectionAborted);
    // The partial file stays after the exception, so its existence does not show that the fetch
    // succeeded.
    EXPECT_EQ(readFile(target), "only this");
    // A new connection is made for the next request.
    EXPECT_TRUE(site.fetchFile("after.xml", target));
    EXPECT_EQ(readFile(target), "fine");
}

// fetchFile copies whatever openFile answers, so a site whose openFile
// answers a file of known pieces shows how the copy reads.
class PiecewiseSite : public HttpSite {
public:
    // Hands out the owner's pieces one per read and notes in the owner how much each read asked
    // for. The notes live in the owner because the file object is gone once fetchFile returns.
    class File : public platform::RemoteFile {
    public:
        File(PiecewiseSite& site) : owner(site) {}
        size_t read(void* buffer, size_t max) override
        {
            // Noted before the check for the end, so the last read, which yields nothing, is
            // counted as well.
            owner.maxima.push_back(max);
            if (nextPiece == owner.pieces.size())
                return 0;
            const std::string& piece = owner.pieces[nextPiece++];
            if (max == 0)
                return 0; // the buffer may be null then, which memcpy must never see
            // What does not fit into max is dropped, not kept for the next read. Pieces must
            // therefore be no longer than the 256 bytes fetchFile asks for.
            size_t n = std::min(piece.size(), max);
            std::memcpy(buffer, piece.data(), n);
            return n;
        }
        // Lets the test see that fetchFile closes the file itself.
        void close() override { owner.closed = true; }

    private:
        PiecewiseSite& owner;
        size_t nextPiece = 0;
    };

    using HttpSite::HttpSite;
    // The name is ignored. This replaces only the opening; fetchFile is still the one of HttpSite,
    // which is the code under test.
    std::unique_ptr<platform::RemoteFile> openFile(const std::string&) override
    {
        return std::make_unique<File>(*this);
    }

    std::vector<std::string> pieces;
    std::vector<size_t> maxima;
    bool closed = false;
};

TEST(HttpSiteFetchTest, CopiesInBlocksOf256BytesUntilAReadYieldsNothing)
{
    // No route is needed: the server is there only because the constructor of HttpSite connects.
    ScriptedHttpServer http;
    http.start();
    TempDir local;
    PiecewiseSite site(http.server(), direct);
    // Short reads do not end the copy; only a read of nothing does.
    site.pieces = {"a", std::string(256, 'b'), std::string(100, 'c'), "d"};
    std::string target = local / "tmpfile";
    ASSERT_TRUE(site.fetchFile("list.xml", target));
    EXPECT_EQ(readFile(target), "a" + std::string(256, 'b') + std::string(100, 'c') + "d");
    // Four reads for the four pieces and a fifth that finds the end, each asking for 256 bytes
    // although "a" filled only one.
    EXPECT_EQ(site.maxima, std::vector<size_t>(5, 256));
    EXPECT_TRUE(site.closed);
}

TEST(HttpSiteConnectTest, UnreachableServersRaiseWithTheirCodes)
{
    struct Case {
        std::string server;
        int code;
    };
    // A port after the name does not change how a failed lookup is reported, and a server given
    // with a path is refused as an address.
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(unusedPort()), platform::internetError::cannotConnect},
        {"nothing.invalid", platform::internetError::nameNotResolved},
        {"nothing.invalid:8080", platform::internetError::nameNotResolved},
        {"", platform::internetError::invalidUrl},
        {"127.0.0.1/evil", platform::internetError::invalidUrl},
    };
    for (const auto& c : cases)
        EXPECT_EQ(internetErrorOf([&] { HttpSite site(c.server, direct, 2); }), c.code) << c.server;
}

// Access types: the proxy environment is honoured by 0, ignored by 1, required by 3.
class AccessTypeTest : public ::testing::Test {
protected:
    // Clears both spellings of the proxy variables, so the settings of the machine running the
    // tests cannot decide the outcome. no_proxy is among them because it could exempt a host from
    // the proxy under test.
    AccessTypeTest()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                 "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
    // The environment outlives the test, so a proxy set here would otherwise reach the tests that
    // follow.
    ~AccessTypeTest() override { unsetenv("http_proxy"); }
};

TEST_F(AccessTypeTest, ProxyModeWithoutProxyRaises)
{
    TempDir root;
    NginxServer nginx(root.path());
    // Proxy mode must not fall back to a direct connection: the server is running and reachable,
    // yet the constructor raises.
    EXPECT_NE(internetErrorOf([&] { HttpSite site(nginx.server(), ConnectionMode::proxyConnection, 2); }), 0);
    // The other two reach the server directly.
    EXPECT_NO_THROW(HttpSite(nginx.server(), ConnectionMode::preconfigConnection, 2));
    EXPECT_NO_THROW(HttpSite(nginx.server(), ConnectionMode::directConnection, 2));
}

TEST_F(AccessTypeTest, ProxyFromTheEnvironment)
{
    ScriptedHttpServer proxy;
    ScriptedHttpServer::Route r;
    r.body = "via proxy";
    // A client asks a proxy for the whole URL and not just the path, so the route is keyed by the
    // full address.
    proxy.route("http://patch.invalid/patch/list.xml", r);
    proxy.start();
    setenv("http_proxy", ("http://" + proxy.server()).c_str(), 1);

    for (const ConnectionMode* mode :
         {&ConnectionMode::proxyConnection, &ConnectionMode::preconfigConnection}) {
        // patch.invalid cannot be resolved, so the content can only have come through the proxy,
        // and no local lookup of the name may get in the way.
        HttpSite site("patch.invalid", *mode, 2);
        site.setDirectory("patch");
        auto file = site.openFile("list.xml");
        ASSERT_TRUE(file) << mode->name();
        EXPECT_EQ(readAll(*file), "via proxy");
    }
    ASSERT_TRUE(proxy.waitForRequests(2, 5));
    // One request for each mode: building the site sends none of its own.
    EXPECT_EQ(proxy.requests(), (std::vector<std::string>{"http://patch.invalid/patch/list.xml",
                                                          "http://patch.invalid/patch/list.xml"}));

    // Direct ignores the proxy: the name does not resolve.
    EXPECT_EQ(internetErrorOf([&] { HttpSite site("patch.invalid", direct, 2); }),
              platform::internetError::nameNotResolved);
}

TEST_F(AccessTypeTest, DeadProxyFailsPreconfigButNotDirect)
{
    TempDir root;
    writeFile(root / "f.txt", "direct");
    NginxServer nginx(root.path());
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(unusedPort())).c_str(), 1);
    // A configured proxy that does not answer is an error in this mode too; the site does not
    // quietly go direct although the server is up.
    EXPECT_EQ(internetErrorOf([&] { HttpSite site(nginx.server(), ConnectionMode::preconfigConnection, 2); }),
              platform::internetError::cannotConnect);
    // Same environment and same server: only the access type differs.
    HttpSite site(nginx.server(), direct, 2);
    site.setDirectory("");
    auto file = site.openFile("f.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(*file), "direct");
}

} // namespace
