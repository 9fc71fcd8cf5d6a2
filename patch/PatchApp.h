// The application object of Patch: takes the single-instance lock while it is
// constructed, then chooses and loads the configuration, checks that Quillet
// started it, shows the progress window and launches the engine.
#pragma once

#include "appcore/InstanceLock.h"
#include "appcore/UpdaterApp.h"
#include "patch/ProgressDialog.h"
#include "patchcore/ClientPatcher.h"

class PatchApp : public UpdaterApp<ProgressDialog, ClientPatcher> {
public:
    explicit PatchApp(InstanceLock& lock);

private:
    // Only as Quillet starts it: "Quillet.exe" on the command line.
    bool mayRun(const std::string& commandLine) override;
    void prepare(ClientPatcher& engine, const ConfigChoice& choice) override;
};
