// The real servers of the tests (nginx, pyftpdlib, the scripted HTTP server, Xvfb),
// started as child processes on 127.0.0.1.
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Runs each test server through the same steps: a private work directory, a spawned child whose
// output goes to server.log there, a bounded wait until the child is ready, and a stop that
// escalates from SIGTERM to SIGKILL. The Python servers report their port through a file, Xvfb its
// display number through a pipe, and nginx is given a port and probed. Scripted answers travel to
// their server as a JSON file written by start(), and what the servers received is read back from
// their log files. A serverPid above zero means a child that has not been reaped yet.
constexpr auto serverStartLimit = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(20);
// Absolute because spawn uses execv, which does not search PATH.
const char* const python = "/usr/bin/python3";

std::string supportDir()
{
    return std::string(QUILLET_SOURCE_DIR) + "/tests/support";
}

// Starts argv[0] with output going to logPath; the child dies with us.
int spawn(const std::vector<std::string>& args, const std::string& logPath)
{
    // The pointers refer to the strings in args, which outlive the fork; execv needs the closing
    // null pointer. The array is built before the fork because allocating memory is not allowed in
    // the child.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // O_APPEND keeps the output of earlier attempts when a server is started again with the same
    // log, as NginxServer does. O_CLOEXEC keeps this descriptor out of the server; the copies dup2
    // makes below do not inherit the flag and stay open.
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        throw std::runtime_error("cannot open " + logPath);
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        ::close(log);
        if (devNull >= 0)
            ::close(devNull);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // prctl, the child already has another parent and has to leave by itself.
        if (getppid() != parent)
            _exit(127);
        // A process group of its own keeps terminal signals such as Ctrl-C, which go to the
        // foreground group, from reaching the server directly.
        setpgid(0, 0);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. The parent has already got a valid pid, so it learns of
        // the failure when it next waits for the child.
        _exit(127);
    }
    ::close(log);
    if (devNull >= 0)
        ::close(devNull);
    return pid;
}

// True while the child has not exited; reaps it when it has.
bool stillRunning(int& pid)
{
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so it counts as exited. Setting pid to
    // -1 keeps a later stop() from signalling a number the system may have given to another
    // process.
    if (r == pid || (r < 0 && errno == ECHILD)) {
        pid = -1;
        return false;
    }
    return true;
}

