// The one window of Quillet: a status line and the progress of the whole run.
// It is the engine's progress listener.
#pragma once

#include <cstdint>
#include <string>

#include "patchcore/ProgressListener.h"
#include "platform/Dialog.h"

class WelcomeDialog : public platform::ui::Dialog, public ProgressListener {
public:
    WelcomeDialog() = default;
    ~WelcomeDialog() override = default;

    // Creates the window from template 101 with icon 102 and the title, and
    // shows it; the status line keeps "Welcome..." until the engine's first status.
    bool showWindow(const std::string& title);

    void onFinish() override;
    void setTotal(int32_t totalBytes) override;
    void addProgress(int32_t bytes) override;
    void setStatus(std::string text) override;

    // Only ends the message loop: the engine is not told.
    void onCancel() override;
};
