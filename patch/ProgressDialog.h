// The one window of Patch (template 101, icon 102): status line, current file
// with its own bar, the progress of the whole run and Cancel.
#pragma once

#include "appcore/UpdaterWindow.h"

class ProgressDialog : public UpdaterWindow {
public:
    // "Initializing" until the engine's first status, each one after "Status: ".
    explicit ProgressDialog(TransferMeter::Clock clock = {});
};
