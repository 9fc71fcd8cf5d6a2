// The Windows programs' windows under wine, on an X server of the test's own
// (Xvfb) managed by openbox: wine shows each top-level window as an X window,
// so the title and the size are read from X, and input goes through X as a
// user's would (xdotool). What only Windows knows (a control's text, a
// progress bar's position, where each control sits) is read from inside by
// window_probe.exe, another program under the same wine, as any Windows
// program can read another's windows. Dialog 101 shows its title, its status
// and a moving bar, laid out in the template's dialog units; Cancel, Escape
// and the close box end the run with nothing started; a failure's message box
// closes on Return and the program then ends with its failure status.
#include "tests/e2e/PatchServer.h"
#include "tests/support/ProgressTemplate.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineRunner.h"
#include "tests/support/XdoTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each test names its product differently, so that a window left over from
// one test is never taken for the next one's.
std::string patchTitle(const std::string& product)
{
    return "Updating " + product + " (patch version: 1.1.2)";
}

// Dialog units to pixels as Windows maps them: MulDiv(value, units, 4 or 8).
int pixels(int dialogUnits, int baseUnits, int divisor)
{
    return (dialogUnits * baseUnits + divisor / 2) / divisor;
}

struct ProbedControl {
    std::string className;
    int x = 0, y = 0, width = 0, height = 0;
    long lower = 0, upper = 0, position = 0; // progress bars only
    std::string text;
};

struct ProbedWindow {
    int width = 0, height = 0; // the client area
    unsigned long long x11 = 0;
    std::map<int, ProbedControl> controls;
    bool isMessageBox() const
    {
        auto ok = controls.find(1); // IDOK
        return ok != controls.end() && ok->second.text == "OK";
    }
};

// What window_probe.exe printed: the base units of 8-point MS Sans Serif, the windows.
struct Probe {
    int unitX = 0, unitY = 0;
    std::vector<ProbedWindow> windows;
    const ProbedWindow* main() const
    {
        for (const ProbedWindow& w : windows)
            if (!w.isMessageBox())
                return &w;
        return nullptr;
    }
    const ProbedWindow* messageBox() const
    {
        for (const ProbedWindow& w : windows)
            if (w.isMessageBox())
                return &w;
        return nullptr;
    }
};

Probe parseProbe(const std::string& output)
{
    Probe probe;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "units") {
            in >> probe.unitX >> probe.unitY;
        } else if (kind == "window") {
            ProbedWindow w;
            std::string handle, word;
            in >> handle >> word >> w.width >> w.height >> word >> w.x11;
            probe.windows.push_back(w);
        } else if (kind == "control" && !probe.windows.empty()) {
            ProbedControl c;
            int id = 0;
            std::string word;
            in >> id >> c.className >> c.x >> c.y >> c.width >> c.height >> word;
            if (word == "range")
                in >> c.lower >> c.upper >> c.position >> word;
            const auto text = line.find(" text ");
            c.text = text == std::string::npos ? "" : line.substr(text + 6);
            probe.windows.back().controls[id] = c;
        }
    }
    return probe;
}

class WindowsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (wine::windowsBin().empty())
            return;
        try {
            xserver = new testsupport::XvfbServer("1024x768x24");
            // The manager takes the display over before any window maps, as on a user's desktop.
            manager = new e2e::Program("/usr/bin/openbox", {"openbox", "--sm-disable"}, "/",
                                       "/dev/null", "/dev/null", xserver->display());
            if (!e2e::waitUntil([] { return testsupport::windowManagerRuns(xserver->display()); }, 20)) {
                setupError = "openbox did not take the display over within 20 s";
                return;
            }
            makeWinePrefix();
        } catch (const std::exception& e) {
            setupError = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        if (!prefix.empty()) {
            [[maybe_unused]] int ignored = std::system("timeout 20 wineserver -k >/dev/null 2>&1 </dev/null");
            testsupport::removeTree(prefix);
            prefix.clear();
        }
        delete manager;
        manager = nullptr;
        delete xserver;
        xserver = nullptr;
    }

    // A wine prefix of these tests' own, so that its desktop is on their
    // display: wine draws every window of a desktop with the display driver
    // that the desktop's first program found, and in the prefix of the other
    // wine tests that may be a program with no display (the console mode),
    // whose desktop then shows no window at all. One server for the prefix,
    // started before anything uses it, as scripts/test starts its own; it
    // ends 30 s after its last program should the tests end without stopping it.
    static void makeWinePrefix()
    {
        prefix = testsupport::makeTempDir("quillet-wine-windows");
        setenv("WINEPREFIX", prefix.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        if (std::system("wineserver -p30 >/dev/null 2>&1 </dev/null") != 0 ||
            std::system(("DISPLAY=" + xserver->display() + " timeout 120 wineboot -u >/dev/null 2>&1 </dev/null")
                            .c_str()) != 0)
            setupError = "could not make a wine prefix in " + prefix;
    }

    void SetUp() override
    {
        if (wine::windowsBin().empty())
            GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
        ASSERT_TRUE(setupError.empty()) << setupError;
        ASSERT_NE(xserver, nullptr);
        bin = wine::windowsBin();
    }

    std::string display() const { return xserver->display(); }

    // A program under wine with its windows on the test's display.
    std::unique_ptr<e2e::Program> start(const std::string& exe, const std::vector<std::string>& arguments,
                                        const std::string& log)
    {
        std::vector<std::string> argv = {"wine", exe};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<e2e::Program>("/usr/bin/wine", argv, install.path(), install / (log + ".out"),
                                              install / (log + ".err"), display());
    }

    Probe probe(const std::string& title)
    {
        std::remove((install / "probe.out").c_str());
        e2e::Program program("/usr/bin/wine", {"wine", bin + "/../tests/window_probe.exe", title}, install.path(),
                             install / "probe.out", install / "probe.err", display());
        program.waitFor(30);
        return parseProbe(wine::withUnixLineEnds(readFile(install / "probe.out")));
    }

    // Probes until done holds (bounded); answers the last probe.
    template <typename Done> Probe probeUntil(const std::string& title, Done done, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Probe last = probe(title);
        while (!done(last) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            last = probe(title);
        }
        return last;
    }

    std::string xdotool(const std::string& arguments) { return testsupport::xdotool(display(), arguments); }

    // Patch, one release behind: one large file comes from a server that sends
    // it slowly, so the window is caught part-way through its download.
    void preparePatch(const std::string& product)
    {
        const std::vector<e2e::ReleaseFile> release = {
            {"data", "tables.dat", testsupport::randomBytes(192 * 1024, 3), false, 0}};
        testsupport::TempDir published;
        const std::string list = e2e::publish(published.path(), "patch", "client.lst", release);
        testsupport::ScriptedHttpServer::Route file;
        file.body = release[0].content;
        // About 96 s for the whole file, longer than a test waits for the
        // window, the probe and its keys together (30 + 30 + 10 s): the tests
        // always find it part-way and cancel it.
        file.trickleBytes = 1024;
        file.trickleSeconds = 0.5;
        testsupport::ScriptedHttpServer::Route listRoute;
        listRoute.body = list;
        server.route("/patch/client.lst", listRoute);
        // wine's WinINet sends the list's "\" as "/" (Windows sends "%5C"); both are routed.
        server.route("/patch/data/tables.dat", file);
        server.route("/patch/data%5Ctables.dat", file);
        server.start();
        writeFile(install / "patch.cfg", e2e::configText({
                                             {"APPLICATION_NAME", product},
                                             {"QUILLETER_EXE", "Quillet.exe"},
                                             {"HTTP_SERVER", server.server()},
                                             {"HTTP_DIR", "/patch"},
                                             {"LATEST_CLIENT", "client.lst"},
                                             {"CLIENT_EXE", "client.exe"},
                                             {"NETWORK_TIMEOUT", "20"},
                                         }));
        writeFile(install / "client.exe", readFile(bin + "/../tests/recording_client.exe"));
        writeFile(install / "data/tables.dat", "the old tables");
    }

    std::unique_ptr<e2e::Program> startPatch()
    {
        return start(bin + "/Patch.exe", {"Quillet.exe", "-c", "patch.cfg"}, "patch");
    }

    // The window of title as X has it: its id once it is mapped.
    std::string xWindow(const std::string& title)
    {
        return testsupport::findWindow(display(), title, 30);
    }

    static testsupport::XvfbServer* xserver;
    static e2e::Program* manager;
    static std::string prefix;
    static std::string setupError;
    std::string bin;
    testsupport::TempDir install;
    testsupport::ScriptedHttpServer server;
};

testsupport::XvfbServer* WindowsWindowTest::xserver = nullptr;
e2e::Program* WindowsWindowTest::manager = nullptr;
std::string WindowsWindowTest::prefix;
std::string WindowsWindowTest::setupError;

bool downloading(const Probe& p)
{
    const ProbedWindow* w = p.main();
    if (!w || !w->controls.count(1005) || !w->controls.count(1000))
        return false;
    return w->controls.at(1005).text == "Status: Downloading..." && w->controls.at(1000).position > 0;
}

