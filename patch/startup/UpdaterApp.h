// What the application objects of both programs share: the configuration, the
// window and the engine they own, and how these are torn down after the loop.
#pragma once

#include <chrono>
#include <memory>

#include "ExitStatus.h"
#include "PatchConfig.h"
#include "platform/Application.h"

template <class Window, class Engine>
class UpdaterApp : public platform::ui::Application {
public:
    ~UpdaterApp() override { deleteObjects(); }

    int exitInstance(bool loopRan, int quitCode) override
    {
        const RunOutcome outcome = engine ? engine->outcome() : RunOutcome::running;
        const int status = exitStatusFor(loopRan, quitCode, outcome);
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

    bool abandoned_ = false;
};
