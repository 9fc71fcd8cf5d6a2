// What the application objects of both programs share: the single-instance
// lock taken while they are constructed, the configuration, the window and the
// engine they own, and how these are torn down after the loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "appcore/ExitStatus.h"
#include "appcore/InstanceLock.h"
#include "appcore/InstanceLockStartup.h"
#include "patchcore/PatchConfig.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"

template <class Window, class Engine> class UpdaterApp : public platform::ui::Application {
public:
    // Takes the lock; a lock held by another process ends the process here.
    explicit UpdaterApp(InstanceLock& lock) : lockFailure(takeInstanceLock(lock)) {}
    ~UpdaterApp() override { deleteObjects(); }

    int exitInstance(bool loopRan, int quitCode) override
    {
        const RunOutcome outcome = engine ? engine->outcome() : RunOutcome::running;
        const int status = exitStatusFor(loopRan, quitCode, outcome);
        // The worker runs on until the process ends: without this it could
        // still start the next program in that moment.
        if (status == exitStatus::cancelled && engine)
            (void)engine->withholdNextProgram();
        // After a cancel the worker may still be fetching a file through the
        // engine, the window and the configuration; after onFinish it only
        // returns. Whatever it may still use is left to the end of the process.
        if (status == exitStatus::cancelled ||
            (engine && !engine->waitUntilWorkerLeft(std::chrono::seconds(5)))) {
            (void)config.release();
            (void)window.release();
            (void)engine.release();
            abandoned_ = true;
            return status;
        }
        deleteObjects();
        return status;
    }

    // True when exitInstance left objects to a worker that may still run: the
    // process must then end without destroying anything, static objects included.
    bool abandoned() const { return abandoned_; }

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

private:
    void deleteObjects()
    {
        config.reset();
        window.reset();
        engine.reset();
    }

    std::string lockFailure;
    bool abandoned_ = false;
};
