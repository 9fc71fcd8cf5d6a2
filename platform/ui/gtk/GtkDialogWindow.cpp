/*
 * Builds a GTK window from a dialog template, with each control at a fixed pixel place, and keeps
 * its widgets in step with the values the program sets. A change does not touch a widget directly:
 * announce() posts repaint() to the main loop, and paintChanges() takes all waiting changes there
 * and applies them. Other threads read a control the same way, through a posted request and a
 * wait. Posted callbacks hold the shared Presence instead of the window, so one that runs after
 * the window's end finds a null pointer and does nothing. Close box, Escape, cancel button and
 * Ctrl-C all end in cancel().
 */
#include "GtkDialogWindow.h"

#include <algorithm>
#include <condition_variable>
#include <set>

#include "DialogUnits.h"
#include "GtkBackend.h"

namespace platform::ui {
namespace {

// The shortest time from one paint to the next posted one, about 30 a second; changes made in
// between are painted together.
constexpr auto repaintInterval = std::chrono::milliseconds(33);

// Numbers start at 1 and are not used again, so each window gets a CSS class of its own. The
// counter has no lock: dialogs must be made on one thread.
int nextDialogNumber()
{
    static int number = 0;
    return ++number;
}

// Makes a CSS string of a font name. Quotes and backslashes get a backslash, since a bare quote
// would end the string and spoil the rule.
std::string cssQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The window's look: the template's font everywhere, and no theme minimums
// that would make a control larger than the template says.
std::string dialogCss(const std::string& scope, const DialogTemplate& t, const std::set<int>& barHeights,
                      const std::set<int>& captionedHeights, int textHeight)
{
    std::string css;
    css += scope + ", " + scope + " * { font-family: " + cssQuoted(t.fontName) +
           ", sans-serif; font-size: " + std::to_string(t.pointSize) + "pt; }\n";
    css += scope + " button { min-height: 0; min-width: 0; padding: 0 4px; }\n";
    css += scope + " label { min-height: 0; padding: 0; }\n";
    // One rule for each distinct height, matched by the class the constructor gives the bar:
    // height 14 becomes bar-14 with a trough of 12 pixels.
    for (int height : barHeights) {
        const std::string bar = scope + " progressbar.bar-" + std::to_string(height);
        const std::string inner = std::to_string(std::max(1, height - 2));
        css += bar + " trough { min-height: " + inner + "px; }\n";
        css += bar + " progress { min-height: " + inner + "px; }\n";
    }
    // A captioned bar keeps the template's height: its text above a thinner
    // trough, as GTK draws a bar with text.
    for (int height : captionedHeights) {
        const std::string bar = scope + " progressbar.bar-" + std::to_string(height) + "c";
        // With a height of 24 and text of 13 the trough gets 9 pixels. The constructor captions
        // only bars at least 6 pixels higher than the text, so 4 is the least that comes out here.
        const std::string inner = std::to_string(std::max(2, height - textHeight - 2));
        css += bar + " trough { min-height: " + inner + "px; }\n";
        css += bar + " progress { min-height: " + inner + "px; }\n";
        css += bar + " text { min-height: 0; margin: 0; padding: 0; }\n";
    }
    return css;
}

// Called by the pixbuf when its last reference goes. The pixels come from g_memdup2, so g_free is
// the matching release.
void freeBytes(guchar* pixels, gpointer)
{
    g_free(pixels);
}

} // namespace

GtkDialogWindow::GtkDialogWindow(GtkBackend& backend, Dialog& owner, const DialogTemplate& t)
    : DialogWindow(owner, t), backend(backend), minimizeBox(t.minimizeBox),
      presence(std::make_shared<Presence>())
{
    presence->dialog = this;
    windowWidget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = window();
    gtk_window_set_title(w, t.caption.c_str());
    gtk_window_set_resizable(w, FALSE);
    // The closest X11 has to "no minimise box" is a dialog-type window whose
    // window-manager functions leave out minimising (see applyWindowHints).
    gtk_window_set_type_hint(w, minimizeBox ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);

    // The style provider added below applies to the whole screen, so its rules name this class;
    // without it one dialog's font and bar heights would reach the other windows.
    const std::string scopeClass = "quillet-dialog-" + std::to_string(nextDialogNumber());
    gtk_style_context_add_class(gtk_widget_get_style_context(windowWidget), scopeClass.c_str());

    // Measures the template's font first, because every size and position below is converted from
    // dialog units to pixels with it.
    const DialogUnits units(gtk_widget_get_pango_context(windowWidget), t.fontName, t.pointSize);
    fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, units.toPixelsX(t.width), units.toPixelsY(t.height));
    gtk_container_add(GTK_CONTAINER(windowWidget), fixed);