TEST_F(WindowsWindowTest, PatchShowsDialog101WithItsTitleStatusAndProgressAndCancelStartsNothing)
{
    const std::string title = patchTitle("Devu Zoza");
    preparePatch("Devu Zoza");
    auto patch = startPatch();
    const std::string window = xWindow(title);
    ASSERT_FALSE(window.empty()) << "no X window titled " << title << ": " << patch->err();
    EXPECT_EQ(xdotool("getwindowname " + window), title);

    const Probe seen = probeUntil(title, downloading, 30);
    ASSERT_TRUE(downloading(seen)) << readFile(install / "probe.out") << readFile(install / "probe.err")
                                   << testing::PrintToString(server.requests());
    const ProbedWindow& dialog = *seen.main();
    EXPECT_EQ(dialog.x11, std::stoull(window)) << "the probe read another window";

    // Laid out in the template's dialog units, in 8-point MS Sans Serif.
    const platform::ui::DialogTemplate layout = testsupport::progressTemplate();
    ASSERT_GT(seen.unitX, 0);
    ASSERT_GT(seen.unitY, 0);
    EXPECT_EQ(dialog.width, pixels(layout.width, seen.unitX, 4));
    EXPECT_EQ(dialog.height, pixels(layout.height, seen.unitY, 8));
    // openbox draws the frame; wine's X window is the client area.
    EXPECT_EQ(xdotool("getwindowgeometry " + window + " | grep Geometry"),
              "  Geometry: " + std::to_string(dialog.width) + "x" + std::to_string(dialog.height));
    for (const platform::ui::ControlTemplate& c : layout.controls) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(dialog.controls.count(c.id));
        const ProbedControl& shown = dialog.controls.at(c.id);
        EXPECT_EQ(shown.x, pixels(c.x, seen.unitX, 4));
        EXPECT_EQ(shown.y, pixels(c.y, seen.unitY, 8));
        EXPECT_EQ(shown.width, pixels(c.width, seen.unitX, 4));
        EXPECT_EQ(shown.height, pixels(c.height, seen.unitY, 8));
    }
    EXPECT_EQ(dialog.controls.at(2).text, "Cancel");
    EXPECT_EQ(dialog.controls.at(1003).text, "Current File: data\\tables.dat");
    // The run's bar counts bytes: its range is the total to fetch.
    const ProbedControl& total = dialog.controls.at(1000);
    EXPECT_EQ(total.upper - total.lower, 192 * 1024) << total.lower << ".." << total.upper;
    EXPECT_LT(total.position, total.upper) << "caught part-way";

    // Cancel, clicked as a user clicks it: the run ends, nothing is started.
    const ProbedControl& cancel = dialog.controls.at(2);
    xdotool("mousemove --window " + window + " " + std::to_string(cancel.x + cancel.width / 2) + " " +
            std::to_string(cancel.y + cancel.height / 2) + " click 1");
    ASSERT_TRUE(patch->waitFor(20)) << "Cancel did not end Patch";
    EXPECT_EQ(patch->status(), 2) << patch->out() << patch->err();
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_TRUE(readFile(install / "data/tables.dat") == "the old tables") << "the file was replaced";
}

TEST_F(WindowsWindowTest, EscapeAndTheCloseBoxCancelTheRunToo)
{
    preparePatch("Vazu Doze");
    // Keys go in through the X server (XTEST): wine takes no synthetic events.
    for (const char* key : {"Escape", "alt+F4"}) {
        SCOPED_TRACE(key);
        auto patch = startPatch();
        const std::string window = xWindow(patchTitle("Vazu Doze"));
        ASSERT_FALSE(window.empty()) << patch->err();
        // Mapped is not yet taking input: press until Patch ends, bounded.
        for (int i = 0; i < 20 && !patch->waitFor(0.5); ++i)
            xdotool("windowfocus --sync " + window + " key " + key);
        ASSERT_TRUE(patch->waitFor(20)) << key << " did not end Patch";
        EXPECT_EQ(patch->status(), 2) << patch->out() << patch->err();
        EXPECT_FALSE(exists(install / "started.txt"));
        EXPECT_TRUE(readFile(install / "data/tables.dat") == "the old tables") << "the file was replaced";
    }
}

