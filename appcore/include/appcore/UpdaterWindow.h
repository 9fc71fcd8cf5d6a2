// The one window of either program: a dialog made from the program's template
// that is the engine's progress listener. Its TransferMeter, fed by the
// listener's calls, gives the bars' captions and the console's line; the end
// of the run ends the message loop with success, the cancel command with the
// cancel code (the engine is not told: the program's end stops it). The
// programs' windows differ only in their Layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "appcore/TransferMeter.h"
#include "patchcore/ProgressListener.h"
#include "platform/Dialog.h"

class UpdaterWindow : public platform::ui::Dialog, public ProgressListener {
public:
    // Which controls of the program's template show what, and their texts.
    struct Layout {
        const platform::ui::DialogTemplate& dialogTemplate;
        const platform::ui::IconResource& icon;
        int statusLine;
        const char* statusPrefix; // before every status
        // Set as the window is made; none: the template's text stays until the engine's first status.
        std::optional<std::string> firstStatus;
        int totalBar; // the whole run; its caption: percent, rate and time left
        // The current file's bar (its caption: percent and bytes) and the line
        // naming it after fileLinePrefix; none where the window shows no file.
        std::optional<int> fileBar;
        std::optional<int> fileLine;
        const char* fileLinePrefix = "";
    };

    ~UpdaterWindow() override = default;

    // Creates the window from the template with its icon, the first status and
    // the title, and shows it.
    bool showWindow(const std::string& title);

    void onFinish() override;
    void setTotal(int32_t totalBytes) override;
    // A window that shows no file still gives it to the meter, for the console's line.
    void startFile(std::string name, int32_t size) override;
    void addProgress(int32_t bytes) override;
    void setStatus(std::string text) override;
    // The console prints it as a line of its own; a window shows nothing of it for now.
    void showSummary(std::string text) override;

    // Only ends the message loop: the engine is not told.
    void onCancel() override;

    std::string progressCaption(int barId) const override;
    // The console: the file and the run on one labelled line.
    std::optional<std::string> progressSummary(size_t width) const override;

protected:
    UpdaterWindow(Layout layout, TransferMeter::Clock clock);

private:
    const Layout layout;
    TransferMeter meter;
};
