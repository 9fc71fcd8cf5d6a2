// The application object of Quillet: takes the single-instance lock while it
// is constructed, then chooses and loads the configuration, shows the welcome
// window and launches the engine that updates the patcher and starts it.
#pragma once

#include <memory>
#include <string>

#include "InstanceLock.h"
#include "PatchConfig.h"
#include "QuilletPatcher.h"
#include "WelcomeDialog.h"
#include "platform/Application.h"

class QuilletApp : public platform::ui::Application {
public:
    // Takes the lock; a lock held by another process ends the process here.
    explicit QuilletApp(InstanceLock& lock);
    ~QuilletApp() override;

    bool initInstance() override;
    int exitInstance(bool loopRan, int quitCode) override;

    // True after a cancel: the worker may still run, so the process must end
    // without destroying anything (static objects included).
    bool abandoned() const { return abandoned_; }

private:
    void deleteObjects();

    std::string lockFailure;
    std::unique_ptr<WelcomeDialog> window;
    std::unique_ptr<PatchConfig> config;
    std::unique_ptr<QuilletPatcher> engine;
    bool abandoned_ = false;
};
