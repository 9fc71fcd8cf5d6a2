// Reads another program's windows from outside, for the window tests under
// wine: every visible top-level window titled exactly as the argument, with its
// client size and its controls as Windows itself reports them (a control's text
// through WM_GETTEXT, which the system carries between processes, and a
// progress bar's range and position). First it prints the base units of a
// dialog in 8-point MS Sans Serif, so that a test can work the template's
// dialog units out in pixels as Windows does (MulDiv(x, units, 4 or 8)).
//
//   window_probe TITLE
//
// One line each on standard output; a text comes last, so it may hold blanks:
//   units <x> <y>
//   window <handle> client <width> <height> x11 <X window, 0 when wine names none>
//   control <id> <class> <x> <y> <width> <height> range <lower> <upper> <position> text <text>
// (range only for progress bars, place within the window's client area; a line
// break in a text is written as "\n").
// Exit status 0 when some window was found, 1 when none.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT answerLimitMs = 2000;

// An empty dialog in the programs' font, never shown, measured by MapDialogRect.
POINT dialogBaseUnits()
{
    std::vector<WORD> t;
    const DWORD style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
    t.push_back(LOWORD(style));
    t.push_back(HIWORD(style));
    t.insert(t.end(), {0, 0, 0, 0, 0, 100, 100, 0, 0, 0, 8});
    for (const char* c = "MS Sans Serif"; *c; ++c)
        t.push_back(static_cast<WORD>(*c));
    t.push_back(0);
    HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                             nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    RECT units{0, 0, 4, 8};
    if (dialog) {
        MapDialogRect(dialog, &units);
        DestroyWindow(dialog);
    }
    return {units.right, units.bottom};
}

std::string textOf(HWND window)
{
    char text[1024] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        answerLimitMs, &length);
    std::string shown;
    for (size_t i = 0; i < length && i < sizeof text; ++i) {
        if (text[i] == '\n')
            shown += "\\n";
        else if (text[i] != '\r')
            shown += text[i];
    }
    return shown;
}

LRESULT ask(HWND window, UINT message, WPARAM wParam)
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(window, message, wParam, 0, SMTO_ABORTIFHUNG, answerLimitMs, &answer);
    return static_cast<LRESULT>(answer);
}

struct Search {
    std::string title;
    std::vector<HWND> found;
};

BOOL CALLBACK onTopLevel(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    char title[512] = {};
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && search->title == title)
        search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK onControl(HWND control, LPARAM context)
{
    HWND window = reinterpret_cast<HWND>(context);
    if (GetParent(control) != window)
        return TRUE;
    char className[128] = {};
    GetClassNameA(control, className, sizeof className);
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    std::printf("control %d %s %ld %ld %ld %ld", GetDlgCtrlID(control), className, r.left, r.top,
                r.right - r.left, r.bottom - r.top);
    if (lstrcmpiA(className, PROGRESS_CLASSA) == 0)
        std::printf(" range %ld %ld %ld", static_cast<long>(ask(control, PBM_GETRANGE, TRUE)),
                    static_cast<long>(ask(control, PBM_GETRANGE, FALSE)),
                    static_cast<long>(ask(control, PBM_GETPOS, 0)));
    std::printf(" text %s\n", textOf(control).c_str());
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_probe TITLE\n");
        return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const POINT units = dialogBaseUnits();
    std::printf("units %ld %ld\n", units.x, units.y);
    Search search{argv[1], {}};
    EnumWindows(onTopLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        RECT client;
        GetClientRect(window, &client);
        // wine keeps the X window of a top-level window as this property.
        const auto x11 = reinterpret_cast<unsigned long long>(GetPropA(window, "__wine_x11_whole_window"));
        std::printf("window %p client %ld %ld x11 %llu\n", static_cast<void*>(window), client.right, client.bottom,
                    x11);
        EnumChildWindows(window, onControl, reinterpret_cast<LPARAM>(window));
    }
    std::fflush(stdout);
    return search.found.empty() ? 1 : 0;
}
