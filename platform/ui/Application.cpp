#include "platform/Application.h"

#include "UiBackend.h"
#include "platform/Process.h"

namespace platform::ui {
namespace {

// Constant-initialised, so a static application object may register itself
// before any other static of this file exists.
Application* currentApplication = nullptr;

} // namespace

Application::Application()
{
    currentApplication = this;
}

Application::~Application()
{
    if (currentApplication == this)
        currentApplication = nullptr;
}

int Application::run(int argc, char** argv)
{
    platform::setCommandLine(argc, argv);
    UiBackend& backend = UiBackend::instance();
    // A quit left over from an earlier run (a late worker) is not this run's.
    int stale = 0;
    backend.takeQuit(stale);

    bool loopRan = false;
    int quitCode = 0;
    if (initInstance()) {
        quitCode = backend.runLoop();
        loopRan = true;
    } else {
        // A quit posted during a failed start belongs to this run, not the next.
        backend.takeQuit(quitCode);
    }
    backend.flush();
    const int status = exitInstance(loopRan, quitCode);
    backend.flush();
    return status;
}

void Application::postQuit(int exitCode)
{
    UiBackend::instance().postQuit(exitCode);
}

Application* Application::current()
{
    return currentApplication;
}

bool Application::hasDisplay()
{
    return UiBackend::instance().hasDisplay();
}

} // namespace platform::ui
