// The internet client itself: sessions, request status lines, connection
// reuse, cache headers, URL opening and error codes, against real servers.
#include "platform/Internet.h"

#include "InternetChecks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace testsupport;
using platform::InternetSession;
namespace accessType = platform::accessType;
namespace internetError = platform::internetError;

namespace {

TEST(InternetSessionTest, AccessTypes)
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY", "all_proxy",
                             "ALL_PROXY"})
        unsetenv(name);
    EXPECT_NO_THROW(InternetSession::open(accessType::preconfig));
    EXPECT_NO_THROW(InternetSession::open(accessType::direct));
    EXPECT_NE(internetErrorOf([] { InternetSession::open(accessType::proxy); }), 0);
    EXPECT_NE(internetErrorOf([] { InternetSession::open(-1); }), 0);
    setenv("ftp_proxy", "http://127.0.0.1:9", 1);
    EXPECT_NO_THROW(InternetSession::open(accessType::proxy));
    unsetenv("ftp_proxy");
}

TEST(HttpRequestTest, StatusLineIsReportedExactly)
{
    struct Case {
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {200, "OK"}, {200, "Ok"}, {404, "Not Found"}, {503, "Service  Unavailable Now"}, {200, ""},
        {204, "No Content"},
    };
    ScriptedHttpServer http;
    for (size_t i = 0; i < std::size(cases); ++i) {
        ScriptedHttpServer::Route r;
        r.status = cases[i].status;
        r.reason = cases[i].reason;
        r.body = cases[i].status == 204 ? "" : "body " + std::to_string(i);
        http.route("/r" + std::to_string(i), r);
    }
    http.start();

    auto session = InternetSession::open(accessType::direct, 5);
    auto connection = session->getHttpConnection(http.server());
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto request = connection->openRequest("/r" + std::to_string(i));
        ASSERT_TRUE(request);
        std::string text = "unset";
        EXPECT_FALSE(request->queryStatusText(text)) << "no answer before send";
        ASSERT_TRUE(request->send());
        ASSERT_TRUE(request->queryStatusText(text));
        EXPECT_EQ(text, cases[i].reason);
        EXPECT_EQ(request->statusCode(), cases[i].status);
        EXPECT_EQ(readAll(*request), cases[i].status == 204 ? "" : "body " + std::to_string(i));
        EXPECT_EQ(request->read(&text[0], 1), 0u) << "the end stays the end";
        request->close();
    }
}

TEST(HttpRequestTest, ObjectPathMustStartWithSlash)
{
    TempDir root;
    NginxServer nginx(root.path());
    auto session = InternetSession::open(accessType::direct, 5);
    auto connection = session->getHttpConnection(nginx.server());
    EXPECT_FALSE(connection->openRequest("relative"));
    EXPECT_FALSE(connection->openRequest(""));
}

TEST(HttpRequestTest, RequestsReuseTheConnectionAndBypassCaches)
{
    TempDir root;
    for (int i = 0; i < 3; ++i)
        writeFile(root / ("f" + std::to_string(i)), randomBytes(20000, i));
    NginxServer nginx(root.path());
    auto session = InternetSession::open(accessType::direct, 5);
    auto connection = session->getHttpConnection(nginx.server());
    for (int i = 0; i < 3; ++i) {
        auto request = connection->openRequest("/f" + std::to_string(i));
        ASSERT_TRUE(request->send());
        EXPECT_EQ(readAll(*request), randomBytes(20000, i));
        request->close();
    }
    std::vector<std::string> log = nginx.accessLog();
    ASSERT_EQ(log.size(), 3u);
    std::string connectionId = log[0].substr(0, log[0].find(' '));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i], connectionId + " \"GET /f" + std::to_string(i) + " HTTP/1.1\" \"no-cache\" \"no-cache\"");
    }
}

