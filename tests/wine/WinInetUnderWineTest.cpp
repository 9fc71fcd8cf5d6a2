// The Windows internet client (WinINet) under wine against the local servers:
// whole bodies byte for byte, gzip copies left encoded, bodies that end early,
// stalls bounded by the time-out, refused connections, FTP, and backslashes in
// request targets. Each case runs tests/windows/tools/wininet_fetch.exe once.
//
// Where wine's WinINet differs from Windows', the backend is written for
// Windows and the difference is named at the case that meets it.
#include "tests/support/TestSupport.h"
#include "tests/support/WineRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

using testsupport::TempDir;

namespace {

class WinInetUnderWine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (wine::windowsBin().empty())
            GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
        tool = wine::windowsBin() + "/../tests/wininet_fetch.exe";
    }

    // One transfer; answers the tool's output lines.
    std::string fetch(const std::vector<std::string>& arguments, double seconds = 60)
    {
        const wine::Outcome outcome = wine::run(tool, arguments, work.path(), seconds);
        EXPECT_TRUE(outcome.ended) << "wininet_fetch did not end within " << seconds << " s";
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        return outcome.out;
    }

    // The error line's code and seconds, or -1 when there is none.
    static int errorCode(const std::string& out, double* seconds = nullptr)
    {
        const auto at = out.find("error ");
        if (at == std::string::npos)
            return -1;
        std::istringstream line(out.substr(at + 6));
        int code = -1;
        double took = 0;
        line >> code >> took;
        if (seconds)
            *seconds = took;
        return code;
    }

    std::string tool;
    TempDir work;
};

