#include "platform/ui/console/ConsoleTerminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform::ui {
namespace {

// The signal handler may only touch these.
volatile sig_atomic_t interrupted = 0;
int signalWakeFd = -1;

extern "C" void onInterrupt(int)
{
    const int savedErrno = errno;
    interrupted = 1;
    if (signalWakeFd >= 0) {
        const char byte = 'i';
        [[maybe_unused]] ssize_t ignored = write(signalWakeFd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

// A non-blocking pipe: any thread, and the signal handler, write a byte to wake the loop.
class ConsoleTerminal::State {
public:
    int wakeRead = -1;
    int wakeWrite = -1;
    struct sigaction previous {};
};

ConsoleTerminal::ConsoleTerminal() : state(std::make_unique<State>())
{
    // Standard output may be a pipe whose reader leaves early ("| head -n 1"):
    // a status line written there must fail quietly, not end the run with it.
    // The programs this one starts get the default handling back.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        state->wakeRead = fds[0];
        state->wakeWrite = fds[1];
    }
}

ConsoleTerminal::~ConsoleTerminal()
{
    if (state->wakeRead >= 0)
        close(state->wakeRead);
    if (state->wakeWrite >= 0)
        close(state->wakeWrite);
}

void ConsoleTerminal::wake()
{
    if (state->wakeWrite >= 0) {
        // A full pipe already holds a wake-up, so a failed write loses nothing.
        const char byte = 'w';
        [[maybe_unused]] ssize_t ignored = write(state->wakeWrite, &byte, 1);
    }
}

void ConsoleTerminal::catchInterrupt()
{
    struct sigaction handler {};
    handler.sa_handler = onInterrupt;
    sigemptyset(&handler.sa_mask);
    interrupted = 0;
    signalWakeFd = state->wakeWrite;
    sigaction(SIGINT, &handler, &state->previous);
}

void ConsoleTerminal::releaseInterrupt()
{
    sigaction(SIGINT, &state->previous, nullptr);
    signalWakeFd = -1;
}

bool ConsoleTerminal::takeInterrupt()
{
    if (!interrupted)
        return false;
    interrupted = 0;
    return true;
}

void ConsoleTerminal::wait(int timeoutMs)
{
    if (state->wakeRead < 0) {
        // Without a pipe the loop still works, only later.
        usleep(10000);
        return;
    }
    pollfd wakeUp{state->wakeRead, POLLIN, 0};
    if (poll(&wakeUp, 1, timeoutMs) > 0) {
        char buffer[256];
        while (read(state->wakeRead, buffer, sizeof buffer) > 0) {
        }
    }
}

} // namespace platform::ui
