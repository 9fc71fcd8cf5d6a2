// The test servers start, serve what they are given and stop; checked with a
// bare socket client so that nothing of ours stands between test and server.
#include "tests/support/TestSupport.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

using namespace testsupport;

namespace {

// Returns a connected blocking socket that the caller must close, or -1 with the descriptor
// already closed. It neither retries nor asserts, because some tests expect the connection to fail
// and read a negative result as proof that nothing listens.
int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes, or `until` appears, or 5 s pass.
std::string receive(int fd, const std::string& until = {})
{
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The deadline covers the whole call, while each poll waits at most 100 ms, so a silent peer
    // cannot hold the loop much past it. A timeout is not reported: the caller gets whatever
    // arrived, possibly nothing.
    while (std::chrono::steady_clock::now() < deadline) {
        // The search runs over everything gathered so far, so a marker split between two reads is
        // still found. Bytes that arrived behind the marker are returned too.
        if (!until.empty() && data.find(until) != std::string::npos)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// The control connection of an FTP session, read one reply line at a time:
// the server may send two replies in one segment (150 and 226 after a short RETR).
class ReplyReader {
public:
    // The descriptor is borrowed; the test that opened it closes it.
    explicit ReplyReader(int fd) : connection(fd) {}
    std::string line()
    {
        // The socket is read only when no whole line is buffered. If "150 ...\r\n226 ...\r\n"
        // arrives together, the first call returns the 150 line and the second takes the 226 line
        // from pending without waiting for data that has already come.
        if (pending.find("\r\n") == std::string::npos)
            pending += receive(connection, "\r\n");
        size_t end = pending.find("\r\n");
        // On a timeout or a closed connection the partial text is handed over and pending emptied.
        // An empty result is harmless to callers: substr(0, 3) of it is empty and simply fails the
        // comparison.
        if (end == std::string::npos)
            return std::exchange(pending, {});
        std::string first = pending.substr(0, end + 2);
        pending.erase(0, end + 2);
        return first;
    }

private:
    int connection;
    std::string pending;
};

// One HTTP/1.0 request; the whole answer, head and body.
std::string httpGet(int port, const std::string& target)
{
    int fd = connectTo(port);
    // This text has no line break, so statusLine returns it whole and a failed status comparison
    // shows the cause.
    if (fd < 0)
        return "connect failed";
    // An HTTP/1.0 request without keep-alive has the server close the connection after its answer.
    // The receive below has no marker and relies on that close; otherwise it would run to its
    // deadline.
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    std::string answer = receive(fd);
    close(fd);
    return answer;
}

std::string bodyOf(const std::string& answer)
{
    auto at = answer.find("\r\n\r\n");
    // An answer without a complete head also gives an empty string, so a test expecting an empty
    // body has to check the status line as well.
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

std::string statusLine(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

// Does not wait for the reply. Each command needs one matching ReplyReader::line() call, or later
// checks would see the reply to an earlier command.
void command(int fd, const std::string& line)
{
    std::string text = line + "\r\n";
    send(fd, text.data(), text.size(), 0);
}

} // namespace

TEST(TempDirTest, CreatesAndRemovesItsDirectory)
{
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        // The explicit length 3 keeps the zero byte; built from the literal alone, the string
        // would end after "x".
        writeFile(dir / "a/b/c.bin", std::string("x\0y", 3));
        EXPECT_EQ(readFile(dir / "a/b/c.bin"), std::string("x\0y", 3));
        EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"a/b/c.bin"});
    }
    EXPECT_FALSE(exists(path));
    // A missing file throws, so it cannot be mistaken for an empty one.
    EXPECT_THROW(readFile(path + "/a/b/c.bin"), std::runtime_error);
}

TEST(TempDirTest, RandomBytesAreRepeatableBySeed)
{
    EXPECT_EQ(randomBytes(1001, 7), randomBytes(1001, 7));
    EXPECT_NE(randomBytes(1001, 7), randomBytes(1001, 8));
    EXPECT_EQ(randomBytes(13, 1).size(), 13u);
}

TEST(MessageBoxRecorderTest, RecordsWhileAliveOnly)
{
    {
        MessageBoxRecorder recorder;
        platform::messageBox("first");
        platform::messageBox("second");
        EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"first", "second"}));
    }
    // Created after the first recorder is gone; neither of the two earlier messages may show up
    // here.
    MessageBoxRecorder later;
    EXPECT_TRUE(later.texts().empty());
}

