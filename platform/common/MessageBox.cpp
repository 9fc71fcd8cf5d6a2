#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

#include "platform/Terminal.h"

namespace platform {
namespace {

std::mutex handlerMutex;
MessageBoxHandler& installedHandler()
{
    static MessageBoxHandler current;
    return current;
}
MessageBoxHandler& backendHandler()
{
    static MessageBoxHandler current;
    return current;
}

} // namespace

void consoleMessageBox(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Only a person at a terminal can answer; piped input must not be eaten.
    if (isTerminal(stdin)) {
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
    installedHandler() = std::move(newHandler);
}

void setMessageBoxBackend(MessageBoxHandler backend)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    backendHandler() = std::move(backend);
}

void messageBox(const std::string& text)
{
    MessageBoxHandler show;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        show = installedHandler() ? installedHandler() : backendHandler();
    }
    // Called without the lock: a box may wait for the user for a long time.
    if (show)
        show(text);
    else
        consoleMessageBox(text);
}

} // namespace platform
