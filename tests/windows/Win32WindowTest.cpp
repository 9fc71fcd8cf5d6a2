// The Win32 window of a program, in this process: made from Patch's dialog
// resource 101 and icon 102 (linked into this test as into Patch.exe), the
// bars' captions as their tooltips, message boxes with their detail line, the
// last values painted when the loop ends, and a worker that never waits for
// the window. Read back through Windows itself (window texts, bar positions,
// the tooltip control).
#include "patch/resources.h"
#include "platform/Application.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace patchResources;

// Runs the thread's messages until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

std::string windowText(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The progress window of Patch with captions the test sets.
class CaptionedDialog : public platform::ui::Dialog {
public:
    bool open(const std::string& title)
    {
        if (!create(progressDialogTemplate()))
            return false;
        setIcon(icon());
        setTitle(title);
        show();
        handle = FindWindowA("#32770", title.c_str());
        return handle != nullptr;
    }
    HWND window() const { return handle; }
    HWND control(int id) const { return GetDlgItem(handle, id); }

    void setCaption(int barId, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        captions[barId] = text;
    }
    std::string progressCaption(int barId) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = captions.find(barId);
        return found == captions.end() ? std::string() : found->second;
    }

private:
    HWND handle = nullptr;
    mutable std::mutex mutex;
    std::map<int, std::string> captions;
};

