#include "GtkBackend.h"

#include <cstdlib>
#include <glib-unix.h>

#include "GtkDialogWindow.h"
#include "GtkMessageBox.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_LEAK_CHECKED 1
#endif
#endif

#ifdef QUILLET_LEAK_CHECKED
// Fontconfig keeps its font caches for the life of the process on purpose;
// the leak checker would otherwise fail every run that opened a window.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
// The programs end through exit, so the checker runs in every one of them; the
// list of suppressions it used would end up in the program's error output.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace platform::ui {

std::unique_ptr<UiBackend> makeWindowBackend()
{
    return GtkBackend::open();
}

std::unique_ptr<GtkBackend> GtkBackend::open()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    // Without a session bus the accessibility bridge complains on stderr, and a
    // successful run must leave stderr empty.
    setenv("NO_AT_BRIDGE", "1", 0);
    // GTK gets no argv: the command line belongs to the program, byte for byte.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    const std::vector<std::string> args = platform::splitCommandLine(platform::commandLine());
    // Before the program's entry (the held-lock box) there is no command line
    // yet: the program file names the boxes then.
    gchar* program = args.empty() ? g_file_read_link("/proc/self/exe", nullptr) : g_strdup(args[0].c_str());
    if (program) {
        gchar* base = g_path_get_basename(program);
        g_set_prgname(base);
        g_free(base);
        g_free(program);
    }
    std::unique_ptr<GtkBackend> backend(new GtkBackend());
    GtkBackend* raw = backend.get();
    platform::setMessageBoxBackend([raw](const std::string& text) { GtkMessageBox::show(*raw, text); });
    return backend;
}

GtkBackend::GtkBackend() : mainThread(std::this_thread::get_id())
{
    loop = g_main_loop_new(nullptr, FALSE);
}

GtkBackend::~GtkBackend()
{
    platform::setMessageBoxBackend(nullptr);
    g_main_loop_unref(loop);
}

std::unique_ptr<DialogBackend> GtkBackend::createDialog(Dialog& owner, const DialogTemplate& dialogTemplate)
{
    return std::make_unique<GtkDialogWindow>(*this, owner, dialogTemplate);
}

void GtkBackend::dialogGone(GtkDialogWindow* dialog)
{
    if (mainDialog == dialog)
        mainDialog = nullptr;
}

void GtkBackend::wakeLoop()
{
    // g_idle_add is safe from any thread and wakes the main context.
    g_idle_add(quitFromIdle, this);
}

gboolean GtkBackend::quitFromIdle(gpointer self)
{
    g_main_loop_quit(static_cast<GtkBackend*>(self)->loop);
    return G_SOURCE_REMOVE;
}

gboolean GtkBackend::cancelFromSignal(gpointer self)
{
    auto* backend = static_cast<GtkBackend*>(self);
    if (backend->mainDialog)
        backend->mainDialog->cancel();
    return G_SOURCE_CONTINUE;
}

int GtkBackend::runLoop()
{
    const guint interrupt = g_unix_signal_add(SIGINT, cancelFromSignal, this);
    int code = 0;
    // A quit posted before this point (or while a stale wake-up ran the loop
    // out) is seen here; one posted later wakes the loop through its idle.
    while (!takeQuit(code))
        g_main_loop_run(loop);
    g_source_remove(interrupt);
    if (mainDialog)
        mainDialog->paintNow();
    return code;
}

} // namespace platform::ui