TEST_F(WinInetUnderWine, BodiesArriveByteForByteWithTheirStatusText)
{
    TempDir root;
    const std::string data = testsupport::randomBytes(300000, 11);
    testsupport::writeFile(root / "patch/big.bin", data);
    testsupport::NginxServer nginx(root.path());
    const std::string out = fetch({"http", nginx.server(), "/patch/big.bin", "big.bin", "10"});
    EXPECT_NE(out.find("status 200 OK\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ok 300000\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::readFile(work / "big.bin"), data);

    const std::string missing = fetch({"http", nginx.server(), "/patch/none.bin", "none.bin", "10"});
    EXPECT_NE(missing.find("status 404 Not Found\n"), std::string::npos) << missing;
}

TEST_F(WinInetUnderWine, GzipCopiesLabelledContentEncodingAreNotDecoded)
{
    // Bytes that are a gzip stream in all but content; a decoding client would
    // fail on them or change them, and the engine must see them as sent.
    const std::string gzip = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                             testsupport::randomBytes(5000, 4);
    testsupport::ScriptedHttpServer server;
    testsupport::ScriptedHttpServer::Route route;
    route.body = gzip;
    route.extraHeaders = "Content-Encoding: gzip\r\n";
    server.route("/patch/f.dat.gz", route);
    server.start();
    const std::string out = fetch({"http", server.server(), "/patch/f.dat.gz", "f.gz", "10"});
    EXPECT_NE(out.find("ok 5010\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::readFile(work / "f.gz"), gzip);
}

TEST_F(WinInetUnderWine, RangeRequestsGetTheRestAndTheAnswersHeadersAreRead)
{
    // What a resumed download sends: the rest, guarded by the validator.
    const std::string data = testsupport::randomBytes(20000, 6);
    testsupport::ScriptedHttpServer server;
    testsupport::ScriptedHttpServer::Route route;
    route.body = data;
    route.extraHeaders = "ETag: \"v1\"\r\n";
    route.ranges = true;
    server.route("/patch/r.bin", route);
    server.start();

    const std::string rest = fetch({"httpheaders", server.server(), "/patch/r.bin", "rest.bin", "10",
                                    "Range: bytes=15000-", "If-Range: \"v1\""});
    EXPECT_NE(rest.find("status 206 Partial Content\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("header ETag \"v1\"\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("header Content-Range bytes 15000-19999/20000\n"), std::string::npos) << rest;
    EXPECT_EQ(testsupport::readFile(work / "rest.bin"), data.substr(15000));

    // Another validator: the file changed, so all of it comes.
    const std::string whole = fetch({"httpheaders", server.server(), "/patch/r.bin", "whole.bin", "10",
                                     "Range: bytes=15000-", "If-Range: \"v0\""});
    EXPECT_NE(whole.find("status 200 OK\n"), std::string::npos) << whole;
    EXPECT_EQ(testsupport::readFile(work / "whole.bin"), data);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/patch/r.bin bytes=15000-", "/patch/r.bin bytes=15000-"}));
}

TEST_F(WinInetUnderWine, ABodyThatEndsBeforeItsLengthIsAnAbortedConnection)
{
    // wine's InternetReadFile reports the early end as a normal one; only the
    // count against Content-Length tells.
    testsupport::ScriptedHttpServer server;
    testsupport::ScriptedHttpServer::Route route;
    route.body = testsupport::randomBytes(1000, 5);
    route.announcedLength = 5000;
    server.route("/patch/short.bin", route);
    server.start();
    const std::string out = fetch({"http", server.server(), "/patch/short.bin", "short.bin", "10"});
    EXPECT_EQ(errorCode(out), 12030) << out;
    EXPECT_NE(out.find("1000 of 5000 bytes"), std::string::npos) << out;
}

TEST_F(WinInetUnderWine, StallsEndWithTheTimeoutWithinItsBound)
{
    // wine sets no receive time-out of its own and answers a time-out with 12030
    // or 10060; the backend's watchdog bounds each call and reports 12002.
    struct Case {
        const char* name;
        double stallSeconds;
        double bodyStallAfter;
    } cases[] = {{"before the answer", 60, -1}, {"in the body", 60, 100}};
    for (const Case& c : cases) {
        testsupport::ScriptedHttpServer server;
        testsupport::ScriptedHttpServer::Route route;
        route.body = testsupport::randomBytes(1000, 6);
        route.stallSeconds = c.stallSeconds;
        route.bodyStallAfter = c.bodyStallAfter;
        server.route("/patch/stall.bin", route);
        server.start();
        const std::string out = fetch({"http", server.server(), "/patch/stall.bin", "stall.bin", "2"}, 30);
        double seconds = 0;
        EXPECT_EQ(errorCode(out, &seconds), 12002) << c.name << ": " << out;
        EXPECT_GE(seconds, 1.5) << c.name;
        EXPECT_LT(seconds, 6.0) << c.name << ": a stall must end near the time-out";
    }
}

TEST_F(WinInetUnderWine, ARefusedConnectionShowsWhenTheConnectionIsMade)
{
    const std::string out =
        fetch({"http", "127.0.0.1:" + std::to_string(testsupport::unusedPort()), "/x", "x", "5"});
    EXPECT_EQ(errorCode(out), 12029) << out;
    EXPECT_EQ(out.find("status"), std::string::npos) << out;
}

TEST_F(WinInetUnderWine, BackslashesInTargetsReachTheServerAsTheListWroteThem)
{
    // wine turns "\" into "/" in a request path; the backend sends it escaped,
    // and the server decodes it back to the name on its disk.
    TempDir root;
    testsupport::writeFile(root.path() + "/patch/data\\x.dat", "backslash");
    testsupport::NginxServer nginx(root.path());
    const std::string out = fetch({"http", nginx.server(), "/patch/data\\x.dat", "x.dat", "10"});
    EXPECT_NE(out.find("status 200 OK"), std::string::npos) << out;
    EXPECT_EQ(testsupport::readFile(work / "x.dat"), "backslash");
}

TEST_F(WinInetUnderWine, FtpFilesAreReadAndFetchedAndAMissingOneLeavesNoFile)
{
    TempDir root;
    const std::string data = testsupport::randomBytes(100000, 8);
    testsupport::writeFile(root / "patch/f.bin", data);
    testsupport::FtpServer ftp(root.path());
    const std::string read = fetch({"ftp", ftp.server(), "patch", "f.bin", "read.bin", "10"});
    EXPECT_NE(read.find("ok 100000\n"), std::string::npos) << read;
    EXPECT_EQ(testsupport::readFile(work / "read.bin"), data);

    const std::string got = fetch({"ftpget", ftp.server(), "patch", "f.bin", "got.bin", "10"});
    EXPECT_NE(got.find("ok fetched"), std::string::npos) << got;
    EXPECT_EQ(testsupport::readFile(work / "got.bin"), data);

    const std::string missing = fetch({"ftpget", ftp.server(), "patch", "none.bin", "none.bin", "10"});
    EXPECT_NE(missing.find("refused"), std::string::npos) << missing;
    EXPECT_FALSE(testsupport::exists(work / "none.bin"));

    const std::string noDirectory = fetch({"ftp", ftp.server(), "nowhere", "f.bin", "x.bin", "10"});
    EXPECT_NE(noDirectory.find("refused"), std::string::npos) << noDirectory;
}

} // namespace

namespace {

// A server that is never silent but sends next to nothing ends like a silent
// one; a slow one above the floor rate completes.
TEST_F(WinInetUnderWine, ATrickleBelowTheFloorRateEndsLikeAStall)
{
    testsupport::ScriptedHttpServer server;
    testsupport::ScriptedHttpServer::Route trickle;
    trickle.body = std::string(200, 't');
    trickle.trickleBytes = 1;
    trickle.trickleSeconds = 0.4; // never silent for the time-out of 2 s
    server.route("/patch/trickle.bin", trickle);
    testsupport::ScriptedHttpServer::Route slow;
    slow.body = std::string(12000, 's');
    slow.trickleBytes = 600;
    slow.trickleSeconds = 0.1; // about 6 KiB/s for 2 s
    server.route("/patch/slow.bin", slow);
    server.start();

    const std::string out = fetch({"http", server.server(), "/patch/trickle.bin", "trickle.bin", "2"}, 60);
    double seconds = 0;
    EXPECT_EQ(errorCode(out, &seconds), 12002) << out;
    EXPECT_LT(seconds, 8.0) << "the whole trickle takes 80 s";

    const std::string fine = fetch({"http", server.server(), "/patch/slow.bin", "slow.bin", "2"}, 60);
    EXPECT_NE(fine.find("ok 12000\n"), std::string::npos) << fine;
}

// The FTP get: a transfer the server breaks off with 426, and one past the
// bound, answer false; nothing past the bound is written.
TEST_F(WinInetUnderWine, FtpGetOfACutOrTooLongFileAnswersFalse)
{
    testsupport::ScriptedFtpServer ftp;
    testsupport::ScriptedFtpServer::File cut;
    cut.body = std::string(5000, 'c');
    cut.abortAfter = 3000;
    ftp.serve("/patch/cut.txt", cut);
    ftp.serve("/patch/exact.txt", {std::string(1000, 'e')});
    ftp.start();

    const std::string aborted = fetch({"ftpget", ftp.server(), "patch", "cut.txt", "cut.txt", "10"});
    EXPECT_NE(aborted.find("refused"), std::string::npos) << aborted;
    const std::string exact = fetch({"ftpget", ftp.server(), "patch", "exact.txt", "exact.txt", "10", "1000"});
    EXPECT_NE(exact.find("ok fetched"), std::string::npos) << exact;
    const std::string tooLong = fetch({"ftpget", ftp.server(), "patch", "exact.txt", "long.txt", "10", "999"});
    EXPECT_NE(tooLong.find("refused"), std::string::npos) << tooLong;
    EXPECT_LE(testsupport::readFile(work / "long.txt").size(), 999u);
}

} // namespace
