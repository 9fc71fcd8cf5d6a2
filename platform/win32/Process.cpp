// Process services over Win32 and its C runtime: the command line exactly as
// the process received it, and _spawnl for starting a program.
#include "platform/Process.h"

#include "platform/File.h"

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <process.h>

namespace platform {

namespace {

std::string& storedCommandLine()
{
    static std::string line = GetCommandLineA();
    return line;
}

} // namespace

void setCommandLine(int, char**)
{
    // argv is the C runtime's reading of the line; the line itself is the truth here.
    storedCommandLine() = GetCommandLineA();
}

const std::string& commandLine()
{
    return storedCommandLine();
}

int currentProcessId()
{
    return static_cast<int>(GetCurrentProcessId());
}

std::error_code startProgram(const std::string& program, const std::string& commandLine, ProgramHandle* started)
{
    // The runtime joins the arguments with blanks into the new process's command
    // line; one argument holding the whole line passes it on unchanged. _spawnl
    // searches no path: the name is taken relative to the current directory.
    const std::string path = localName(program);
    errno = 0;
    const intptr_t handle = _spawnl(_P_NOWAIT, path.c_str(), commandLine.c_str(), nullptr);
    if (handle == -1) {
        // The runtime's errno, so that the text is strerror's.
        return std::error_code(errno ? errno : ENOEXEC, std::generic_category());
    }
    if (started)
        *started = handle;
    else
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    return {};
}

int waitForProgram(ProgramHandle program)
{
    // Ctrl-C goes to every process of the console: the program answers it.
    const auto previous = std::signal(SIGINT, SIG_IGN);
    int status = 0;
    // The runtime's _cwait is left to deal with the handle; the process ends soon after.
    const intptr_t waited = _cwait(&status, program, 0);
    std::signal(SIGINT, previous);
    return waited == -1 ? 1 : status;
}

} // namespace platform
