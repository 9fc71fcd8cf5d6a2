// The application object of Patch: takes the single-instance lock while it is
// constructed, then chooses and loads the configuration, checks that Quillet
// started it, shows the progress window and launches the engine.
#pragma once

#include "patchcore/ClientPatcher.h"
#include "appcore/InstanceLock.h"
#include "patch/ProgressDialog.h"
#include "appcore/UpdaterApp.h"

class PatchApp : public UpdaterApp<ProgressDialog, ClientPatcher> {
public:
    using UpdaterApp::UpdaterApp;

    bool initInstance() override;
};
