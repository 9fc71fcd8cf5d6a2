// What the application objects of both programs share: the single-instance
// lock taken while they are constructed; the start (the configuration chosen
// and loaded, the window shown, the engine created and started); the
// configuration, the window and the engine they own, and how these are torn
// down after the loop. A program gives its texts and what it does beside that
// (mayRun, prepare).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "appcore/ConfigChoice.h"
#include "appcore/ExitStatus.h"
#include "appcore/InstanceLock.h"
#include "appcore/InstanceLockStartup.h"
#include "appcore/LoadConfig.h"
#include "appcore/Version.h"
#include "appcore/WindowTitle.h"
#include "patchcore/ErrorReport.h"
#include "patchcore/PatchConfig.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

template <class Window, class Engine> class UpdaterApp : public platform::ui::Application {
public:
    // What the program says and is called at its start.
    struct Texts {
        const char* name;             // in the error reports
        const char* configUnreadable; // "%s": the configuration file's name
        const char* windowTitle;      // "%s": APPLICATION_NAME; "%d.%d.%d": the version
        const char* windowFailed;
    };

    // Takes the lock; a lock held by another process ends the process here.
    UpdaterApp(InstanceLock& lock, const Texts& texts) : texts(texts), lockFailure(takeInstanceLock(lock)) {}
    ~UpdaterApp() override { deleteObjects(); }

    // Chooses the configuration from the command line and loads it, asks the
    // program whether it may run, shows the window, names the program in the
    // reports, creates the engine, lets the program prepare it and starts it.
    // False, once the user is told why, at the first step that fails.
    bool initInstance() override
    {
        if (!lockTaken())
            return false;

        const std::string commandLine = platform::commandLine();
        const ConfigChoice choice = chooseConfigFile(commandLine);
        if (!choice.ok) {
            platform::messageBox(choice.failureMessage);
            return false;
        }

        config = std::make_unique<PatchConfig>();
        window = std::make_unique<Window>();

        if (!loadConfig(*config, choice.fileName, texts.configUnreadable))
            return false;

        std::string productName;
        config->lookup("APPLICATION_NAME", productName);
        if (!mayRun(commandLine))
            return false;

        const std::string title = formatWindowTitle(texts.windowTitle, productName);
        if (!window->showWindow(title)) {
            platform::messageBox(texts.windowFailed);
            return false;
        }

        applicationName = texts.name;
        applicationVersion = buildTag;

        engine = Engine::create(config.get(), window.get());
        if (!engine)
            return false;
        prepare(*engine, choice);
        engine->start();
        return true;
    }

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
    // With the configuration loaded, before the window: false, once the user
    // is told why, ends the program. Default: it may.
    virtual bool mayRun(const std::string& commandLine)
    {
        (void)commandLine;
        return true;
    }
    // The engine before it starts: the next program's arguments and whatever
    // else the program sets for the run.
    virtual void prepare(Engine& engine, const ConfigChoice& choice) = 0;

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

    const Texts texts;
    std::string lockFailure;
};
