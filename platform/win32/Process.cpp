// Process services over Win32 and its C runtime: the command line exactly as
// the process received it, and _spawnl for starting a program.
#include "platform/Process.h"

#include "platform/File.h"

#include <windows.h>

#include <cerrno>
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

std::error_code startProgram(const std::string& program, const std::string& commandLine)
{
    // The runtime joins the arguments with blanks into the new process's command
    // line; one argument holding the whole line passes it on unchanged. _spawnl
    // searches no path: the name is taken relative to the current directory.
    const std::string path = localName(program);
    errno = 0;
    if (_spawnl(_P_NOWAIT, path.c_str(), commandLine.c_str(), nullptr) == -1) {
        // The runtime's errno, so that the text is strerror's.
        return std::error_code(errno ? errno : ENOEXEC, std::generic_category());
    }
    return {};
}

} // namespace platform
