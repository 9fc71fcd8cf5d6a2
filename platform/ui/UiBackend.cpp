#include "UiBackend.h"

#include <cstdlib>
#include <cstring>

#include "platform/Terminal.h"

namespace platform::ui {

UiBackend::~UiBackend() = default;

UiBackend& UiBackend::instance()
{
    // Never destroyed: a worker abandoned after a cancel may still use it while
    // static objects are torn down.
    static UiBackend* chosen = [] {
        const char* forced = std::getenv("QUILLET_CONSOLE");
        // Asked for the console, a Windows window program started from the
        // desktop has none to follow and keeps its window.
        const bool console = forced && std::strcmp(forced, "1") == 0 && platform::openConsoleStreams();
        std::unique_ptr<UiBackend> backend;
        if (!console)
            backend = makeWindowBackend();
        if (!backend)
            backend = makeConsoleBackend();
        return backend.release();
    }();
    return *chosen;
}

void UiBackend::postQuit(int exitCode)
{
    {
        std::lock_guard<std::mutex> lock(quitMutex);
        if (quitPending)
            return;
        quitPending = true;
        quitCode = exitCode;
    }
    wakeLoop();
}

bool UiBackend::takeQuit(int& exitCode)
{
    std::lock_guard<std::mutex> lock(quitMutex);
    if (!quitPending)
        return false;
    quitPending = false;
    exitCode = quitCode;
    return true;
}

bool UiBackend::quitPosted() const
{
    std::lock_guard<std::mutex> lock(quitMutex);
    return quitPending;
}

} // namespace platform::ui
