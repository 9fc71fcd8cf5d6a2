// Test support: temporary directories, files, captured message boxes and real
// servers started on 127.0.0.1 with ephemeral ports (stopped by the destructor).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory "<prefix>-<digits>" under $TMPDIR (else the system's
// temporary folder), and its removal with everything in it.
std::string makeTempDir(const std::string& prefix);
void removeTree(const std::string& path);

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dirPath; }
    std::string operator/(const std::string& name) const { return dirPath + "/" + name; }

private:
    std::string dirPath;
};

// Changes the current directory for its lifetime.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& path);
    ~ScopedCwd();

private:
    std::string previousDir;
};

void writeFile(const std::string& path, const std::string& content); // makes parent dirs
std::string readFile(const std::string& path);                       // throws std::runtime_error when missing
bool exists(const std::string& path);
std::string randomBytes(size_t n, unsigned seed);
// The prefix followed by the number: numbered("f", 3) is "f3". Also keeps GCC 12 from
// warning falsely (-Wrestrict) on "literal" + std::to_string(...) in optimised builds.
std::string numbered(const std::string& prefix, long long number);
// Every regular file below root, relative names sorted, for "nothing else changed" checks.
std::vector<std::string> listTree(const std::string& root);

// Installs itself as the message box handler; records every text in order.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder(); // restores the console default
    // Each box's first line: the fixed text the user reads first.
    std::vector<std::string> texts() const;
    // Each box's second line, the detail (empty where there is none).
    std::vector<std::string> details() const;

private:
    mutable std::mutex textsMutex;
    std::vector<std::string> recorded;
};

// A test certificate authority and server certificates for 127.0.0.1, made
// with openssl in a temporary folder (tests/support/make_test_certificates.sh).
class TestCertificates {
public:
    TestCertificates();
    std::string authority() const { return workDir / "ca.pem"; }
    // name is good, wronghost, expired or selfsigned.
    std::string certificate(const std::string& name) const { return workDir / (name + ".pem"); }
    std::string key(const std::string& name) const { return workDir / (name + ".key"); }

private:
    TempDir workDir;
};

// nginx serving root as it is (no rewriting of names, "\" an ordinary byte).
class NginxServer {
public:
    // TLS with this certificate and key when both are given.
    struct Tls {
        std::string certificate;
        std::string key;
    };
    explicit NginxServer(const std::string& root, const Tls& tls = {});
    ~NginxServer();
    int port() const { return listenPort; }
    std::string server() const; // "127.0.0.1:<port>"
    // One line per answered request: the connection's serial number, the
    // request line, then the Cache-Control and Pragma headers, e.g.
    // 3 "GET /a HTTP/1.1" "no-cache" "no-cache".
    std::vector<std::string> accessLog() const;
    // nginx logs a request after answering it: the log once it has at least
    // n lines, waiting up to seconds (it may be shorter then).
    std::vector<std::string> accessLogOf(size_t n, double seconds = 5) const;
    // The same requests with what a resumed download sends, a line each: the
    // connection, the request line, the Range and If-Range headers, the status
    // and the body's bytes, e.g. 4 "GET /a HTTP/1.1" "bytes=100-" "\x225f-c8\x22" 206 100
    // (nginx writes a quote inside a value as \x22; as accessLogOf, a bounded
    // wait for n lines).
    std::vector<std::string> rangeLogOf(size_t n, double seconds = 5) const;

private:
    std::string workDir;
    int serverPid = -1;
    int listenPort = 0;
};

