// The internet client itself: sessions, request status lines, connection
// reuse, cache headers, URL opening and error codes, against real servers.
#include "platform/Internet.h"

#include "tests/support/InternetChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace testsupport;
using platform::InternetSession;
using platform::AccessType;
namespace internetError = platform::internetError;

namespace {

// Proxy access needs a proxy named in the environment: with none set, opening such a session
// raises, and ftp_proxy alone is enough to let it open. The other two modes must open with no
// proxy named.
TEST(InternetSessionTest, AccessTypes)
{
    // An ftp_proxy inherited from the machine running the tests would let the proxy session open
    // and spoil the expected error.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    EXPECT_NO_THROW(InternetSession::open(AccessType::preconfig));
    EXPECT_NO_THROW(InternetSession::open(AccessType::direct));
    EXPECT_NE(internetErrorOf([] { InternetSession::open(AccessType::proxy); }), 0);
    // Only opening the session is checked, so nothing has to listen on this port.
    setenv("ftp_proxy", "http://127.0.0.1:9", 1);
    EXPECT_NO_THROW(InternetSession::open(AccessType::proxy));
    // The environment belongs to the whole process, so the variable is removed again before later
    // tests open sessions.
    unsetenv("ftp_proxy");
}

TEST(HttpRequestTest, StatusLineIsReportedExactly)
{
    struct Case {
        int status;
        std::string reason;
    };
    // The reasons differ in ways that tidying up would lose: "Ok" against "OK", two blanks in a
    // row, no reason at all. An HTTP 204 answer carries no body, so that row expects an empty
    // read.
    const Case cases[] = {
        {200, "OK"}, {200, "Ok"},         {404, "Not Found"}, {503, "Service  Unavailable Now"},
        {200, ""},   {204, "No Content"},
    };
    ScriptedHttpServer http;
    for (size_t i = 0; i < std::size(cases); ++i) {
        ScriptedHttpServer::Route r;
        r.status = cases[i].status;
        r.reason = cases[i].reason;
        // The row's index goes into the path and the body, so an answer handed to the wrong
        // request shows: "/r3" must bring "body 3".
        r.body = cases[i].status == 204 ? "" : "body " + std::to_string(i);
        http.route("/r" + std::to_string(i), r);
    }
    http.start();

    auto session = InternetSession::open(AccessType::direct, 5);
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
        // The six requests share one connection, so each is closed before the next is opened.
        request->close();
    }
}

// A path without a leading slash, the empty one included, gives an empty request pointer, not an
// exception.
TEST(HttpRequestTest, ObjectPathMustStartWithSlash)
{
    TempDir root;
    // getHttpConnection connects at once, as ErrorTextNamesTheHost shows, so a listening server is
    // needed even though no request is sent here.
    NginxServer nginx(root.path());
    auto session = InternetSession::open(AccessType::direct, 5);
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
    auto session = InternetSession::open(AccessType::direct, 5);
    auto connection = session->getHttpConnection(nginx.server());
    for (int i = 0; i < 3; ++i) {
        auto request = connection->openRequest("/f" + std::to_string(i));
        ASSERT_TRUE(request->send());
        // randomBytes gives the same bytes for the same length and seed, so the expected content
        // can be made again instead of being kept.
        EXPECT_EQ(readAll(*request), randomBytes(20000, i));
        request->close();
    }
    std::vector<std::string> log = nginx.accessLogOf(3);
    ASSERT_EQ(log.size(), 3u);
    // The first field of a log line identifies the connection. The loop below demands the first
    // line's value in each line, so a reconnect between two requests fails the comparison.
    std::string connectionId = log[0].substr(0, log[0].find(' '));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i],
                  connectionId + " \"GET /f" + std::to_string(i) + " HTTP/1.1\" \"no-cache\" \"no-cache\"");
    }
}

// Only 1024 bytes of a 3 MiB answer are read before the close. If the rest stayed on the
// connection, the next request would take it for its own answer.
TEST(HttpRequestTest, RequestClosedEarlyDoesNotDisturbTheNext)
{
    TempDir root;
    std::string big = randomBytes(3 * 1024 * 1024, 1);
    writeFile(root / "big", big);
    writeFile(root / "small", "small");
    NginxServer nginx(root.path());
    auto session = InternetSession::open(AccessType::direct, 5);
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

// The server may see "/one" and nothing else; a request sent merely to test the connection would
// add a second entry to the list.
TEST(HttpConnectionTest, ConnectingSendsNoRequest)
{
    ScriptedHttpServer http;
    http.start();
    auto session = InternetSession::open(AccessType::direct, 5);
    auto connection = session->getHttpConnection(http.server());
    auto request = connection->openRequest("/one");
    ASSERT_TRUE(request->send());
    request->close();
    ASSERT_TRUE(http.waitForRequests(1, 5));
    EXPECT_EQ(http.requests(), std::vector<std::string>{"/one"});
}

// Connecting to a port without a listener raises in getHttpConnection itself, before a request
// exists, and the text has to contain host and port as they were given.
TEST(HttpConnectionTest, ErrorTextNamesTheHost)
{
    auto session = InternetSession::open(AccessType::direct, 2);
    std::string server = "127.0.0.1:" + std::to_string(unusedPort());
    try {
        session->getHttpConnection(server);
        FAIL() << "connected to nothing";
    } catch (const platform::CInternetException& e) {
        EXPECT_EQ(e.errorCode(), internetError::cannotConnect);
        EXPECT_NE(e.getErrorMessage().find(server), std::string::npos) << e.getErrorMessage();
    }
}

// Closing a 2 MiB answer unread must neither raise nor cause a second request. The "%25" has to
// arrive as written, neither decoded to "%" nor encoded again to "%2525".
TEST(OpenUrlTest, OpensOnceAndLeavesTheAnswerUnread)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route big;
    big.body = randomBytes(2 * 1024 * 1024, 3);
    http.route("/report?a=1&b=%25", big);
    http.start();
    auto session = InternetSession::open(AccessType::direct, 5);
    auto answer = session->openUrl("http://" + http.server() + "/report?a=1&b=%25");
    ASSERT_TRUE(answer);
    answer->close();
    session->close();
    ASSERT_TRUE(http.waitForRequests(1, 5));
    EXPECT_EQ(http.requests(), std::vector<std::string>{"/report?a=1&b=%25"});
}