    std::set<int> barHeights;
    std::set<int> captionedHeights;
    bool captioned = false;
    for (const ControlTemplate& c : t.controls) {
        GtkWidget* widget = nullptr;
        // Reset for each control: only a bar sets it, and the widget list built below must not
        // carry it over to the next label or button.
        captioned = false;
        const int height = units.toPixelsY(c.height);
        switch (c.kind) {
        case ControlTemplate::Kind::staticText: {
            widget = gtk_label_new(c.text.c_str());
            GtkLabel* label = GTK_LABEL(widget);
            gtk_label_set_xalign(label, 0.0f);
            gtk_label_set_yalign(label, 0.0f);
            gtk_label_set_single_line_mode(label, TRUE);
            // Text wider than the control is cut with an ellipsis rather than widening the window.
            gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
            break;
        }
        case ControlTemplate::Kind::progressBar:
            widget = gtk_progress_bar_new();
            // Room for a line of text and a trough of a few pixels; a thinner
            // bar gives its caption as its tooltip only.
            captioned = height >= units.charHeight() + 6;
            if (captioned) {
                captionedHeights.insert(height);
                gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(widget), TRUE);
                gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widget), "");
            } else {
                barHeights.insert(height);
            }
            gtk_style_context_add_class(gtk_widget_get_style_context(widget),
                                        ("bar-" + std::to_string(height) + (captioned ? "c" : "")).c_str());
            gtk_widget_set_has_tooltip(widget, TRUE);
            g_signal_connect(widget, "query-tooltip", G_CALLBACK(onQueryTooltip), this);
            break;
        case ControlTemplate::Kind::pushButton:
            widget = gtk_button_new_with_label(c.text.c_str());
            gtk_widget_set_can_focus(widget, c.tabStop);
            g_signal_connect(widget, "clicked", G_CALLBACK(onClicked), this);
            break;
        }
        // GTK takes this as a minimum, not a fixed size. The control keeps the template's size
        // only because the label may shrink to an ellipsis and the CSS removes the theme's own
        // minimums.
        gtk_widget_set_size_request(widget, units.toPixelsX(c.width), height);
        gtk_fixed_put(GTK_FIXED(fixed), widget, units.toPixelsX(c.x), units.toPixelsY(c.y));
        widgets.push_back(Widget{c.id, widget, captioned});
    }

    css = gtk_css_provider_new();
    const std::string text =
        dialogCss("window." + scopeClass, t, barHeights, captionedHeights, units.charHeight());
    gtk_css_provider_load_from_data(css, text.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(windowWidget), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // Window functions and decorations can be set only on a GdkWindow, which exists from realize
    // on. The handlers get a bare pointer to this object, which is valid because the destructor
    // destroys the widgets.
    g_signal_connect(windowWidget, "realize", G_CALLBACK(onRealize), this);
    g_signal_connect(windowWidget, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(windowWidget, "key-press-event", G_CALLBACK(onKey), this);
}

GtkDialogWindow::~GtkDialogWindow()
{
    // The timer holds a bare pointer to this object, so it must go before anything else is taken
    // down.
    if (refreshSource)
        g_source_remove(refreshSource);
    backend.dialogGone(this);
    {
        // From here on, repaints and reads still in the main loop's queue find no dialog. They
        // keep the Presence itself alive through their own shared pointers.
        std::lock_guard<std::mutex> lock(presence->mutex);
        presence->dialog = nullptr;
    }
    // Fetched now because the widget can no longer be asked after gtk_widget_destroy, while both
    // are still needed below.
    GdkScreen* screen = gtk_widget_get_screen(windowWidget);
    GdkDisplay* display = gtk_widget_get_display(windowWidget);
    gtk_widget_destroy(windowWidget);
    // The screen holds its own reference to the provider; without this call the rules would stay
    // there after the window. The unref that follows gives back the constructor's reference.
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(css));
    g_object_unref(css);
    // The loop may be over already: send the destruction to the X server now.
    gdk_display_flush(display);
}