void stop(int& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // stillRunning sets pid to -1 once the child is reaped, so a positive pid after the loop means
    // that SIGTERM was not enough within five seconds.
    while (stillRunning(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(pollInterval);
    if (pid > 0) {
        kill(pid, SIGKILL);
        // Blocks until the killed child is reaped, so no zombie is left and the caller may remove
        // the work directory.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

bool acceptsConnections(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only the connection is tested; no request is sent. A true result says that somebody listens
    // on the port, not who, which is why NginxServer also checks the pid file.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Waits for a port file written by one of our scripts; 0 when the child died or time ran out.
int waitForPortFile(int& pid, const std::string& portFile)
{
    auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        int port = 0;
        // A missing, empty or non-numeric file fails the extraction, and the loop tries again
        // after a pause.
        if (in >> port && port > 0)
            return port;
        // Checked after the file, so a dead child ends the wait at once instead of using up the
        // whole limit.
        if (!stillRunning(pid))
            return 0;
        std::this_thread::sleep_for(pollInterval);
    }
    return 0;
}

// The complete lines of a log a server is still writing; none while it is missing.
std::vector<std::string> linesOf(const std::string& path)
{
    std::string log;
    try {
        log = readFile(path);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is left out, since the server may still be writing it: "GET
    // /a\nGET" gives just "GET /a".
    for (size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(log.substr(start, nl - start));
    return lines;
}

// Lets bodies, header lines and targets with quotes, line breaks or arbitrary bytes stand in a
// JSON string without escaping: "OK" becomes "4f4b".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // unsigned char keeps bytes from 0x80 up positive; a negative value would index outside
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Used while building error messages, so a missing log gives an empty string rather than an
// exception that would hide the real failure.
std::string logOf(const std::string& dir)
{
    try {
        return readFile(dir + "/server.log");
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// The port is free when this returns but not reserved, so another process can take it before the
// caller uses it. NginxServer therefore tries again with a new one.
int unusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port; getsockname then reads the choice back into addr.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// ---- nginx

TestCertificates::TestCertificates()
{
    int pid =
        spawn({"/bin/sh", supportDir() + "/make_test_certificates.sh", workDir.path()}, workDir / "make.log");
    int status = -1;
    // openssl makes five keys and certificates in well under a second; the
    // bound only keeps a broken machine from hanging the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // waitpid gives 0 while the script runs. An error gives -1 and also ends the loop, leaving
    // status at -1, which the check below does not take for a normal exit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The workDir member is a TempDir, already constructed, so its destructor removes the
            // folder although this constructor throws. The server classes keep a plain path and
            // have to call removeTree themselves.
            throw std::runtime_error("making the test certificates took too long");
        }
        std::this_thread::sleep_for(pollInterval);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !exists(workDir / "selfsigned.pem"))
        throw std::runtime_error("cannot make the test certificates: " + readFile(workDir / "make.log"));
}

NginxServer::NginxServer(const std::string& root, const Tls& tls) : workDir(makeTempDir("quillet-nginx"))
{
    std::string nginx = "/usr/sbin/nginx";
    std::string absoluteRoot = fs::absolute(root).string();
    // Up to five ports are tried, since each may be taken between unusedPort() and nginx's own
    // bind. listenPort stays 0 until an attempt succeeds, which also ends the loop.
    for (int attempt = 0; attempt < 5 && listenPort == 0; ++attempt) {
        int port = unusedPort();
        std::ostringstream conf;
        // Without daemon and master process, the spawned child is the serving process itself: its
        // pid is the one in the pid file, and stopping it stops nginx. The pid, log and temporary
        // paths all lie in workDir, so servers running side by side do not share them. Both access
        // logs record the same requests in different formats. The index name is one not expected
        // to exist, so a folder request does not get an index page. With an empty certificate the
        // server speaks plain HTTP.
        conf << "daemon off;\n"
             << "master_process off;\n"
             << "worker_processes 1;\n"
             << "pid \"" << workDir << "/nginx.pid\";\n"
             << "error_log \"" << workDir << "/error.log\" warn;\n"
             << "events { worker_connections 256; }\n"
             << "http {\n"
             << "  log_format requests '$connection \"$request\" \"$http_cache_control\" \"$http_pragma\"';\n"
             << "  access_log \"" << workDir << "/access.log\" requests;\n"
             << "  log_format ranges '$connection \"$request\" \"$http_range\" \"$http_if_range\" $status "
                "$body_bytes_sent';\n"
             << "  access_log \"" << workDir << "/ranges.log\" ranges;\n"
             << "  client_body_temp_path \"" << workDir << "/body\";\n"
             << "  proxy_temp_path \"" << workDir << "/proxy\";\n"
             << "  fastcgi_temp_path \"" << workDir << "/fastcgi\";\n"
             << "  uwsgi_temp_path \"" << workDir << "/uwsgi\";\n"
             << "  scgi_temp_path \"" << workDir << "/scgi\";\n"
             << "  types { }\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  keepalive_requests 100000;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << (tls.certificate.empty() ? "" : " ssl") << ";\n"
             << (tls.certificate.empty()
                     ? std::string()
                     : "    ssl_certificate \"" + fs::absolute(tls.certificate).string() +
                           "\";\n    ssl_certificate_key \"" + fs::absolute(tls.key).string() + "\";\n")
             << "    server_name localhost;\n"
             << "    root \"" << absoluteRoot << "\";\n"
             << "    index no-index-file.invalid;\n"
             << "    autoindex off;\n"
             << "    location / { }\n"
             << "  }\n"
             << "}\n";
        writeFile(workDir + "/nginx.conf", conf.str());
        // -e sends messages to the work directory even before the configuration is read, so a
        // rejected configuration can still be reported below.
        serverPid = spawn({nginx, "-p", workDir, "-e", workDir + "/error.log", "-c", workDir + "/nginx.conf"},
                          workDir + "/server.log");
        // nginx writes its pid file only once it listens itself. Before that
        // a connection may reach whoever else took the port meanwhile (another
        // test's server): nginx then tries to bind for two seconds and more
        // before it gives up, and a test served by the other would fail by chance.
        const std::string pidFile = workDir + "/nginx.pid";
        // nginx ends its pid file with a newline, so a child with pid 4711 has to show "4711\n".
        // Comparing the whole content also rejects a file left by an earlier attempt or not yet
        // fully written.
        const std::string ownPid = std::to_string(serverPid) + "\n";
        auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!stillRunning(serverPid))
                break; // most likely the port was taken meanwhile: try another
            if (exists(pidFile) && readFile(pidFile) == ownPid && acceptsConnections(port)) {
                listenPort = port;
                break;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        // The attempt failed, by an early exit or by time-out. The child has to be gone before the
        // next attempt overwrites serverPid, or nothing could stop it any more.
        if (listenPort == 0)
            stop(serverPid);
    }
    // A constructor that throws gets no destructor call, so the directory is removed here, after
    // its logs were read for the message.
    if (listenPort == 0) {
        std::string log = logOf(workDir);
        try {
            log += readFile(workDir + "/error.log");
        } catch (const std::exception&) {
        }
        removeTree(workDir);
        throw std::runtime_error("nginx did not start: " + log);
    }
}

NginxServer::~NginxServer()
{
    stop(serverPid);
    removeTree(workDir);
}

std::string NginxServer::server() const
{
    return "127.0.0.1:" + std::to_string(listenPort);
}

namespace {

// The lines of an nginx log, once it has at least n of them, waiting up to seconds.
std::vector<std::string> nginxLogOf(const std::string& file, size_t n, double seconds)
{
    // Reads the whole file anew at each call and keeps complete lines only, so a line nginx is in
    // the middle of writing is not counted.
    auto lines = [&file] {
        std::string log;
        try {
            log = readFile(file);
        } catch (const std::exception&) {
            return std::vector<std::string>{};
        }
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1)
            result.push_back(log.substr(start, nl - start));
        return result;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Read once before the deadline is looked at, so n = 0 with seconds = 0, as accessLog()
    // passes, returns the present content without waiting.
    std::vector<std::string> log = lines();
    while (log.size() < n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pollInterval);
        log = lines();
    }
    return log;
}

} // namespace

std::vector<std::string> NginxServer::accessLogOf(size_t n, double seconds) const
{
    return nginxLogOf(workDir + "/access.log", n, seconds);
}

std::vector<std::string> NginxServer::accessLog() const
{
    return nginxLogOf(workDir + "/access.log", 0, 0);
}

std::vector<std::string> NginxServer::rangeLogOf(size_t n, double seconds) const
{
    return nginxLogOf(workDir + "/ranges.log", n, seconds);
}

// ---- scripted HTTP server

ScriptedHttpServer::ScriptedHttpServer() : workDir(makeTempDir("quillet-http")) {}

ScriptedHttpServer::~ScriptedHttpServer()
{
    stop(serverPid);
    removeTree(workDir);
}

void ScriptedHttpServer::route(const std::string& target, const Route& route)
{
    // A second call for the same target replaces the first. The table reaches the server only
    // through the file start() writes, so routes have to be set before it.
    routeTable[target] = route;
}

std::string ScriptedHttpServer::routeJson(const Route& r)
{
    std::ostringstream json;
    char stall[64];
    // Fixed notation with six decimals, so 0.25 is written as 0.250000 and a very small value does
    // not turn into exponent form.
    std::snprintf(stall, sizeof stall, "%.6f", r.stallSeconds);
    // The byte count is a double in Route and is sent as a whole number: 10.7 becomes 10, and any
    // negative value becomes -1, meaning no stall.
    long bodyStall = r.bodyStallAfter < 0 ? -1 : static_cast<long>(r.bodyStallAfter);
    char trickle[64];
    std::snprintf(trickle, sizeof trickle, "%.6f", r.trickleSeconds);
    char overlap[64];
    std::snprintf(overlap, sizeof overlap, "%.6f", r.overlapSeconds);
    json << "{\"status\": " << r.status << ", \"reason\": \"" << hex(r.reason) << "\", \"body\": \""
         << hex(r.body) << "\", \"announced\": " << r.announcedLength << ", \"stall\": " << stall
         << ", \"bodyStallAfter\": " << bodyStall << ", \"trickleBytes\": " << r.trickleBytes
         << ", \"trickleSeconds\": " << trickle << ", \"headers\": \"" << hex(r.extraHeaders)
         << "\", \"endless\": " << (r.endless ? "true" : "false") << ", \"ranges\": "
         << (r.ranges ? "true" : "false") << ", \"dropAfter\": " << r.dropAfter << ", \"overlap\": " << overlap
         << ", \"reset\": " << (r.reset ? "true" : "false") << ", \"then\": [";
    // Each later answer is a full route object of its own, written by the same function, so the
    // nesting may go to any depth. An empty vector gives an empty array.
    for (size_t i = 0; i < r.then.size(); ++i)
        json << (i ? ", " : "") << routeJson(r.then[i]);
    json << "]}";
    return json.str();
}

void ScriptedHttpServer::start()
{
    // One object runs at most one child; a second would overwrite serverPid and leave the first
    // without an owner. After a failed start stop() has set serverPid back to -1.
    if (serverPid > 0)
        throw std::logic_error("ScriptedHttpServer started twice");
    std::ostringstream json;
    json << "{";
    bool first = true;
    for (const auto& [target, r] : routeTable) {
        if (!first)
            json << ",";
        first = false;
        json << "\n\"" << hex(target) << "\": " << routeJson(r);
    }
    json << "\n}\n";
    // The routes have to be on disk before the spawn, because the script gets their path as an
    // argument.
    writeFile(workDir + "/routes.json", json.str());
    writeFile(workDir + "/requests.log", "");
    std::string portFile = workDir + "/port";
    serverPid = spawn({python, supportDir() + "/scripted_http_server.py", workDir + "/routes.json",
                       workDir + "/requests.log", portFile, workDir + "/in-flight"},
                      workDir + "/server.log");
    listenPort = waitForPortFile(serverPid, portFile);
    if (listenPort == 0) {
        // The child may still be running when the wait timed out. The directory is left to the
        // destructor, which does run here because the object was fully constructed.
        stop(serverPid);
        throw std::runtime_error("scripted HTTP server did not start: " + logOf(workDir));
    }
}

std::string ScriptedHttpServer::server() const
{
    return "127.0.0.1:" + std::to_string(listenPort);
}

std::vector<std::string> ScriptedHttpServer::requests() const
{
    return linesOf(workDir + "/requests.log");
}

size_t ScriptedHttpServer::mostInFlight() const
{
    const std::string path = workDir + "/in-flight";
    if (!exists(path))
        return 0;
    // The file may be read while it is being written; content that does not start with a number
    // makes stoul throw and counts as 0.
    try {
        return static_cast<size_t>(std::stoul(readFile(path)));
    } catch (const std::exception&) {
        return 0;
    }
}

bool ScriptedHttpServer::waitForRequests(size_t n, double seconds) const
{
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    for (;;) {
        // Tested before the deadline, so even seconds = 0 gets one look at the log.
        if (requests().size() >= n)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

// ---- Xvfb

XvfbServer::XvfbServer(const std::string& screen) : workDir(makeTempDir("quillet-xvfb"))
{
    // Xvfb writes the display number it chose to the descriptor given with -displayfd.
    int fds[2];
    if (pipe(fds) != 0) {
        removeTree(workDir);
        throw std::runtime_error("pipe failed");
    }
    // Only the read end is closed on exec. The write end has to stay open in Xvfb, which gets its
    // descriptor number as an argument.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen",       "0",          screen,
                                     "-nolisten",     "tcp",        "-noreset"};
    serverPid = spawn(args, workDir + "/server.log");
    ::close(fds[1]);
    // The parent's write end is closed by now, so Xvfb holds the remaining one and read() reports
    // end of file if it exits without writing a number.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    while (std::chrono::steady_clock::now() < deadline && stillRunning(serverPid)) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most 100 ms at a time, so the loop regularly checks the deadline and whether
        // Xvfb still runs.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        ssize_t n = ::read(fds[0], &c, 1);
        // The number ends at the newline: the bytes "9", "9", "\n" give the display name ":99".
        // End of file or an error ends the reading too.
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    // No digit arrived, because of an exit, an error or a time-out. The log is read before the
    // directory goes, and the cleanup is done here because the destructor will not run.
    if (number.empty()) {
        stop(serverPid);
        std::string log = logOf(workDir);
        removeTree(workDir);
        throw std::runtime_error("Xvfb did not start: " + log);
    }
    displayName = ":" + number;
}

XvfbServer::~XvfbServer()
{
    stop(serverPid);
    removeTree(workDir);
}

// ---- FTP

ScriptedFtpServer::ScriptedFtpServer() : workDir(makeTempDir("quillet-sftp")) {}

ScriptedFtpServer::~ScriptedFtpServer()
{
    stop(serverPid);
    removeTree(workDir);
}

void ScriptedFtpServer::serve(const std::string& path, const File& file)
{
    // As with HTTP routes, a repeated path replaces its file, and only entries made before start()
    // are written out for the server.
    files[path] = file;
}

void ScriptedFtpServer::start()
{
    if (serverPid > 0)
        throw std::logic_error("ScriptedFtpServer started twice");
    std::ostringstream json;
    json << "{";
    bool first = true;
    for (const auto& [path, f] : files) {
        if (!first)
            json << ",";
        first = false;
        // Path and body are hex-encoded for the same reason as in routeJson; abortAfter and
        // endless are passed on as they are.
        json << "\n\"" << hex(path) << "\": {\"body\": \"" << hex(f.body) << "\", \"abortAfter\": " << f.abortAfter
             << ", \"endless\": " << (f.endless ? "true" : "false") << "}";
    }
    json << "\n}\n";
    writeFile(workDir + "/files.json", json.str());
    std::string portFile = workDir + "/port";
    serverPid = spawn({python, supportDir() + "/scripted_ftp_server.py", workDir + "/files.json", portFile},
                      workDir + "/server.log");
    listenPort = waitForPortFile(serverPid, portFile);
    // Zero stands for both an early exit and a time-out; stop() handles either, doing nothing when
    // the child was already reaped.
    if (listenPort == 0) {
        stop(serverPid);
        throw std::runtime_error("scripted FTP server did not start: " + logOf(workDir));
    }
}

std::string ScriptedFtpServer::server() const
{
    return "127.0.0.1:" + std::to_string(listenPort);
}

FtpServer::FtpServer(const std::string& root, bool epsv) : workDir(makeTempDir("quillet-ftp"))
{
    std::string portFile = workDir + "/port";
    // The root is made absolute, so the child's argument does not depend on how the caller wrote
    // the path.
    std::vector<std::string> args = {python, supportDir() + "/ftp_server.py", fs::absolute(root).string(),
                                     portFile};
    // The extra argument is added only to switch EPSV off; by default the script gets just the
    // root and the port file.
    if (!epsv)
        args.push_back("no-epsv");
    serverPid = spawn(args, workDir + "/server.log");
    listenPort = waitForPortFile(serverPid, portFile);
    if (listenPort == 0) {
        stop(serverPid);
        std::string log = logOf(workDir);
        removeTree(workDir);
        throw std::runtime_error("FTP server did not start: " + log);
    }
}

FtpServer::~FtpServer()
{
    // The server is stopped first, so it no longer writes into the directory while that is being
    // removed.
    stop(serverPid);
    removeTree(workDir);
}

std::string FtpServer::server() const
{
    return "127.0.0.1:" + std::to_string(listenPort);
}

WindowsStyleHttpServer::WindowsStyleHttpServer(const std::string& root) : workDir(makeTempDir("quillet-winhttp"))
{
    std::string portFile = workDir + "/port";
    serverPid = spawn({python, supportDir() + "/windows_style_http_server.py", fs::absolute(root).string(),
                       workDir + "/requests.log", portFile},
                      workDir + "/server.log");
    // Returns once the script has written its port, so a constructed object has a usable server()
    // address.
    listenPort = waitForPortFile(serverPid, portFile);
    if (listenPort == 0) {
        stop(serverPid);
        std::string log = logOf(workDir);
        removeTree(workDir);
        throw std::runtime_error("Windows-style HTTP server did not start: " + log);
    }
}

WindowsStyleHttpServer::~WindowsStyleHttpServer()
{
    stop(serverPid);
    removeTree(workDir);
}

std::string WindowsStyleHttpServer::server() const
{
    return "127.0.0.1:" + std::to_string(listenPort);
}

std::vector<std::string> WindowsStyleHttpServer::requests() const
{
    // Lines appear as the script logs them, so a request still being handled may be absent; unlike
    // waitForRequests, this does not wait.
    return linesOf(workDir + "/requests.log");
}

} // namespace testsupport