// nginx logs "-" for an empty value, so the last two fields show that openUrl sends neither of the
// "no-cache" headers which a request made with openRequest carries.
TEST(OpenUrlTest, SendsNoHeadersOfOurs)
{
    TempDir root;
    writeFile(root / "bug", "thanks");
    NginxServer nginx(root.path());
    auto session = InternetSession::open(AccessType::direct, 5);
    session->openUrl("http://" + nginx.server() + "/bug?where=x")->close();
    session->close();
    std::vector<std::string> log;
    // nginx writes its log line when it is done with a request, which may be after the client has
    // closed. The loop waits up to 50 times 100 ms, about 5 seconds.
    for (int i = 0; i < 50 && log.empty(); ++i) {
        log = nginx.accessLog();
        if (log.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(log[0].find(' ') + 1), "\"GET /bug?where=x HTTP/1.1\" \"-\" \"-\"");
}

// The addresses fail at different stages: parsing, the scheme, connecting, and the name lookup,
// where the reserved ending ".invalid" never resolves. Only a nonzero code is demanded, not a
// particular one.
TEST(OpenUrlTest, BadUrlsRaise)
{
    auto session = InternetSession::open(AccessType::direct, 2);
    const std::string urls[] = {"",
                                "not a url",
                                "file:///etc/passwd",
                                "gopher://127.0.0.1/",
                                "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x",
                                "http://nothing.invalid/x"};
    for (const auto& url : urls)
        EXPECT_NE(internetErrorOf([&] { session->openUrl(url); }), 0) << url;
}

// The server stalls for 30 seconds and the session allows 1, so ending within 5 shows that the
// session's own limit stopped the wait, with room for a slow machine.
TEST(OpenUrlTest, SilentServerIsBounded)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route silent;
    silent.stallSeconds = 30;
    http.route("/r", silent);
    http.start();
    auto session = InternetSession::open(AccessType::direct, 1);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(internetErrorOf([&] { session->openUrl("http://" + http.server() + "/r"); }),
              internetError::timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// A name server that takes the question and never answers, in a network and
// mount namespace of the test's own (loopback only): the lookup must end with
// the time-out, not when the system's resolver gives up.
TEST(NameLookupTest, StalledLookupEndsWithTheTimeout)
{
    // The test runs in two processes. The outer one starts this same program again in new
    // namespaces with the variable set; the inner one finds it and does the real work, and its
    // exit status is the outer result.
    const char* inside = std::getenv("QUILLET_PRIVATE_NETWORK");
    if (!inside) {
        if (std::system("unshare -m -n true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no private network namespace here (needs root)";
        // Resolved here because inside the shell command /proc/self would mean another process.
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string command = "QUILLET_PRIVATE_NETWORK=1 timeout 60 unshare -m -n '" + self +
                              "' --gtest_filter=NameLookupTest.StalledLookupEndsWithTheTimeout";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
    // Inside: loopback up, a name server on it that reads nothing, and a
    // resolver configuration naming it.
    int control = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(control, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    ASSERT_EQ(ioctl(control, SIOCGIFFLAGS, &loopback), 0);
    // A new network namespace starts with its loopback interface down. The flags are read first
    // and written back with IFF_UP added, so the others stay as they were.
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    ASSERT_EQ(ioctl(control, SIOCSIFFLAGS, &loopback), 0);
    close(control);
    // The bound socket keeps the port open, so the question is queued and never answered. With
    // nothing bound, the system would refuse it and the lookup could end early for that reason.
    int nameServer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(nameServer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TempDir dir;
    writeFile(dir / "resolv.conf", "nameserver 127.0.0.1\n");
    // The bind mount covers the file only inside the private mount namespace; the machine's own
    // resolver configuration stays untouched.
    ASSERT_EQ(mount((dir / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);

    auto session = InternetSession::open(AccessType::direct, 1);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(internetErrorOf([&] { session->getHttpConnection("stalled-lookup.test"); }),
              internetError::timeout);
    // The system resolver by default waits 5 seconds for one try, so ending below 4 means that the
    // session's 1 second limit ended the lookup.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    umount("/etc/resolv.conf");
    close(nameServer);
}

// The same missing file is an exception from openFile but a plain false from fetchFile. A second
// close is harmless, and using the closed connection returns false without raising.
TEST(FtpConnectionTest, MissingFileRaisesAndGetFileFails)
{
    TempDir root;
    TempDir local;
    writeFile(root / "a.txt", "a");
    FtpServer ftp(root.path());
    auto session = InternetSession::open(AccessType::direct, 5);
    auto connection = session->getFtpConnection(ftp.server());
    EXPECT_EQ(internetErrorOf([&] { connection->openFile("missing.txt"); }), internetError::extendedError);
    EXPECT_FALSE(connection->fetchFile("missing.txt", local / "m", 100));
    EXPECT_TRUE(connection->fetchFile("a.txt", local / "a", 100));
    EXPECT_EQ(readFile(local / "a"), "a");
    EXPECT_FALSE(connection->setCurrentDirectory(""));
    connection->close();
    connection->close();
    EXPECT_FALSE(connection->setCurrentDirectory("x"));
}

} // namespace