void GtkDialogWindow::setIcon(const IconResource& icon)
{
    GList* list = nullptr;
    for (const IconImage& image : icon.images) {
        // Skips an image whose bytes do not match its size at four bytes a pixel: 16 by 16 needs
        // exactly 1024. GDK would read past the end of a shorter buffer.
        if (image.size <= 0 || image.rgba.size() != static_cast<size_t>(image.size) * image.size * 4)
            continue;
        // The pixbuf uses the memory it is given without copying it, so it gets a copy that does
        // not depend on the caller's icon.
        guchar* pixels = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.size,
                                                     image.size, image.size * 4, freeBytes, nullptr);
        list = g_list_append(list, pixbuf);
    }
    gtk_window_set_icon_list(window(), list);
    // The window has taken its own references, so the list and the references made here are
    // released.
    g_list_free_full(list, g_object_unref);
}

void GtkDialogWindow::setTitle(const std::string& title)
{
    gtk_window_set_title(window(), title.c_str());
}

void GtkDialogWindow::show()
{
    gtk_widget_show_all(windowWidget);
    gtk_window_present(window());
    backend.dialogShown(this);
    // Starts the caption timer once, even if show() is called again; the destructor removes only
    // the one source remembered here.
    if (!refreshSource)
        refreshSource = g_timeout_add(500, onRefresh, this);
    // Paint at once, as a dialog shown before a long start would; bounded so a
    // busy source cannot keep startup here.
    for (int i = 0; i < 200 && gtk_events_pending(); ++i)
        gtk_main_iteration_do(FALSE);
    gdk_display_flush(gtk_widget_get_display(windowWidget));
}

GtkWidget* GtkDialogWindow::widgetOf(int id) const
{
    // On Windows, -1 is the id shared by controls that nobody addresses, so it finds no widget
    // even if the template uses it. For other repeated ids the first control wins.
    if (id == -1)
        return nullptr;
    for (const Widget& w : widgets) {
        if (w.id == id)
            return w.widget;
    }
    return nullptr;
}

// Posts a paint and leaves the changes where they are until it runs. If the last paint was 10 ms
// ago, the next comes in 23 ms; if it was 40 ms ago, it comes as soon as the loop is free.
bool GtkDialogWindow::announce()
{
    const auto wait = lastPaint + repaintInterval - std::chrono::steady_clock::now();
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    // Each posted call owns a shared pointer on the heap. GLib runs drop when the source is
    // removed, whether or not repaint() ever ran.
    auto* data = new std::shared_ptr<Presence>(presence);
    const auto drop = [](gpointer p) { delete static_cast<std::shared_ptr<Presence>*>(p); };
    // Both calls are safe from any thread and wake the main loop.
    if (waitMs <= 0)
        g_idle_add_full(G_PRIORITY_DEFAULT, repaint, data, drop);
    else
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(waitMs), repaint, data, drop);
    return true;
}

// Runs on the main loop. The dialog is used after the lock is released, so the destructor must run
// on this same thread; on another it could destroy the window during the paint.
gboolean GtkDialogWindow::repaint(gpointer data)
{
    Presence& state = **static_cast<std::shared_ptr<Presence>*>(data);
    GtkDialogWindow* dialog = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        dialog = state.dialog;
    }
    if (dialog)
        dialog->paintChanges();
    return G_SOURCE_REMOVE;
}

