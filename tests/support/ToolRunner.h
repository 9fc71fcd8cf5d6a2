// Runs a built program to its end for the tests: chosen directory and
// environment, output captured, and a bounded wait (a hung program is killed).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/ProgramRunner.h"

namespace toolrunner {

struct Result {
    int status = -1; // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// What run's extraEnv gives the programs: the console instead of a display,
// and no proxy between them and 127.0.0.1.
inline std::vector<std::string> consoleEnvironment()
{
    return {"QUILLET_CONSOLE=1", "DISPLAY=",   "http_proxy=", "HTTP_PROXY=",
            "all_proxy=",        "ALL_PROXY=", "no_proxy=*",  "NO_PROXY=*"};
}

// argv[0] is the program's path. extraEnv entries ("NAME=value") replace or
// add to the test's own environment.
inline Result run(const std::vector<std::string>& argv, const std::string& logDir,
                  const std::string& workDir = {}, const std::vector<std::string>& extraEnv = {},
                  std::chrono::seconds limit = std::chrono::seconds(120))
{
    static int serial = 0;
    std::string base = logDir + "/run" + std::to_string(++serial);
    std::string outPath = base + ".out", errPath = base + ".err";
    // The child sees only the program's own name as argv[0]: the programs
    // look for "-c" anywhere on their command line, so the folder of a
    // checkout must not reach it.
    const std::string program = argv.at(0);
    const std::string programName = program.substr(program.rfind('/') + 1);
    std::vector<char*> args;
    args.push_back(const_cast<char*>(programName.c_str()));
    for (size_t i = 1; i < argv.size(); ++i)
        args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    for (const std::string& e : extraEnv)
        envText.push_back(e);
    std::vector<char*> env;
    for (const std::string& e : envText)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0)
        throw std::runtime_error("cannot open the output files in " + logDir);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), args.data(), env.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    ::close(in);
    if (pid < 0)
        throw std::runtime_error("fork failed");

    Result result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int waitStatus = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.status = e2e::statusOf(waitStatus);
    result.out = e2e::readText(outPath);
    result.err = e2e::readText(errPath);
    return result;
}

} // namespace toolrunner
