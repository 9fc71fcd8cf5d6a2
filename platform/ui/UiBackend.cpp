#include "UiBackend.h"

#include <cstdlib>
#include <cstring>

namespace platform::ui {

UiBackend::~UiBackend() = default;

UiBackend& UiBackend::instance()
{
    // Never destroyed: a worker abandoned after a cancel may still use it while
    // static objects are torn down.
    static UiBackend* chosen = [] {
        const char* forced = std::getenv("QUILLET_CONSOLE");
        std::unique_ptr<UiBackend> backend;
        if (!(forced && std::strcmp(forced, "1") == 0))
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