void GtkDialogWindow::paintChanges()
{
    Changes changes;
    {
        // Held only to note the time and take the changes. The slower GTK calls come after it, so
        // they do not hold up a thread that is setting values.
        std::lock_guard<std::mutex> lock(mutex);
        lastPaint = std::chrono::steady_clock::now();
        changes = takeChangesLocked();
    }
    for (const auto& [id, text] : changes.texts) {
        // Texts are expected for labels and buttons only; whatever is not a label is cast to a
        // button. A bar's caption goes through paintCaptions() instead.
        if (find(id)->kind == ControlTemplate::Kind::staticText)
            gtk_label_set_text(GTK_LABEL(widgetOf(id)), text.c_str());
        else
            gtk_button_set_label(GTK_BUTTON(widgetOf(id)), text.c_str());
    }
    for (const auto& [id, bar] : changes.bars)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widgetOf(id)), bar.fraction());
    paintCaptions();
}

void GtkDialogWindow::paintCaptions()
{
    // Goes through the list rather than widgetOf() because it needs the captioned flag: a thin bar
    // has no room for text and shows its caption only as a tooltip.
    for (const auto& [id, caption] : refreshCaptions()) {
        for (const Widget& w : widgets) {
            if (w.id == id && w.captioned)
                gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w.widget), caption.c_str());
        }
    }
}

gboolean GtkDialogWindow::onQueryTooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip* tooltip,
                                         gpointer self)
{
    // Asked when the pointer rests on the bar: setting the tooltip's text at
    // every change instead would restart GTK's wait and it would never open.
    const auto* dialog = static_cast<GtkDialogWindow*>(self);
    for (const Widget& w : dialog->widgets) {
        if (w.widget != widget)
            continue;
        const std::string caption = dialog->captionOf(w.id);
        // FALSE tells GTK to show no tooltip, so a bar without a caption does not open an empty
        // one.
        if (caption.empty())
            return FALSE;
        gtk_tooltip_set_text(tooltip, caption.c_str());
        return TRUE;
    }
    return FALSE;
}

// Renews the captions twice a second even when no value changes. It repeats until the destructor
// removes the source.
gboolean GtkDialogWindow::onRefresh(gpointer self)
{
    static_cast<GtkDialogWindow*>(self)->paintCaptions();
    return G_SOURCE_CONTINUE;
}

// Called by the backend after its main loop has ended, when no posted repaint would run by itself.
// It applies the last changes directly and handles events on its own so that they reach the
// screen.
void GtkDialogWindow::paintNow()
{
    paintChanges();
    // Bounded: long enough for the frame to be drawn and seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
        // An empty queue does not end the wait, since GTK draws on a later tick of its frame
        // clock. The 5 ms sleep keeps the wait from using a full core.
        if (!gtk_events_pending()) {
            g_usleep(5000);
            continue;
        }
        gtk_main_iteration_do(FALSE);
    }
    gdk_display_flush(gtk_widget_get_display(windowWidget));
}

// Reads what the widgets show, which may be one paint behind the values set. It calls GTK directly
// and so belongs on the main thread; other threads come through viewControl().
ControlView GtkDialogWindow::readControl(int id) const
{
    ControlView view;
    const Control* control = find(id);
    if (!control)
        return view;
    view.found = true;
    GtkWidget* widget = widgetOf(id);
    switch (control->kind) {
    case ControlTemplate::Kind::staticText:
        view.text = gtk_label_get_text(GTK_LABEL(widget));
        break;
    case ControlTemplate::Kind::pushButton:
        view.text = gtk_button_get_label(GTK_BUTTON(widget));
        break;
    case ControlTemplate::Kind::progressBar:
        view.fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget));
        view.text = captionOf(id);
        break;
    }
    // Before the window is realized there is no layout to report, so position and size keep their
    // defaults. Coordinates are pixels relative to the dialog's client area.
    if (gtk_widget_get_realized(widget)) {
        gtk_widget_translate_coordinates(widget, fixed, 0, 0, &view.x, &view.y);
        view.width = gtk_widget_get_allocated_width(widget);
        view.height = gtk_widget_get_allocated_height(widget);
    }
    return view;
}