// The tooltip control the dialog owns, and the text it has for one bar.
std::string tooltipText(const CaptionedDialog& dialog, int barId)
{
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{dialog.window()};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (GetWindow(window, GW_OWNER) == s->owner && lstrcmpiA(name, TOOLTIPS_CLASSA) == 0) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return "(no tooltip control)";
    char text[256] = {};
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = dialog.window();
    tool.uId = reinterpret_cast<UINT_PTR>(dialog.control(barId));
    tool.lpszText = text;
    SendMessageA(search.found, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
}

TEST(Win32Window, IsDialogResource101WithoutOwnerAndCarriesIcon102)
{
    CaptionedDialog dialog;
    ASSERT_TRUE(dialog.open("Resource window test"));
    const HWND window = dialog.window();
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_EQ(windowText(dialog.control(statusLine)), "Status:");
    EXPECT_EQ(windowText(dialog.control(currentFileLine)), "Current File:");
    EXPECT_EQ(windowText(dialog.control(cancelButton)), "Cancel");
    // The template's dialog units became pixels: both bars as wide, the file
    // bar above the total one.
    RECT file, total;
    GetWindowRect(dialog.control(fileProgressBar), &file);
    GetWindowRect(dialog.control(totalProgressBar), &total);
    EXPECT_EQ(file.right - file.left, total.right - total.left);
    EXPECT_LT(file.bottom, total.top);

    // The small icon is the group's image of the system's small size.
    auto* small = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0));
    auto* big = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(small, nullptr);
    EXPECT_NE(big, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(small, &info));
    BITMAP bitmap{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(info.hbmColor ? 0 : 1, 0) << "a colour icon";
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

TEST(Win32Window, EachBarsCaptionIsItsTooltipAndFollowsWithoutANewValue)
{
    CaptionedDialog dialog;
    ASSERT_TRUE(dialog.open("Caption window test"));
    EXPECT_EQ(tooltipText(dialog, fileProgressBar), "");

    // Nothing else changes: the twice-a-second refresh finds the new text
    // (a stall, the time left).
    dialog.setCaption(fileProgressBar, "12.5 of 20.0 MiB (62%), waiting for the server");
    EXPECT_TRUE(
        pumpUntil([&] { return tooltipText(dialog, fileProgressBar).find("waiting") != std::string::npos; }));
    EXPECT_EQ(tooltipText(dialog, fileProgressBar), "12.5 of 20.0 MiB (62%), waiting for the server");
    EXPECT_EQ(dialog.viewControl(fileProgressBar).text, "12.5 of 20.0 MiB (62%), waiting for the server");
    EXPECT_EQ(tooltipText(dialog, totalProgressBar), "");

    // A new value from the worker repaints, and the captions are asked again.
    dialog.setCaption(totalProgressBar, "40% of 50.0 MiB, 1.2 MiB/s, 25 s left");
    std::thread([&] { dialog.setProgressPosition(totalProgressBar, 40); }).join();
    EXPECT_TRUE(pumpUntil([&] { return tooltipText(dialog, totalProgressBar) != ""; }));
    EXPECT_EQ(tooltipText(dialog, totalProgressBar), "40% of 50.0 MiB, 1.2 MiB/s, 25 s left");
    EXPECT_EQ(SendMessageA(dialog.control(totalProgressBar), PBM_GETPOS, 0, 0), 40);

    // An empty caption leaves the bar without a tooltip.
    dialog.setCaption(fileProgressBar, "");
    EXPECT_TRUE(pumpUntil([&] { return tooltipText(dialog, fileProgressBar) == ""; }));

    // An id the template does not have is no bar; -1, the labels' id, names
    // no control, as on the other backends.
    dialog.setProgressPosition(4242, 1);
    EXPECT_FALSE(dialog.viewControl(4242).found);
    EXPECT_FALSE(dialog.viewControl(-1).found);
}

TEST(Win32Window, AWorkerNeverWaitsForTheWindowAndItsChangesCoalesce)
{
    CaptionedDialog dialog;
    ASSERT_TRUE(dialog.open("Worker window test"));
    dialog.setProgressRange(fileProgressBar, 0, 1000000);
    // The main thread runs no messages while the worker sets a value a million
    // times: were a change sent rather than stored and posted, it would stop.
    std::mutex doneMutex;
    bool done = false;
    std::thread worker([&] {
        for (int32_t i = 1; i <= 1000000; ++i)
            dialog.setProgressPosition(fileProgressBar, i);
        dialog.setControlText(statusLine, "Status: all set");
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            if (done || std::chrono::steady_clock::now() >= until)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        EXPECT_TRUE(done) << "the worker waited for the window";
    }
    worker.join();
    // One posted message carries them all.
    MSG message;
    int updates = 0;
    while (PeekMessageA(&message, dialog.window(), WM_APP, WM_APP + 0x3FFF, PM_REMOVE)) {
        ++updates;
        DispatchMessageA(&message);
    }
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(SendMessageA(dialog.control(fileProgressBar), PBM_GETPOS, 0, 0), 1000000);
    EXPECT_EQ(windowText(dialog.control(statusLine)), "Status: all set");
}

// An application whose loop ends before any of its window's changes ran.
class EndingApp : public platform::ui::Application {
public:
    bool initInstance() override
    {
        if (!dialog.open("Last paint test"))
            return false;
        dialog.setProgressRange(totalProgressBar, 0, 5000000);
        dialog.setProgressPosition(totalProgressBar, 5000000);
        dialog.setControlText(statusLine, "Status: Done");
        postQuit(0);
        return true;
    }
    int exitInstance(bool loopRan, int) override
    {
        if (!loopRan)
            return 1;
        // The window is still there, showing what the screen shows.
        shownPosition = SendMessageA(dialog.control(totalProgressBar), PBM_GETPOS, 0, 0);
        shownRange = SendMessageA(dialog.control(totalProgressBar), PBM_GETRANGE, FALSE, 0);
        shownStatus = windowText(dialog.control(statusLine));
        return 0;
    }

    CaptionedDialog dialog;
    LRESULT shownPosition = -1;
    LRESULT shownRange = -1;
    std::string shownStatus;
};

TEST(Win32Window, TheLoopsEndPaintsTheLastValuesBeforeTheWindowGoes)
{
    EndingApp app;
    char name[] = "Patch.exe";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(app.run(1, argv), 0);
    EXPECT_EQ(app.shownRange, 5000000);
    EXPECT_EQ(app.shownPosition, 5000000);
    EXPECT_EQ(app.shownStatus, "Status: Done");
}

// The text of a message box: its static control with text.
std::string boxText(HWND box)
{
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            char name[16] = {};
            GetClassNameA(child, name, sizeof name);
            const std::string shown = windowText(child);
            if (lstrcmpiA(name, "Static") == 0 && !shown.empty())
                *reinterpret_cast<std::string*>(data) = shown;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// The text of the message box this process shows once it is on screen; then
// closes it with OK.
std::string answerBox(std::chrono::milliseconds bound)
{
    HWND box = nullptr;
    std::string text;
    const bool found = pumpUntil(
        [&] {
            box = nullptr;
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    DWORD process = 0;
                    GetWindowThreadProcessId(window, &process);
                    char name[16] = {};
                    GetClassNameA(window, name, sizeof name);
                    if (process == GetCurrentProcessId() && std::string(name) == "#32770" &&
                        IsWindowVisible(window) && GetDlgItem(window, IDOK) != nullptr) {
                        *reinterpret_cast<HWND*>(data) = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&box));
            text = box ? boxText(box) : std::string();
            return !text.empty();
        },
        bound);
    if (!found)
        return "(no box)";
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    return text;
}

TEST(Win32Window, ABoxShowsItsDetailBelowTheMessageAfterABlankLine)
{
    // The window backend is the one that shows boxes.
    ASSERT_TRUE(platform::ui::Application::hasDisplay());
    const struct {
        const char* told;
        const char* shown;
    } cases[] = {
        {"Could not open file patcher.lst: File not found",
         "Could not open file patcher.lst: File not found"},
        {"Could not connect to patch server, please try again later ...\n"
         "patch.example.com:8080: connection refused",
         "Could not connect to patch server, please try again later ...\n\n"
         "patch.example.com:8080: connection refused"},
        {"Could not download all required updates, please try again later ...\n"
         "Data\\big.bin: checksum differs from the list\nsecond cause",
         "Could not download all required updates, please try again later ...\n\n"
         "Data\\big.bin: checksum differs from the list\nsecond cause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        std::mutex mutex;
        bool closed = false;
        std::thread worker([&] {
            platform::messageBox(c.told);
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        });
        EXPECT_EQ(answerBox(10s), c.shown);
        const bool returned = pumpUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return closed;
        });
        EXPECT_TRUE(returned);
        if (returned)
            worker.join();
        else
            worker.detach(); // still in its box; the process's end takes it
    }
}

} // namespace
