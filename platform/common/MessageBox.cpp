#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

std::mutex handlerMutex;
MessageBoxHandler& handler()
{
    static MessageBoxHandler current = consoleMessageBox;
    return current;
}

} // namespace

void consoleMessageBox(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "[Press Enter]");
        std::fflush(stderr);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
}

void setMessageBoxHandler(MessageBoxHandler newHandler)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler() = newHandler ? std::move(newHandler) : MessageBoxHandler(consoleMessageBox);
}

void messageBox(const std::string& text)
{
    MessageBoxHandler show;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        show = handler();
    }
    show(text);
}

} // namespace platform
