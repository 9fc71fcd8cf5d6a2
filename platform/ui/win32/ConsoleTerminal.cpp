// The console backend's wake-up and Ctrl-C on Windows: an auto-reset event that
// any thread, and the console's control handler, can set.
#include "platform/ui/console/ConsoleTerminal.h"

#include <windows.h>

#include <atomic>

namespace platform::ui {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<HANDLE> interruptWake{nullptr};

BOOL WINAPI onControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    interrupted = true;
    if (HANDLE wake = interruptWake.load())
        SetEvent(wake);
    return TRUE;
}

} // namespace

class ConsoleTerminal::State {
public:
    HANDLE wake = nullptr;
};

ConsoleTerminal::ConsoleTerminal() : state(std::make_unique<State>())
{
    // Windows has no SIGPIPE: a write to a pipe nobody reads fails, and the
    // console backend loses the line, as it does on other systems.
    state->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

ConsoleTerminal::~ConsoleTerminal()
{
    if (state->wake)
        CloseHandle(state->wake);
}

void ConsoleTerminal::wake()
{
    if (state->wake)
        SetEvent(state->wake);
}

void ConsoleTerminal::catchInterrupt()
{
    interrupted = false;
    interruptWake = state->wake;
    SetConsoleCtrlHandler(onControl, TRUE);
}

void ConsoleTerminal::releaseInterrupt()
{
    SetConsoleCtrlHandler(onControl, FALSE);
    interruptWake = nullptr;
}

bool ConsoleTerminal::takeInterrupt()
{
    return interrupted.exchange(false);
}

void ConsoleTerminal::wait(int timeoutMs)
{
    if (!state->wake) {
        Sleep(10);
        return;
    }
    WaitForSingleObject(state->wake, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
}

} // namespace platform::ui
