#include "platform/Terminal.h"

#include <windows.h>

#include <io.h>

namespace platform {
namespace {

HANDLE systemHandle(std::FILE* stream)
{
    // A window program's runtime marks a stream with no handle behind it as -2.
    const int descriptor = _fileno(stream);
    return descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

bool leadsSomewhere(std::FILE* stream)
{
    HANDLE handle = systemHandle(stream);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && handle != reinterpret_cast<HANDLE>(-2) &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

bool isTerminal(std::FILE* stream)
{
    // _isatty holds for any character device, NUL included; only a console
    // answers GetConsoleMode.
    HANDLE handle = systemHandle(stream);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int terminalColumns(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = systemHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool openConsoleStreams()
{
    // Fails without a console at the starter (started from the desktop) and
    // in a process that has a console already.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!leadsSomewhere(stdout))
            std::freopen("CONOUT$", "w", stdout);
        if (!leadsSomewhere(stderr))
            std::freopen("CONOUT$", "w", stderr);
    }
    return leadsSomewhere(stdout) || leadsSomewhere(stderr);
}

} // namespace platform
