// The one window of Quillet (template 101, icon 102): a status line and the
// progress of the whole run, no file and no Cancel button.
#pragma once

#include "appcore/UpdaterWindow.h"

class WelcomeDialog : public UpdaterWindow {
public:
    // "Welcome..." until the engine's first status, each one as it is. The bar
    // is too thin for text: its caption is its tooltip.
    explicit WelcomeDialog(TransferMeter::Clock clock = {});
};
