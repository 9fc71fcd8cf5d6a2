// Runs the built programs as a user would, headless, for the end-to-end tests:
// in a chosen directory, output captured in files, every wait bounded, and
// everything they start adopted by the test process so it can be reaped.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {

inline std::string binary(const std::string& name)
{
    return std::string(QUILLET_BIN_DIR) + "/" + name;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The programs' environment: the console instead of any display (or the given
// X display), and no proxy settings, so the preconfigured connection goes
// straight to 127.0.0.1.
inline std::vector<std::string> programEnvironment(const std::string& display = "")
{
    static const char* const dropped[] = {"DISPLAY",        "WAYLAND_DISPLAY", "http_proxy", "https_proxy",
                                          "ftp_proxy",      "all_proxy",       "no_proxy",   "HTTP_PROXY",
                                          "HTTPS_PROXY",    "FTP_PROXY",       "ALL_PROXY",  "NO_PROXY",
                                          "QUILLET_CONSOLE"};
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool keep = true;
        for (const char* d : dropped)
            keep = keep && name != d;
        if (keep)
            result.push_back(text);
    }
    result.push_back(display.empty() ? "QUILLET_CONSOLE=1" : "DISPLAY=" + display);
    return result;
}

// Orphans of the programs (Patch once Quillet has ended, the client) become
// children of the test process, so their exit statuses can be collected.
inline void adoptOrphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// The exit status as a shell shows it: the code, or 128 + the signal.
inline int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// One started program with its own process group (which the programs it starts
// share), stdin from /dev/null, stdout and stderr appended to files.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& argv, const std::string& directory,
            const std::string& outFile, const std::string& errFile, const std::string& display = "")
        : outPath(outFile), errPath(errFile)
    {
        std::vector<std::string> environment = programEnvironment(display);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments = argv;
        std::vector<char*> args;
        for (auto& a : arguments)
            args.push_back(a.data());
        args.push_back(nullptr);

        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || err < 0 || in < 0)
            throw std::runtime_error("cannot open the output files of " + path);
        childPid = fork();
        if (childPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setpgid(0, 0);
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            execve(path.c_str(), args.data(), envp.data());
            _exit(127);
        }
        ::close(out);
        ::close(err);
        ::close(in);
        if (childPid < 0)
            throw std::runtime_error("fork failed");
        setpgid(childPid, childPid);
    }

    ~Program()
    {
        // Whatever is left of the program and what it started goes with the test.
        if (childPid > 0)
            ::kill(-childPid, SIGKILL);
        if (!exitStatus)
            waitFor(10);
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int pid() const { return childPid; }

    // True when the program ended within the time.
    bool waitFor(double seconds)
    {
        if (exitStatus)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int raw = 0;
            pid_t r = waitpid(childPid, &raw, WNOHANG);
            if (r == childPid) {
                exitStatus = statusOf(raw);
                return true;
            }
            if (r < 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit status; -1 while running.
    int status() const { return exitStatus ? *exitStatus : -1; }

    void signal(int number) { ::kill(childPid, number); }
    // To the program and what it started, as Ctrl-C in a terminal sends it.
    void signalGroup(int number) { ::kill(-childPid, number); }
    void killGroup() { ::kill(-childPid, SIGKILL); }

    std::string out() const { return readText(outPath); }
    std::string err() const { return readText(errPath); }

private:
    std::string outPath;
    std::string errPath;
    int childPid = -1;
    std::optional<int> exitStatus;
};

// Waits (bounded) for an adopted orphan whose command name is comm to end, and
// reaps it. Answers its exit status, or nothing when none ended in time.
inline std::optional<int> reapOrphan(const std::string& comm, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const pid_t self = getpid();
    while (std::chrono::steady_clock::now() < deadline) {
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                const pid_t pid = std::atoi(entry->d_name);
                if (pid <= 0)
                    continue;
                std::string stat = readText("/proc/" + std::string(entry->d_name) + "/stat");
                const auto open = stat.find('(');
                const auto close = stat.rfind(')');
                if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
                    continue;
                const std::string name = stat.substr(open + 1, close - open - 1);
                char state = stat[close + 2];
                pid_t parent = std::atoi(stat.c_str() + close + 4);
                if (parent != self || state != 'Z' || name != comm)
                    continue;
                int raw = 0;
                if (waitpid(pid, &raw, 0) == pid) {
                    closedir(proc);
                    return statusOf(raw);
                }
            }
            closedir(proc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Polls until the predicate holds or time runs out; answers the last result.
template <typename Predicate> bool waitUntil(Predicate predicate, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace e2e