TEST(HttpRequestTest, RequestClosedEarlyDoesNotDisturbTheNext)
{
    TempDir root;
    std::string big = randomBytes(3 * 1024 * 1024, 1);
    writeFile(root / "big", big);
    writeFile(root / "small", "small");
    NginxServer nginx(root.path());
    auto session = InternetSession::open(accessType::direct, 5);
    auto connection = session->getHttpConnection(nginx.server());
    auto first = connection->openRequest("/big");
    ASSERT_TRUE(first->send());
    char buffer[1024];
    ASSERT_EQ(first->read(buffer, sizeof buffer), sizeof buffer);
    first->close();
    auto second = connection->openRequest("/small");
    ASSERT_TRUE(second->send());
    EXPECT_EQ(readAll(*second), "small");
}

TEST(HttpConnectionTest, ConnectingSendsNoRequest)
{
    ScriptedHttpServer http;
    http.start();
    auto session = InternetSession::open(accessType::direct, 5);
    auto connection = session->getHttpConnection(http.server());
    auto request = connection->openRequest("/one");
    ASSERT_TRUE(request->send());
    request->close();
    ASSERT_TRUE(http.waitForRequests(1, 5));
    EXPECT_EQ(http.requests(), std::vector<std::string>{"/one"});
}

TEST(HttpConnectionTest, ErrorTextNamesTheHost)
{
    auto session = InternetSession::open(accessType::direct, 2);
    std::string server = "127.0.0.1:" + std::to_string(unusedPort());
    try {
        session->getHttpConnection(server);
        FAIL() << "connected to nothing";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.errorCode(), internetError::cannotConnect);
        EXPECT_NE(e.getErrorMessage().find(server), std::string::npos) << e.getErrorMessage();
    }
}

TEST(OpenUrlTest, OpensOnceAndLeavesTheAnswerUnread)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route big;
    big.body = randomBytes(2 * 1024 * 1024, 3);
    http.route("/report?a=1&b=%25", big);
    http.start();
    auto session = InternetSession::open(accessType::direct, 5);
    auto answer = session->openUrl("http://" + http.server() + "/report?a=1&b=%25");
    ASSERT_TRUE(answer);
    answer->close();
    session->close();
    ASSERT_TRUE(http.waitForRequests(1, 5));
    EXPECT_EQ(http.requests(), std::vector<std::string>{"/report?a=1&b=%25"});
}

TEST(OpenUrlTest, BadUrlsRaise)
{
    auto session = InternetSession::open(accessType::direct, 2);
    const std::string urls[] = {"", "not a url", "file:///etc/passwd", "gopher://127.0.0.1/",
                                "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x", "http://nothing.invalid/x"};
    for (const auto& url : urls)
        EXPECT_NE(internetErrorOf([&] { session->openUrl(url); }), 0) << url;
}

TEST(OpenUrlTest, SilentServerIsBounded)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route silent;
    silent.stallSeconds = 30;
    http.route("/r", silent);
    http.start();
    auto session = InternetSession::open(accessType::direct, 1);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(internetErrorOf([&] { session->openUrl("http://" + http.server() + "/r"); }),
              internetError::timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(FtpConnectionTest, MissingFileRaisesAndGetFileFails)
{
    TempDir root;
    TempDir local;
    writeFile(root / "a.txt", "a");
    FtpServer ftp(root.path());
    auto session = InternetSession::open(accessType::direct, 5);
    auto connection = session->getFtpConnection(ftp.server());
    EXPECT_EQ(internetErrorOf([&] { connection->openFile("missing.txt"); }), internetError::extendedError);
    EXPECT_FALSE(connection->getFile("missing.txt", local / "m"));
    EXPECT_TRUE(connection->getFile("a.txt", local / "a"));
    EXPECT_EQ(readFile(local / "a"), "a");
    EXPECT_FALSE(connection->setCurrentDirectory(""));
    connection->close();
    connection->close();
    EXPECT_FALSE(connection->setCurrentDirectory("x"));
}

} // namespace
