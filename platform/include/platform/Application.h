// The application object: an instance-initialisation step, then a message loop
// that ends on a quit message. One per process.
#pragma once

namespace platform::ui {

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Called once on the main thread; true runs the message loop, false ends at once.
    virtual bool initInstance() = 0;
    // After the loop (or a failed initInstance): the process's exit status.
    virtual int exitInstance(bool loopRan, int quitCode) = 0;

    // Records the command line, chooses the backend (windows when a display is
    // reachable, else the console; QUILLET_CONSOLE=1 forces the console), runs
    // initInstance and the loop. Answers the exit status.
    int run(int argc, char** argv);

    // Posts the quit message with an exit code; safe from any thread, never waits.
    static void postQuit(int exitCode);
    static Application* current();
    // True when the windows are real, false in the console.
    static bool hasDisplay();
};

} // namespace platform::ui
