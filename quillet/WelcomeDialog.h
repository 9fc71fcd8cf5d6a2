// The one window of Quillet: a status line and the progress of the whole run.
// It is the engine's progress listener.
#pragma once

#include <cstdint>
#include <string>

#include "appcore/TransferMeter.h"
#include "patchcore/ProgressListener.h"
#include "platform/Dialog.h"

class WelcomeDialog : public platform::ui::Dialog, public ProgressListener {
public:
    explicit WelcomeDialog(TransferMeter::Clock clock = {}) : meter(std::move(clock)) {}
    ~WelcomeDialog() override = default;

    // Creates the window from template 101 with icon 102 and the title, and
    // shows it; the status line keeps "Welcome..." until the engine's first status.
    bool showWindow(const std::string& title);

    void onFinish() override;
    void setTotal(int32_t totalBytes) override;
    // The window shows no file; the meter keeps it for the console's line.
    void startFile(std::string name, int32_t size) override;
    void addProgress(int32_t bytes) override;
    void setStatus(std::string text) override;

    // Only ends the message loop: the engine is not told.
    void onCancel() override;

    // The bar: percent, rate and time left (its tooltip: the bar is too thin
    // for text); the console: the file and the run on one labelled line.
    std::string progressCaption(int barId) const override;
    std::optional<std::string> progressSummary(size_t width) const override;

private:
    TransferMeter meter;
};
