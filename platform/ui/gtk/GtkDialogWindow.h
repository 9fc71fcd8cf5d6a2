// A dialog as a GTK top-level window: controls placed absolutely from the
// template in dialog units. Worker-thread changes are stored at once and
// painted by the main loop at most about 30 times a second.
#pragma once

#include <chrono>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/DialogWindow.h"

namespace platform::ui {

class GtkBackend;

class GtkDialogWindow : public DialogWindow {
public:
    GtkDialogWindow(GtkBackend& backend, Dialog& owner, const DialogTemplate& dialogTemplate);
    ~GtkDialogWindow() override;

    // The window's icon list, from the images of every size.
    void setIcon(const IconResource& icon) override;
    void setTitle(const std::string& title) override;
    // Presents the window, paints it at once and starts the captions' refresh.
    void show() override;
    // Reads the widgets (on the main thread: from another one through the loop),
    // so a change made a moment ago may not be painted yet.
    ControlView viewControl(int id) const override;

    // Main thread: the dialog's cancel command.
    void cancel();
    // Main thread, as the loop ends: paints what is pending, so the last values
    // (a full bar) are on screen before the window goes.
    void paintNow();
    GtkWindow* window() const { return GTK_WINDOW(windowWidget); }

private:
    struct Widget {
        int id;
        GtkWidget* widget;
        bool captioned = false; // a bar tall enough to show its caption inside
    };
    // Whether the window still exists, for the repaints and read-backs the
    // main loop runs later: they hold this, not the window.
    struct Presence {
        std::mutex mutex;
        GtkDialogWindow* dialog = nullptr; // main thread writes it; null once destroyed
    };

    GtkWidget* widgetOf(int id) const;
    bool announce() override; // mutex held: schedules a repaint
    void paintChanges();      // main thread
    void paintCaptions();     // main thread
    static gboolean onRefresh(gpointer self);
    static gboolean onQueryTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                   gpointer self);
    static gboolean repaint(gpointer data);
    ControlView readControl(int id) const; // main thread
    void applyWindowHints();

    static void onRealize(GtkWidget* widget, gpointer self);
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static void onClicked(GtkButton* button, gpointer self);

    GtkBackend& backend;
    const bool minimizeBox;
    GtkWidget* windowWidget = nullptr;
    GtkWidget* fixed = nullptr;
    GtkCssProvider* css = nullptr;
    std::vector<Widget> widgets;
    std::shared_ptr<Presence> presence;
    std::chrono::steady_clock::time_point lastPaint{}; // guarded by the mutex
    guint refreshSource = 0;
};

} // namespace platform::ui