TEST(NginxServerTest, ServesNamesAsTheyAre)
{
    TempDir root;
    // Larger than the 4096-byte buffer in receive, so the body takes at least 18 reads to collect.
    std::string payload = randomBytes(70000, 3);
    writeFile(root / "patch/data.bin", payload);
    writeFile(root / "patch/back\\slash name.txt", "odd");
    writeFile(root / "empty", "");

    NginxServer nginx(root.path());
    EXPECT_EQ(nginx.server(), "127.0.0.1:" + std::to_string(nginx.port()));

    std::string answer = httpGet(nginx.port(), "/patch/data.bin");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Content-Type: application/octet-stream"), std::string::npos);
    EXPECT_EQ(bodyOf(answer), payload);

    // The space must be escaped because a bare one would end the request target; the backslash
    // goes out as it is.
    answer = httpGet(nginx.port(), "/patch/back\\slash%20name.txt");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(answer), "odd");

    answer = httpGet(nginx.port(), "/empty");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(answer), "");

    EXPECT_EQ(statusLine(httpGet(nginx.port(), "/patch/missing")), "HTTP/1.1 404 Not Found");
    // A directory gives neither a listing nor an index page.
    EXPECT_NE(statusLine(httpGet(nginx.port(), "/patch/")).substr(0, 12), "HTTP/1.1 200");
}

TEST(NginxServerTest, StopsWithItsDestructor)
{
    TempDir root;
    int port;
    {
        NginxServer nginx(root.path());
        port = nginx.port();
        int fd = connectTo(port);
        // Shows that the port was open while the server lived; without this the refusal checked at
        // the end would prove little.
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
    }
    EXPECT_LT(connectTo(port), 0);
}

TEST(ScriptedHttpServerTest, AnswersRoutesAndLogsTargetsExactly)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route ok;
    ok.reason = "Ok";
    ok.body = "hello";
    http.route("/patch/a.txt", ok);
    ScriptedHttpServer::Route missing;
    missing.status = 404;
    missing.reason = "Gone Fishing";
    http.route("/patch/b.txt", missing);
    http.start();

    std::string answer = httpGet(http.port(), "/patch/a.txt");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 Ok");
    EXPECT_EQ(bodyOf(answer), "hello");
    EXPECT_EQ(statusLine(httpGet(http.port(), "/patch/b.txt")), "HTTP/1.1 404 Gone Fishing");

    // No route is registered for this target, and it still gets 200 with an empty body. The log
    // must keep %25s undecoded; decoded it would read %s.
    answer = httpGet(http.port(), "/report?a=%25s&b=x\\y");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(answer), "");

    ASSERT_TRUE(http.waitForRequests(3, 5));
    EXPECT_EQ(http.requests(),
              (std::vector<std::string>{"/patch/a.txt", "/patch/b.txt", "/report?a=%25s&b=x\\y"}));
}

