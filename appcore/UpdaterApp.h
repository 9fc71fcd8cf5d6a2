// What the application objects of both programs share: the single-instance
// lock taken while they are constructed, the configuration, the window and the
// engine they own, and how these are torn down after the loop.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "appcore/ExitStatus.h"
#include "appcore/InstanceLock.h"
#include "appcore/InstanceLockStartup.h"
#include "patchcore/PatchConfig.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

template <class Window, class Engine> class UpdaterApp : public platform::ui::Application {
public:
    // Takes the lock; a lock held by another process ends the process here.
    explicit UpdaterApp(InstanceLock& lock) : lockFailure(takeInstanceLock(lock)) {}
    ~UpdaterApp() override { deleteObjects(); }

    int exitInstance(bool loopRan, int quitCode) override
    {
        const RunOutcome outcome = engine ? engine->outcome() : RunOutcome::running;
        const int status = exitStatusFor(loopRan, quitCode, outcome);
        int finalStatus = status;
        bool nothingStarted = status == exitStatus::cancelled && !engine;
        if (engine) {
            // A cancel withholds the next program and stops the worker at its
            // next block or wait; after onFinish the worker only returns.
            if (status == exitStatus::cancelled)
                nothingStarted = engine->cancel();
            if (!engine->waitUntilWorkerLeft(engine->stopBound())) {
                // The worker is held where no cancel reaches it (a message
                // box that can no longer be shown): what it may still use is
                // left to the end of the process rather than destroyed under it.
                (void)config.release();
                (void)window.release();
                (void)engine.release();
                if (nothingStarted)
                    tellCancelled();
                return status;
            }
            // In the console the chain is one command: its outcome is the
            // started program's, and the shell's prompt comes after it.
            if (waitsForNextProgram && engine->startedProgram())
                finalStatus = platform::waitForProgram(*engine->startedProgram());
        }
        // The window goes first: what the worker still showed after the cancel
        // reaches the console before the last line.
        deleteObjects();
        if (nothingStarted)
            tellCancelled();
        return finalStatus;
    }

protected:
    // initInstance's first step: false, once the user is told why, when the
    // lock file could not be created.
    bool lockTaken() const
    {
        if (lockFailure.empty())
            return true;
        platform::messageBox(lockFailure);
        return false;
    }

    std::unique_ptr<PatchConfig> config;
    std::unique_ptr<Window> window;
    std::unique_ptr<Engine> engine;
    // Set by a program that waits for the one it starts (Quillet in the console).
    bool waitsForNextProgram = false;

private:
    // A cancel in the console ends with one line saying so; a window closing says it itself.
    static void tellCancelled()
    {
        if (platform::ui::Application::hasDisplay())
            return;
        std::fputs("Cancelled: nothing was started.\n", stdout);
        std::fflush(stdout);
    }

    void deleteObjects()
    {
        config.reset();
        window.reset();
        engine.reset();
    }

    std::string lockFailure;
};
