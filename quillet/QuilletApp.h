// The application object of Quillet: takes the single-instance lock while it
// is constructed, then chooses and loads the configuration, shows the welcome
// window and launches the engine that updates the patcher and starts it.
#pragma once

#include "appcore/InstanceLock.h"
#include "appcore/UpdaterApp.h"
#include "patchcore/QuilletPatcher.h"
#include "quillet/WelcomeDialog.h"

class QuilletApp : public UpdaterApp<WelcomeDialog, QuilletPatcher> {
public:
    explicit QuilletApp(InstanceLock& lock);

private:
    // Reports go to BUGREPORT_URL; Patch is started with "-c" and the
    // configuration's name, and waited for in the console.
    void prepare(QuilletPatcher& engine, const ConfigChoice& choice) override;
};