TEST(ScriptedHttpServerTest, ShortBodyIsCutAndClosed)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route shortBody;
    shortBody.body = "12345";
    // The head promises 100 bytes but 5 are sent. The client sees the end only through the close.
    shortBody.announcedLength = 100;
    http.route("/short", shortBody);
    http.start();

    std::string answer = httpGet(http.port(), "/short");
    EXPECT_NE(answer.find("Content-Length: 100\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(answer), "12345");
}

TEST(ScriptedHttpServerTest, StallsBeforeAnsweringAndMidBody)
{
    ScriptedHttpServer http;
    ScriptedHttpServer::Route late;
    late.body = "late";
    late.stallSeconds = 1.0;
    http.route("/late", late);
    ScriptedHttpServer::Route midway;
    midway.body = "abcdefgh";
    // With this set, the head and the first 3 bytes go out at once and the stall comes after them;
    // without it, as for /late, the stall delays the whole answer.
    midway.bodyStallAfter = 3;
    midway.stallSeconds = 1.0;
    http.route("/midway", midway);
    http.start();

    for (const char* target : {"/late", "/midway"}) {
        int fd = connectTo(http.port());
        ASSERT_GE(fd, 0);
        std::string request = std::string("GET ") + target + " HTTP/1.0\r\n\r\n";
        send(fd, request.data(), request.size(), 0);
        pollfd p{fd, POLLIN, 0};
        auto before = std::chrono::steady_clock::now();
        // 400 ms lies between a prompt local answer and the 1 s stall, so poll returns 0 for /late
        // and 1 for /midway.
        int ready = poll(&p, 1, 400);
        if (std::string(target) == "/late") {
            EXPECT_EQ(ready, 0) << "answered before the stall ended";
            EXPECT_EQ(bodyOf(receive(fd)), "late");
        } else {
            EXPECT_EQ(ready, 1);
            std::string head = receive(fd, "\r\n\r\nabc");
            EXPECT_EQ(bodyOf(head), "abc");
            // Returns when the server closes after the stall; "defgh" is never sent. The 900 ms
            // bound below leaves some slack under the full second.
            std::string rest = receive(fd);
            EXPECT_EQ(rest, "") << "nothing more after the stall";
            EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
        }
        close(fd);
    }
}

TEST(FtpServerTest, AnonymousPassiveRetrieve)
{
    TempDir root;
    std::string payload = randomBytes(5000, 9);
    writeFile(root / "patch/file.bin", payload);
    FtpServer ftp(root.path());
    EXPECT_EQ(ftp.server(), "127.0.0.1:" + std::to_string(ftp.port()));

    int fd = connectTo(ftp.port());
    ASSERT_GE(fd, 0);
    ReplyReader replies(fd);
    EXPECT_EQ(replies.line().substr(0, 3), "220");
    command(fd, "USER anonymous");
    EXPECT_EQ(replies.line().substr(0, 3), "331");
    command(fd, "PASS guest@");
    EXPECT_EQ(replies.line().substr(0, 3), "230");
    command(fd, "CWD /nothing");
    EXPECT_EQ(replies.line().substr(0, 3), "550");
    // A relative path: the refused CWD before it must have left the session in the root directory.
    command(fd, "CWD patch");
    EXPECT_EQ(replies.line().substr(0, 3), "250");
    command(fd, "TYPE I");
    EXPECT_EQ(replies.line().substr(0, 3), "200");
    command(fd, "STOR up.bin");
    EXPECT_EQ(replies.line().substr(0, 3), "550") << "the server is read only";
    command(fd, "EPSV");
    std::string epsv = replies.line();
    ASSERT_EQ(epsv.substr(0, 3), "229");
    auto bar = epsv.find("|||");
    ASSERT_NE(bar, std::string::npos);
    // In a reply ending "(|||40123|)" the number starts 3 characters after the match, and stoi
    // stops at the closing bar, giving 40123.
    int dataPort = std::stoi(epsv.substr(bar + 3));
    // The data connection is opened before RETR, since the server sends the file over it.
    int data = connectTo(dataPort);
    ASSERT_GE(data, 0);
    command(fd, "RETR file.bin");
    EXPECT_EQ(replies.line().substr(0, 1), "1"); // 125 or 150
    // The server marks the end of the file by closing the data connection, which ends this read.
    // The 226 reply may already be buffered by then.
    EXPECT_EQ(receive(data), payload);
    close(data);
    EXPECT_EQ(replies.line().substr(0, 3), "226");
    close(fd);
}

TEST(UnusedPortTest, NothingListens)
{
    int port = unusedPort();
    EXPECT_GT(port, 0);
    // Loopback refuses a connection to a port without a listener at once, so connectTo returns -1
    // without a wait.
    EXPECT_LT(connectTo(port), 0);
}
