/*
 * Asks the system whether a stream's descriptor is a terminal and how many columns it has.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool isTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    // The request fails off a terminal; 0 then means unknown width.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool openConsoleStreams()
{
    return true;
}

} // namespace platform