ControlView GtkDialogWindow::viewControl(int id) const
{
    if (backend.onMainThread())
        return readControl(id);

    // Shared by the waiting thread and the posted call. If the wait times out, the late call still
    // writes into live memory, and the last owner frees it.
    struct ReadBack {
        std::shared_ptr<Presence> presence;
        int id;
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        ControlView view;
    };
    auto request = std::make_shared<ReadBack>();
    request->presence = presence;
    request->id = id;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            ReadBack& r = **static_cast<std::shared_ptr<ReadBack>*>(data);
            GtkDialogWindow* dialog = nullptr;
            {
                std::lock_guard<std::mutex> lock(r.presence->mutex);
                dialog = r.presence->dialog;
            }
            // A dialog that is gone answers at once with an empty view, so the waiting thread does
            // not sit out its full time.
            ControlView view = dialog ? dialog->readControl(r.id) : ControlView{};
            {
                // done is set under the mutex the waiter checks it with; otherwise the
                // notification could fall between its check and its sleep and be lost.
                std::lock_guard<std::mutex> lock(r.mutex);
                r.view = view;
                r.done = true;
            }
            r.ready.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<ReadBack>(request),
        [](gpointer p) { delete static_cast<std::shared_ptr<ReadBack>*>(p); });
    // Bounded: a loop that is not running answers "not found" rather than hanging.
    std::unique_lock<std::mutex> lock(request->mutex);
    // The condition covers an answer that came before the wait began as well as wake-ups without
    // one.
    request->ready.wait_for(lock, std::chrono::seconds(5), [&] { return request->done; });
    return request->view;
}

// Only passes the command on; the window stays open until the program destroys this object.
void GtkDialogWindow::cancel()
{
    owner().onCancel();
}

void GtkDialogWindow::applyWindowHints()
{
    GdkWindow* gdkWindow = gtk_widget_get_window(windowWidget);
    if (!gdkWindow)
        return;
    // GDK_FUNC_ALL is left out on purpose of meaning: with it, the listed functions would be the
    // ones removed. Resizing and maximizing are not listed and so are not offered.
    const int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE | (minimizeBox ? GDK_FUNC_MINIMIZE : 0);
    const int decorations =
        GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU | (minimizeBox ? GDK_DECOR_MINIMIZE : 0);
    gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(functions));
    gdk_window_set_decorations(gdkWindow, static_cast<GdkWMDecoration>(decorations));
}

// GTK's own realize handler runs before connected ones, so the GdkWindow already exists here.
void GtkDialogWindow::onRealize(GtkWidget*, gpointer self)
{
    static_cast<GtkDialogWindow*>(self)->applyWindowHints();
}

gboolean GtkDialogWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    // The close box is the cancel command; the program destroys the window itself.
    static_cast<GtkDialogWindow*>(self)->cancel();
    // TRUE stops GTK's default answer, which would destroy the window while this object still uses
    // its widgets.
    return TRUE;
}

gboolean GtkDialogWindow::onKey(GtkWidget*, GdkEventKey* event, gpointer self)
{
    // FALSE passes other keys on to GTK, which needs them for moving the focus and pressing
    // buttons.
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    static_cast<GtkDialogWindow*>(self)->cancel();
    return TRUE;
}

void GtkDialogWindow::onClicked(GtkButton* button, gpointer self)
{
    auto* dialog = static_cast<GtkDialogWindow*>(self);
    // The signal carries only the widget, so the id is looked up in the list. A button with any
    // other id does nothing here.
    for (const Widget& w : dialog->widgets) {
        if (w.widget == GTK_WIDGET(button) && w.id == 2) // IDCANCEL
            dialog->cancel();
    }
}

} // namespace platform::ui
