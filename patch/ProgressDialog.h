// The one window of Patch: status line, current file with its own bar, the
// progress of the whole run and Cancel. It is the engine's progress listener.
#pragma once

#include <cstdint>
#include <string>

#include "appcore/TransferMeter.h"
#include "patchcore/ProgressListener.h"
#include "platform/Dialog.h"

class ProgressDialog : public platform::ui::Dialog, public ProgressListener {
public:
    explicit ProgressDialog(TransferMeter::Clock clock = {}) : meter(std::move(clock)) {}
    ~ProgressDialog() override = default;

    // Creates the window from template 101 with icon 102, the "Initializing"
    // status and the title, and shows it.
    bool showWindow(const std::string& title);

    void onFinish() override;
    void setTotal(int32_t totalBytes) override;
    void startFile(std::string name, int32_t size) override;
    void addProgress(int32_t bytes) override;
    void setStatus(std::string text) override;

    // Only ends the message loop: the engine is not told.
    void onCancel() override;

    // The file's bar: its percent and bytes; the run's bar: percent, rate and
    // time left; the console: both on one labelled line.
    std::string progressCaption(int barId) const override;
    std::optional<std::string> progressSummary(size_t width) const override;

private:
    TransferMeter meter;
};
