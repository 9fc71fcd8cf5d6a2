// The application object of Quillet: takes the single-instance lock while it
// is constructed, then chooses and loads the configuration, shows the welcome
// window and launches the engine that updates the patcher and starts it.
#pragma once

#include "appcore/InstanceLock.h"
#include "patchcore/QuilletPatcher.h"
#include "quillet/WelcomeDialog.h"
#include "appcore/UpdaterApp.h"

class QuilletApp : public UpdaterApp<WelcomeDialog, QuilletPatcher> {
public:
    using UpdaterApp::UpdaterApp;

    bool initInstance() override;
};