TEST_F(WindowsWindowTest, QuilletsMessageBoxClosesOnReturnAndTheRunEndsWithItsFailure)
{
    const std::string title = "Starting Zize Vodu (quilleter version: 1.1.2)";
    // Nothing listens at the patch server; the report address is live.
    testsupport::ScriptedHttpServer collector;
    collector.start();
    writeFile(install / "patch.cfg",
              e2e::configText({
                  {"APPLICATION_NAME", "Zize Vodu"},
                  {"QUILLETER_EXE", "Quillet.exe"},
                  {"HTTP_SERVER", "127.0.0.1:" + std::to_string(testsupport::unusedPort())},
                  {"HTTP_DIR", "/patch"},
                  {"LATEST_PATCHER", "patcher.lst"},
                  {"PATCHER_EXE", "Patch.exe"},
                  {"BUGREPORT_URL", "http://" + collector.server() + "/report?where=%s&what=%s"},
                  {"NETWORK_TIMEOUT", "10"},
              }));
    writeFile(install / "Patch.exe", "the old patcher, never to be started");
    auto quillet = start(bin + "/Quillet.exe", {}, "quillet");

    // The welcome window and its message box share the title.
    const Probe seen = probeUntil(
        title, [](const Probe& p) { return p.main() && p.messageBox(); }, 30);
    ASSERT_TRUE(seen.main() && seen.messageBox()) << readFile(install / "probe.out") << quillet->err();
    const ProbedWindow& welcome = *seen.main();
    EXPECT_EQ(welcome.width, pixels(187, seen.unitX, 4));
    EXPECT_EQ(welcome.height, pixels(23, seen.unitY, 8));
    bool told = false;
    for (const auto& [id, control] : seen.messageBox()->controls)
        told = told || control.text.find("Could not connect to patch server, please try again later ...") == 0;
    EXPECT_TRUE(told) << readFile(install / "probe.out");

    const std::string box = std::to_string(seen.messageBox()->x11);
    ASSERT_NE(box, "0") << "wine named no X window for the box";
    EXPECT_EQ(xdotool("getwindowname " + box), title);
    // The program waits for OK: the box stays until Return is pressed.
    EXPECT_FALSE(quillet->waitFor(1));
    for (int i = 0; i < 20 && !quillet->waitFor(0.5); ++i)
        xdotool("windowfocus --sync " + box + " key Return");
    ASSERT_TRUE(quillet->waitFor(20)) << "Return did not close the box";
    EXPECT_EQ(quillet->status(), 1) << quillet->out() << quillet->err();
    EXPECT_EQ(readFile(install / "Patch.exe"), "the old patcher, never to be started");
    // A server that cannot be reached sends no report: there is nothing to tell the vendor.
    EXPECT_TRUE(collector.requests().empty());
}

// QUILLET_CONSOLE=1 in a program started from the desktop, with no console to
// attach to and no standard handles: there is nowhere to follow the console
// contract, so the program keeps its window, and its message is a box (named
// after the program, as it has no window yet) rather than lost.
TEST_F(WindowsWindowTest, ConsoleModeWithNoConsoleToAttachToKeepsTheWindow)
{
    writeFile(install / "patch.cfg", e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                                                      {"QUILLETER_EXE", "Quillet.exe"},
                                                      {"HTTP_SERVER", "127.0.0.1:1"},
                                                      {"LATEST_CLIENT", "client.lst"},
                                                      {"CLIENT_EXE", "client.exe"}}));
    writeFile(install / "Patch.exe", readFile(bin + "/Patch.exe"));
    // Started by hand, so Patch refuses to run: the message is all it shows.
    e2e::Program desktop("/usr/bin/env",
                         {"env", "QUILLET_CONSOLE=1", "wine", bin + "/../tests/console_parent.exe", "--detached",
                          "Patch.exe"},
                         install.path(), install / "desktop.out", install / "desktop.err", display());
    const Probe seen = probeUntil(
        "Patch", [](const Probe& p) { return p.messageBox() != nullptr; }, 30);
    ASSERT_NE(seen.messageBox(), nullptr) << readFile(install / "probe.out") << desktop.err();
    EXPECT_EQ(seen.messageBox()->controls.count(65535), 1u) << readFile(install / "probe.out");
    if (seen.messageBox()->controls.count(65535)) {
        EXPECT_EQ(seen.messageBox()->controls.at(65535).text, "Please use Quillet.exe to start the application!");
    }
    const std::string box = std::to_string(seen.messageBox()->x11);
    for (int i = 0; i < 20 && !desktop.waitFor(0.5); ++i)
        xdotool("windowfocus --sync " + box + " key Return");
    ASSERT_TRUE(desktop.waitFor(20)) << "Return did not close the box";
    EXPECT_EQ(desktop.status(), 1);
    EXPECT_EQ(desktop.out(), "");
}

} // namespace
