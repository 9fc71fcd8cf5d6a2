// The GTK 3 backend: a GLib main loop on the main thread, windows as
// GtkDialogWindow, message boxes as GtkMessageDialog.
#pragma once

#include <gtk/gtk.h>
#include <thread>

#include "platform/ui/UiBackend.h"

namespace platform::ui {

class GtkDialogWindow;

class GtkBackend : public UiBackend {
public:
    // Null when no display can be opened.
    static std::unique_ptr<GtkBackend> open();
    ~GtkBackend() override;

    bool hasDisplay() const override { return true; }
    std::unique_ptr<DialogBackend> createDialog(Dialog& owner, const DialogTemplate& dialogTemplate) override;
    int runLoop() override;

    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    // Main thread only: the window shown last, parent of message boxes.
    void dialogShown(GtkDialogWindow* dialog) { mainDialog = dialog; }
    void dialogGone(GtkDialogWindow* dialog);
    GtkDialogWindow* shownDialog() const { return mainDialog; }

protected:
    void wakeLoop() override;

private:
    GtkBackend();
    static gboolean quitFromIdle(gpointer self);
    static gboolean cancelFromSignal(gpointer self);

    const std::thread::id mainThread;
    GMainLoop* loop = nullptr;
    GtkDialogWindow* mainDialog = nullptr;
};

} // namespace platform::ui
