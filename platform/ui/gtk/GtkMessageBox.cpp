/*
 * Shows a modal message box and returns once it is answered, whichever thread asks. The main
 * thread runs the box directly; any other thread queues a Request for the main loop and sleeps on
 * its condition variable until the response handler sets done.
 */
#include "GtkMessageBox.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "GtkBackend.h"
#include "GtkDialogWindow.h"

namespace platform::ui {
namespace {

// Held by shared_ptr from the waiting thread, the idle source and the signal handler; the last to
// let go frees it.
struct Request {
    GtkBackend* backend;
    std::string text;
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
};

GtkWidget* makeBox(GtkBackend& backend, const std::string& text)
{
    GtkWindow* parent = backend.shownDialog() ? backend.shownDialog()->window() : nullptr;
    // A second line is the detail: GTK's secondary text, below the message.
    const size_t newline = text.find('\n');
    const std::string primary = text.substr(0, newline);
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                                            primary.c_str());
    if (newline != std::string::npos)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text.substr(newline + 1).c_str());
    const char* name = g_get_prgname();
    gtk_window_set_title(GTK_WINDOW(box), name ? name : "");
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    return box;
}

void finish(::GtkDialog*, gint, gpointer data)
{
    auto* request = static_cast<std::shared_ptr<Request>*>(data);
    {
        std::lock_guard<std::mutex> lock((*request)->mutex);
        (*request)->done = true;
    }
    (*request)->closed.notify_all();
}

void deleteRequest(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<Request>*>(data);
}

void onResponse(::GtkDialog* box, gint response, gpointer data)
{
    finish(box, response, data);
    gtk_widget_destroy(GTK_WIDGET(box));
}

// Returns without waiting for the answer, so the main loop stays free; onResponse finishes the
// request later.
gboolean present(gpointer data)
{
    auto* request = static_cast<std::shared_ptr<Request>*>(data);
    GtkWidget* box = makeBox(*(*request)->backend, (*request)->text);
    // The signal owns its own reference to the request and drops it with the box.
    g_signal_connect_data(box, "response", G_CALLBACK(onResponse), new std::shared_ptr<Request>(*request),
                          deleteRequest, GConnectFlags(0));
    gtk_widget_show_all(box);
    return G_SOURCE_REMOVE;
}

void dropRequest(gpointer data)
{
    delete static_cast<std::shared_ptr<Request>*>(data);
}

} // namespace

void GtkMessageBox::show(GtkBackend& backend, const std::string& text)
{
    // Here gtk_dialog_run() processes events itself; waiting on the condition variable would stop
    // the loop that must show the box.
    if (backend.onMainThread()) {
        GtkWidget* box = makeBox(backend, text);
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        return;
    }
    auto request = std::make_shared<Request>();
    request->backend = &backend;
    request->text = text;
    g_idle_add_full(G_PRIORITY_DEFAULT, present, new std::shared_ptr<Request>(request), dropRequest);
    std::unique_lock<std::mutex> lock(request->mutex);
    // There is no time limit, so the main loop has to run until the box is answered.
    request->closed.wait(lock, [&] { return request->done; });
}

} // namespace platform::ui
