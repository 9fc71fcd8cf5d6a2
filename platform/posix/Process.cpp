// Process services over POSIX: the recorded command line and posix_spawn.
#include "platform/Process.h"

#include "platform/File.h"

#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::string& storedCommandLine()
{
    static std::string line;
    return line;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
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

std::vector<std::string> splitCommandLine(const std::string& line)
{
    std::vector<std::string> arguments;
    const size_t n = line.size();
    size_t i = 0;
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;

        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            argument += line[i++];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

int currentProcessId()
{
    return static_cast<int>(::getpid());
}

std::error_code startProgram(const std::string& program, const std::string& commandLine)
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
    return {};
}

} // namespace platform
