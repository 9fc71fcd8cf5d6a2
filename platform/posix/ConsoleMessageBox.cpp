#include "platform/MessageBox.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

void consoleMessageBox(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Only a person at a terminal can answer; piped input must not be eaten.
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "[Press Enter]");
        std::fflush(stderr);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
}

} // namespace platform
