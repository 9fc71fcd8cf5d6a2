// The user-interface backend of the process (the system's windows or the console),
// chosen once: it owns the message loop, makes dialog backends and shows message boxes.
#pragma once

#include <memory>
#include <mutex>

#include "DialogBackend.h"

namespace platform::ui {

class UiBackend {
public:
    virtual ~UiBackend();

    // Chooses the backend on first use: the console when QUILLET_CONSOLE=1 (and
    // the standard streams lead somewhere: platform::openConsoleStreams) or no
    // display can be opened, the window backend otherwise.
    static UiBackend& instance();

    virtual bool hasDisplay() const = 0;
    virtual std::unique_ptr<DialogBackend> createDialog(Dialog& owner,
                                                        const DialogTemplate& dialogTemplate) = 0;

    // Runs the loop on the main thread until the quit message; answers its code.
    // A quit posted before the loop starts ends it at once.
    virtual int runLoop() = 0;
    // Writes out whatever is still pending, e.g. before the process ends.
    virtual void flush() {}

    // Safe from any thread and from inside the loop; the first quit posted wins.
    void postQuit(int exitCode);
    // Consumes a posted quit: true and its code if there was one.
    bool takeQuit(int& exitCode);
    bool quitPosted() const;

protected:
    // Makes the loop look at the quit message soon; must not wait.
    virtual void wakeLoop() = 0;

private:
    mutable std::mutex quitMutex;
    bool quitPending = false;
    int quitCode = 0;
};

std::unique_ptr<UiBackend> makeConsoleBackend();
// The window backend the build chose (platform/CMakeLists.txt: GTK on POSIX systems).
// Null when no display can be opened.
std::unique_ptr<UiBackend> makeWindowBackend();

} // namespace platform::ui
