// The application object of Patch: takes the single-instance lock while it is
// constructed, then chooses and loads the configuration, checks that Quillet
// started it, shows the progress window and launches the engine.
#pragma once

#include <memory>
#include <string>

#include "ClientPatcher.h"
#include "InstanceLock.h"
#include "PatchConfig.h"
#include "ProgressDialog.h"
#include "platform/Application.h"

class PatchApp : public platform::ui::Application {
public:
    // Takes the lock; a lock held by another process ends the process here.
    explicit PatchApp(InstanceLock& lock);
    ~PatchApp() override;

    bool initInstance() override;
    int exitInstance(bool loopRan, int quitCode) override;

    // True after a cancel: the worker may still run, so the process must end
    // without destroying anything (static objects included).
    bool abandoned() const { return abandoned_; }

private:
    void deleteObjects();

    std::string lockFailure;
    std::unique_ptr<PatchConfig> config;
    std::unique_ptr<ProgressDialog> window;
    std::unique_ptr<ClientPatcher> engine;
    bool abandoned_ = false;
};
