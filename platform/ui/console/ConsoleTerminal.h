// What the console backend needs of the operating system: a wake-up that any
// thread and Ctrl-C can send to the message loop, and a bounded wait for it.
// Each system has its own implementation (platform/ui/posix/ConsoleTerminal.cpp).
#pragma once

#include <memory>

namespace platform::ui {

class ConsoleTerminal {
public:
    // Writing to a standard output that nobody reads any longer must not end
    // the process (POSIX: SIGPIPE is ignored from here on; Windows has none).
    ConsoleTerminal();
    ~ConsoleTerminal();
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

    // From any thread: makes the wait return soon; never blocks.
    void wake();

    // Main thread, around the loop: while caught, Ctrl-C wakes the wait and is
    // answered by takeInterrupt() instead of ending the process.
    void catchInterrupt();
    void releaseInterrupt();
    // True once for the Ctrl-C caught since the last call.
    bool takeInterrupt();

    // Until woken, or at most timeoutMs (-1: no limit); takes the wake-ups it finds.
    void wait(int timeoutMs);

private:
    class State;
    std::unique_ptr<State> state;
};

} // namespace platform::ui
