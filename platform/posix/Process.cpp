// Process services over POSIX: the recorded command line and posix_spawn.
#include "platform/Process.h"

#include "platform/File.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::string& storedCommandLine()
{
    static std::string line;
    return line;
}

} // namespace

void setCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line += ' ';
        // A Windows program's command line holds a program path with blanks in
        // quotes; readers of the line rely on that.
        line += quoteArgument(argv[i]);
    }
    storedCommandLine() = std::move(line);
}

const std::string& commandLine()
{
    return storedCommandLine();
}

int currentProcessId()
{
    return static_cast<int>(::getpid());
}

std::error_code startProgram(const std::string& program, const std::string& commandLine, ProgramHandle* started)
{
    std::string path = localName(program);
    if (path.find('/') == std::string::npos)
        path = "./" + path;

    std::vector<std::string> arguments = splitCommandLine(commandLine);
    if (arguments.empty())
        arguments.push_back(path);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child starts with default signal handling and nothing blocked, whatever
    // this process (or the thread calling here) has changed.
    posix_spawnattr_t attributes;
    int rc = posix_spawnattr_init(&attributes);
    if (rc != 0)
        return std::error_code(rc, std::system_category());
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    rc = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return std::error_code(rc, std::system_category());
    if (started)
        *started = static_cast<ProgramHandle>(pid);
    return {};
}

int waitForProgram(ProgramHandle program)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    sigaction(SIGINT, &ignore, &previous);
    int raw = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(static_cast<pid_t>(program), &raw, 0);
    } while (reaped < 0 && errno == EINTR);
    sigaction(SIGINT, &previous, nullptr);
    if (reaped < 0)
        return 1;
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
}

} // namespace platform