// Our scripted HTTP server (tests/support/scripted_http_server.py) for what
// nginx cannot do. Routes are fixed before start(); every request's target is logged.
class ScriptedHttpServer {
public:
    struct Route {
        int status = 200;
        std::string reason = "OK";
        std::string body;
        long announcedLength = -1;  // Content-Length sent; -1 = body size (a larger one gives a short body)
        double stallSeconds = 0;    // accept, read the request, then send nothing for this long
        double bodyStallAfter = -1; // >= 0: send this many bytes of body, then stall
        long trickleBytes = 0;      // > 0: send the body in pieces of this many bytes,
        double trickleSeconds = 0;  // with this pause before each piece after the first
        std::string extraHeaders;   // header lines sent besides the usual ones, each ending in CR LF
        bool endless = false;       // no Content-Length; the body again and again until the client goes
        bool ranges = false;        // "Range: bytes=N-" gets 206 and the rest (If-Range checked against "ETag")
        long dropAfter = -1;        // >= 0: send this many bytes of body, then close the connection
        bool reset = false;         // read the request, then reset the connection (RST) with nothing sent
        // > 0: the answer waits until another request for such a route is being
        // answered at the same time, at most this long; once two were, none waits.
        // A client that does not ask side by side is so held for the whole bound
        // at each request until then (keep it below the client's time-out).
        double overlapSeconds = 0;
        std::vector<Route> then;    // the answers to the 2nd, 3rd, ... request; the last one repeats
    };
    ScriptedHttpServer();
    ~ScriptedHttpServer();
    // target is the exact request target, e.g. "/patch/list.txt".
    void route(const std::string& target, const Route& route);
    // Answers every request not routed (e.g. a report collector): 200 "OK", empty body.
    void start();
    int port() const { return listenPort; }
    std::string server() const;
    // Request targets received so far, in order, exactly as sent; a request
    // with a Range header has a blank and its value after the target.
    std::vector<std::string> requests() const;
    // Waits (bounded) until at least n requests arrived; answers whether they did.
    bool waitForRequests(size_t n, double seconds) const;
    // The most requests for routes with overlapSeconds that were being answered
    // at once so far: 2 or more once a client asked side by side.
    size_t mostInFlight() const;

private:
    static std::string routeJson(const Route& route);

    std::string workDir;
    std::map<std::string, Route> routeTable;
    int serverPid = -1;
    int listenPort = 0;
};

// Our scripted FTP server (tests/support/scripted_ftp_server.py) for what
// pyftpdlib cannot do: anonymous, passive, the files fixed before start().
class ScriptedFtpServer {
public:
    struct File {
        std::string body;
        long abortAfter = -1; // >= 0: send this many bytes, close the data connection, answer 426
        bool endless = false; // the body again and again until the client goes
    };
    ScriptedFtpServer();
    ~ScriptedFtpServer();
    // path from the root, e.g. "/patch/list.txt"; its folders exist with it.
    void serve(const std::string& path, const File& file);
    void start();
    std::string server() const; // "127.0.0.1:<port>"

private:
    std::string workDir;
    std::map<std::string, File> files;
    int serverPid = -1;
    int listenPort = 0;
};

// Debian's pyftpdlib serving root anonymously, passive mode, read only.
class FtpServer {
public:
    // epsv false: the server refuses EPSV, so clients must fall back to PASV.
    explicit FtpServer(const std::string& root, bool epsv = true);
    ~FtpServer();
    int port() const { return listenPort; }
    std::string server() const;

private:
    std::string workDir;
    int serverPid = -1;
    int listenPort = 0;
};

// A static HTTP server that reads request paths as a Windows server (IIS)
// does, "\" separating folders (tests/support/windows_style_http_server.py):
// how a server folder published on Windows, the nested files alone, is served.
class WindowsStyleHttpServer {
public:
    explicit WindowsStyleHttpServer(const std::string& root);
    ~WindowsStyleHttpServer();
    std::string server() const;
    // Request targets received so far, in order, exactly as sent.
    std::vector<std::string> requests() const;

private:
    std::string workDir;
    int serverPid = -1;
    int listenPort = 0;
};

// An Xvfb X server on a free display number (no TCP listening).
class XvfbServer {
public:
    // screen is Xvfb's "WxHxD", e.g. "800x600x24".
    explicit XvfbServer(const std::string& screen = "800x600x24");
    ~XvfbServer();
    const std::string& display() const { return displayName; } // ":<n>"

private:
    std::string workDir;
    int serverPid = -1;
    std::string displayName;
};

// A TCP port on 127.0.0.1 with nothing listening (for refused connections).
int unusedPort();

} // namespace testsupport
