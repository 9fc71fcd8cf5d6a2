// A dialog as a GTK top-level window: controls placed absolutely from the
// template in dialog units. Worker-thread changes are stored at once and
// painted by the main loop at most about 30 times a second.
#pragma once

#include <chrono>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/DialogBackend.h"
#include "platform/ui/ProgressBarState.h"

namespace platform::ui {

class GtkBackend;

class GtkDialogWindow : public DialogBackend {
public:
    GtkDialogWindow(GtkBackend& backend, Dialog& owner, const DialogTemplate& dialogTemplate);
    ~GtkDialogWindow() override;

    void setIcon(const IconResource& icon) override;
    void setTitle(const std::string& title) override;
    void show() override;
    void setControlText(int id, const std::string& text) override;
    void setProgressRange(int id, int32_t lower, int32_t upper) override;
    void setProgressPosition(int id, int32_t position) override;
    ControlView viewControl(int id) const override;

    // Main thread: the dialog's cancel command.
    void cancel();
    // Main thread, as the loop ends: paints what is pending, so the last values
    // (a full bar) are on screen before the window goes.
    void paintNow();
    GtkWindow* window() const { return GTK_WINDOW(windowWidget); }

private:
    struct Control {
        ControlTemplate::Kind kind;
        int id;
        GtkWidget* widget;
        bool captioned = false; // a bar tall enough to show its caption inside
        std::string caption;    // main thread: the caption shown now
    };
    // What the worker leaves for the main loop; outlives the dialog when a
    // repaint or a read-back is still queued.
    struct Shared {
        std::mutex mutex;
        GtkDialogWindow* dialog = nullptr;    // main thread writes it; null once destroyed
        std::map<int, std::string> texts;     // latest text per control not yet painted
        std::map<int, ProgressBarState> bars; // latest state per bar
        std::vector<int> dirtyBars;
        bool scheduled = false;
        std::chrono::steady_clock::time_point lastPaint{};
    };

    const Control* find(int id) const;
    void refreshCaptions(); // main thread
    static gboolean onRefresh(gpointer self);
    static gboolean onQueryTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                   gpointer self);
    void scheduleRepaint(); // Shared::mutex held
    static gboolean repaint(gpointer data);
    ControlView readControl(int id) const; // main thread
    void applyWindowHints();

    static void onRealize(GtkWidget* widget, gpointer self);
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static void onClicked(GtkButton* button, gpointer self);

    GtkBackend& backend;
    Dialog& owner;
    const bool minimizeBox;
    GtkWidget* windowWidget = nullptr;
    GtkWidget* fixed = nullptr;
    GtkCssProvider* css = nullptr;
    std::vector<Control> controls;
    std::shared_ptr<Shared> shared;
    guint refreshSource = 0;
};

} // namespace platform::ui
