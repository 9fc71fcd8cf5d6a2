// The GTK window on a real X server (Xvfb started by the test): it appears with
// its title, shows what the worker sets, keeps working while a message box
// holds the worker, and its cancel command (Cancel, Escape, Ctrl-C, the close
// box) ends the loop; the real Patch ends on Escape without starting the client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/ProgressTemplate.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XdoTool.h"
#include "platform/Application.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/ProjectIcon.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// Set and deleted by the fixture. The helpers below dereference it without a check, so they may
// only run after SetUp has passed.
testsupport::XvfbServer* server = nullptr;
std::string serverError;

std::string xdotool(const std::string& arguments)
{
    return testsupport::xdotool(server->display(), arguments);
}

using testsupport::exactName;

// The limit is converted to seconds as a double: 5s becomes 5.0 and 250ms becomes 0.25.
std::string findWindow(const std::string& name, std::chrono::milliseconds limit = 5s)
{
    return testsupport::findWindow(server->display(), name, std::chrono::duration<double>(limit).count());
}

// Polls on the calling thread every 10 ms. The condition is asked before the clock, so it runs at
// least once and gets a last chance after the final sleep. False means the limit passed.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

using testsupport::progressTemplate;

bool windowManagerRuns()
{
    return testsupport::windowManagerRuns(server->display());
}

// Two threads meet here: the loop's thread calls the overrides while the worker sets the caption
// and watches cancels. The counter is atomic and the caption has a mutex for that reason.
class TestDialog : public Dialog {
public:
    std::atomic<int> cancels{0};
    std::thread::id cancelThread;
    void onCancel() override
    {
        // Stored before the counter goes up, so whoever sees cancels above zero also sees the
        // thread that did it.
        cancelThread = std::this_thread::get_id();
        ++cancels;
        // This 2 is the status the cancel tests expect back from runWindow.
        Application::postQuit(2);
    }

    // What the run's bar says; asked for by the window on its own thread.
    void setCaption(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(captionMutex);
        caption = text;
    }
    std::string progressCaption(int barId) const override
    {
        std::lock_guard<std::mutex> lock(captionMutex);
        // Only the bar with id 1000 gets a caption; the file bar 1001 must stay without text,
        // which the first test checks.
        return barId == 1000 ? caption : std::string();
    }

private:
    // Mutable because progressCaption is const and still has to lock.
    mutable std::mutex captionMutex;
    std::string caption;
};

// Shows the dialog, then runs script on a worker thread while the loop runs.
class WindowApp : public Application {
public:
    std::string title;
    // Runs on the main thread after the window is shown, but before the worker exists and before
    // the loop runs.
    std::function<void(TestDialog&)> beforeLoop = [](TestDialog&) {};
    std::function<void(TestDialog&)> script = [](TestDialog&) {};
    // Held by pointer so that a test can destroy the window while the app lives on, and can still
    // read the counters after the loop.
    std::unique_ptr<TestDialog> dialog = std::make_unique<TestDialog>();
    std::thread worker;

    bool initInstance() override
    {
        if (!dialog->create(progressTemplate()))
            return false;
        dialog->setIcon(projectIcon());
        dialog->setControlText(1005, "Status: Initializing");
        dialog->setTitle(title);
        dialog->show();
        beforeLoop(*dialog);
        // The thread uses this and the dialog, so it must be joined before either goes; runWindow
        // does that. The script's own quit code is posted before the backstop's 99 and has to win:
        // a script that posts 0 must give status 0.
        worker = std::thread([this] {
            script(*dialog);
            // A backstop so a failing script never leaves the loop running.
            Application::postQuit(99);
        });
        return true;
    }
    // The quit code counts only if the loop ran. Otherwise the result is -1, which no test here
    // expects, so a failed start cannot pass.
    int exitInstance(bool loopRan, int quitCode) override { return loopRan ? quitCode : -1; }

    int runWindow()
    {
        static char name[] = "GtkWindowTest";
        static char* argv[] = {name, nullptr};
        const int status = run(1, argv);
        // After the join, everything the script wrote through captured references is final, so
        // tests may read plain variables once this method returns. The thread is not joinable if
        // create failed.
        if (worker.joinable())
            worker.join();
        return status;
    }
};

class GtkWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A console setting inherited from the caller would keep the programs from opening
        // windows.
        unsetenv("QUILLET_CONSOLE");
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        try {
            server = new testsupport::XvfbServer();
            // Set for this whole process, before any test opens a window, and inherited by the
            // programs the tests fork.
            setenv("DISPLAY", server->display().c_str(), 1);
        } catch (const std::exception& e) {
            serverError = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server, nullptr) << serverError;
    }
};

} // namespace

TEST_F(GtkWindow, AppearsWithItsTitleAndShowsWhatTheWorkerSets)
{
    WindowApp app;
    app.title = "Updating Poker (patch version: 1.1.2)";
    std::string windowId;
    ControlView status, file, fileBar, totalBar, cancel, label;
    std::string geometry;
    app.script = [&](TestDialog& dialog) {
        windowId = findWindow(app.title);
        // Leaving early lets the backstop end the loop with 99, so the status check fails and
        // nothing hangs.
        if (windowId.empty())
            return;
        dialog.setProgressRange(1000, 0, 2000000000); // beyond 16 bits
        dialog.setControlText(1005, "Status: Downloading...");
        dialog.setControlText(1003, "Current File: data\\client.bin");
        // The range 0 to 0 has no length to divide by; the fraction is expected to be exactly 0.
        dialog.setProgressRange(1001, 0, 0); // an empty file
        dialog.setProgressPosition(1001, 0);
        dialog.setCaption("75%  1.0 MiB/s  3 s left");
        // Ends at 1500000000 of 2000000000, which is the 0.75 expected below.
        for (int32_t done = 0; done <= 1500000000; done += 1000000)
            dialog.setProgressPosition(1000, done);
        // The setters hand values over from the worker and the widgets take them later, so the
        // test waits before it copies the views.
        waitFor([&] { return dialog.viewControl(1005).text == "Status: Downloading..."; });
        waitFor([&] { return dialog.viewControl(1000).fraction > 0.74; });
        waitFor([&] { return !dialog.viewControl(1000).text.empty(); });
        status = dialog.viewControl(1005);
        file = dialog.viewControl(1003);
        fileBar = dialog.viewControl(1001);
        totalBar = dialog.viewControl(1000);
        cancel = dialog.viewControl(2);
        label = dialog.viewControl(-1);
        // Must be read before the quit below, while the window is still up. xdotool indents this
        // line by two spaces, which is why the check later expects the match at index 2.
        geometry = xdotool("getwindowgeometry " + windowId + " | grep Geometry");
        Application::postQuit(0);
    };
    EXPECT_EQ(app.runWindow(), 0);
    EXPECT_TRUE(Application::hasDisplay());
    ASSERT_FALSE(windowId.empty()) << "no window named after the title";

    EXPECT_EQ(status.text, "Status: Downloading...");
    EXPECT_EQ(file.text, "Current File: data\\client.bin");
    EXPECT_EQ(cancel.text, "Cancel");
    EXPECT_NEAR(totalBar.fraction, 0.75, 1e-6);
    EXPECT_EQ(fileBar.fraction, 0.0);
    // The bar shows its caption, and (below) keeps the template's height with it.
    EXPECT_EQ(totalBar.text, "75%  1.0 MiB/s  3 s left");
    EXPECT_EQ(fileBar.text, "");
    EXPECT_FALSE(label.found);

    // Laid out in dialog units: one horizontal and one vertical unit for all.
    const double unitX = cancel.x / 173.0;
    // The units are derived from two positions and then used to check all other sizes. If the
    // button's x is 346, one horizontal unit is 2 pixels, so the bar must be 294 wide, the button
    // 100 and the window 472. The tolerance of 2 pixels allows for rounding.
    const double unitY = totalBar.y / 60.0;
    EXPECT_GE(unitX, 1.0);
    EXPECT_LE(unitX, 3.5);
    EXPECT_GE(unitY, 1.0);
    EXPECT_LE(unitY, 3.5);
    EXPECT_EQ(fileBar.x, totalBar.x);
    EXPECT_EQ(cancel.y, totalBar.y);
    EXPECT_NEAR(totalBar.width, 147 * unitX, 2);
    EXPECT_NEAR(cancel.width, 50 * unitX, 2);
    EXPECT_NEAR(totalBar.height, 14 * unitY, 2);
    EXPECT_NEAR(status.y, 10 * unitY, 2);
    EXPECT_NEAR(file.y, 21 * unitY, 2);
    EXPECT_NEAR(fileBar.y, 33 * unitY, 2);
    // The window is the template's size, so nothing was pushed wider.
    EXPECT_EQ(geometry.find("Geometry: " + std::to_string(static_cast<int>(236 * unitX + 0.5))), 2u)
        << geometry;

    // Destroying the dialog takes the window off the screen.
    app.dialog.reset();
    // Polled, because the X server may drop the window a little after the dialog is destroyed.
    EXPECT_TRUE(
        waitFor([&] { return xdotool("search --onlyvisible --name " + exactName(app.title)).empty(); }, 3s));
}

TEST_F(GtkWindow, CancelCommandFromTheKeyboardOrMouseEndsTheLoopOnTheMainThread)
{
    // A gesture either returns the arguments for xdotool or acts by itself and returns an empty
    // string, as Ctrl-C does.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& window, const ControlView& cancel)> gesture;
    };
    const Case cases[] = {
        {"Escape",
         [](const std::string& window, const ControlView&) {
             // Without a window manager nobody hands out the focus: take it first.
             return "windowfocus --sync " + window + " key Escape";
         }},
        {"Ctrl-C",
         [](const std::string&, const ControlView&) {
             // Sends the signal a terminal sends for Ctrl-C to the test process itself. If the
             // running loop did not handle it, the default action would end the whole test
             // program.
             kill(getpid(), SIGINT);
             return std::string();
         }},
        {"click on Cancel",
         [](const std::string& window, const ControlView& cancel) {
             // Aims at the middle of the button, relative to the window: x 346 and width 100 give
             // 396.
             return "mousemove --window " + window + " " + std::to_string(cancel.x + cancel.width / 2) + " " +
                    std::to_string(cancel.y + cancel.height / 2) + " click 1";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowApp app;
        // A title of its own for each case, so the search cannot find the window of the case
        // before.
        app.title = std::string("Cancel by ") + c.name;
        const auto mainThread = std::this_thread::get_id();
        bool sent = false;
        app.script = [&](TestDialog& dialog) {
            const std::string window = findWindow(app.title);
            if (window.empty())
                return;
            const ControlView cancel = dialog.viewControl(2);
            const std::string command = c.gesture(window, cancel);
            if (!command.empty())
                xdotool(command);
            sent = true;
            // Holds the script until the cancel has arrived. Without this wait the backstop could
            // post 99 before onCancel posts 2.
            waitFor([&] { return dialog.cancels > 0; });
        };
        EXPECT_EQ(app.runWindow(), 2);
        EXPECT_TRUE(sent);
        EXPECT_EQ(app.dialog->cancels, 1);
        EXPECT_EQ(app.dialog->cancelThread, mainThread);
    }
}

TEST_F(GtkWindow, MessageBoxFromTheWorkerWaitsForOkWhileTheWindowKeepsWorking)
{
    WindowApp app;
    app.title = "Starting Poker (quilleter version: 1.1.2)";
    std::atomic<bool> boxReturned{false};
    bool boxSeen = false;
    // Starts as true so that the test fails if the helper never gets to sample the flag.
    bool returnedEarly = true;
    std::string statusDuringBox;
    app.script = [&](TestDialog& dialog) {
        if (findWindow(app.title).empty())
            return;
        // The box blocks the worker, so a second thread has to be running beforehand to look for
        // it and press its key.
        std::thread helper([&] {
            // Message boxes are titled with the program's name.
            const std::string box = findWindow("GtkWindowTest");
            boxSeen = !box.empty();
            // Nobody has pressed a key yet. The pause gives a box that wrongly does not wait the
            // time to return before the flag is read.
            std::this_thread::sleep_for(200ms);
            returnedEarly = boxReturned.load();
            // The loop still paints while the worker is held by the box.
            dialog.setControlText(1005, "Status: still painting");
            waitFor([&] { return dialog.viewControl(1005).text == "Status: still painting"; });
            statusDuringBox = dialog.viewControl(1005).text;
            // A key can be lost while the box is not yet taking input, so Return is repeated: at
            // most 20 times 250 ms, about 5 seconds. Without a box the loop is skipped.
            for (int i = 0; boxSeen && i < 20 && !boxReturned; ++i) {
                xdotool("windowfocus --sync " + box + " key Return");
                waitFor([&] { return boxReturned.load(); }, 250ms);
            }
            if (!boxReturned) {
                // The worker stays blocked in the box: end the process rather than hang.
                std::fprintf(stderr,
                             boxSeen ? "the message box did not close on Return\n" : "no message box\n");
                // Joining is no way out here, since the worker would never come back from the box.
                std::_Exit(1);
            }
        });
        platform::messageBox("Cannot connect to the patch server");
        boxReturned = true;
        // The helper uses the dialog and this script's locals by reference, so it has to finish
        // before the script quits the loop and returns.
        helper.join();
        Application::postQuit(1);
    };
    EXPECT_EQ(app.runWindow(), 1);
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(returnedEarly) << "the worker did not wait for OK";
    EXPECT_TRUE(boxReturned);
    EXPECT_EQ(statusDuringBox, "Status: still painting");
}

TEST_F(GtkWindow, ManyUpdatesFromTheWorkerNeverWaitForPainting)
{
    // The worker floods the window while the main thread is still starting, so
    // an update that waited for the loop would hold the worker until the limit.
    constexpr int updates = 100000;
    WindowApp app;
    app.title = "Flood";
    std::atomic<bool> done{false};
    std::thread flooder;
    // This holds the main thread inside initInstance while the flooder works, so no loop can be
    // serving the updates.
    app.beforeLoop = [&](TestDialog& dialog) {
        flooder = std::thread([&] {
            dialog.setProgressRange(1000, 0, updates);
            for (int i = 0; i < updates; ++i) {
                dialog.setControlText(1003, "Current File: " + std::to_string(i));
                // The last position is 100000, the end of the range, hence the fraction 1.0; the
                // last text counts from zero and says 99999.
                dialog.setProgressPosition(1000, i + 1);
            }
            done = true;
        });
        waitFor([&] { return done.load(); }, 10s);
    };
    bool floodedBeforeLoop = false;
    ControlView file, total;
    app.script = [&](TestDialog& dialog) {
        // Read first thing, before waiting for the widgets, so a flood that only finished once the
        // loop ran is not mistaken for an early one.
        floodedBeforeLoop = done;
        // The last values win and reach the widgets without any further change.
        waitFor(
            [&] { return dialog.viewControl(1003).text == "Current File: " + std::to_string(updates - 1); });
        file = dialog.viewControl(1003);
        total = dialog.viewControl(1000);
        Application::postQuit(0);
    };
    EXPECT_EQ(app.runWindow(), 0);
    // Needed before the app goes out of scope: the thread uses its dialog, and destroying a
    // joinable thread ends the program.
    flooder.join();
    EXPECT_TRUE(floodedBeforeLoop);
    EXPECT_EQ(file.text, "Current File: " + std::to_string(updates - 1));
    EXPECT_NEAR(total.fraction, 1.0, 1e-9);
}

TEST_F(GtkWindow, RealPatchShowsItsWindowAndEscapeEndsItWithoutStartingTheClient)
{
    // A server that takes connections and never answers keeps Patch connecting.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // No accept follows: the kernel completes connections from the backlog by itself, so Patch
    // connects and then waits for an answer.
    ASSERT_EQ(listen(silent, 16), 0);
    // The port was left at 0 for bind, so the system chose a free one; this call reads it back for
    // the config.
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    testsupport::TempDir dir;
    // The 60 second timeout is longer than the waits below, so Patch should not give up by itself
    // before Escape is pressed. Names under .invalid are reserved and do not resolve, which keeps
    // the FTP server out of reach.
    testsupport::writeFile(
        dir / "patch.cfg",
        "APPLICATION_NAME=Demo Poker\nQUILLETER_EXE=Quillet\nCLIENT_EXE=client.sh\nLATEST_CLIENT=client.lst\n"
        "HTTP_SERVER=127.0.0.1:" +
            std::to_string(port) +
            "\nHTTP_DIR=patch\nFTP_SERVER=ftp.invalid\nFTP_DIR=patch\n"
            "NETWORK_TIMEOUT=60\n");
    testsupport::writeFile(dir / "client.sh", "#!/bin/sh\necho started > client-started.txt\n");
    // The client must be startable, or its missing file would prove nothing.
    chmod((dir / "client.sh").c_str(), 0755);

    const std::string patch = std::string(QUILLET_BIN_DIR) + "/Patch";
    const pid_t pid = fork();
    if (pid == 0) {
        // Survives the exec, so Patch is killed if the test process dies before it can clean up.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::freopen((dir / "out").c_str(), "w", stdout);
        std::freopen((dir / "err").c_str(), "w", stderr);
        // Patch gets the relative name patch.cfg, so it has to start in this folder. Status 126
        // marks a failed chdir and 127 a failed exec, apart from the statuses the tests expect.
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        unsetenv("QUILLET_CONSOLE");
        execl(patch.c_str(), "Patch", "Quillet.exe", "-c", "patch.cfg", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string window = findWindow("Updating Demo Poker (patch version: 1.1.2)", 10s);
    int status = -1;
    // Asks without blocking and returns true at the moment Patch is collected. It must not be
    // asked again after that, as the process is gone. A signal is reported as 128 plus its number,
    // so SIGKILL gives 137.
    const auto reaped = [&] {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid)
            return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    };
    // Found means mapped, not yet taking input: press until Patch ends, not once.
    const bool ended = window.empty()
                           ? waitFor(reaped, 10s)
                           : testsupport::pressKeyUntil(server->display(), window, "Escape", reaped, 10);
    // Cleaning up comes before the assertions, because a failed ASSERT leaves the test at once and
    // would leave Patch running.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(silent);
    ASSERT_FALSE(window.empty()) << "Patch showed no window: " << testsupport::readFile(dir / "err");
    ASSERT_TRUE(ended) << "Escape did not end Patch";
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(testsupport::exists(dir / "client-started.txt"));
    EXPECT_EQ(testsupport::readFile(dir / "out"), "");
    EXPECT_EQ(testsupport::readFile(dir / "err"), "");
}

TEST_F(GtkWindow, CloseBoxIsTheCancelCommandAndLeavesTheWindowToTheProgram)
{
    // Only a window manager has a close box; openbox closes the focused window on Alt+F4.
    if (access("/usr/bin/openbox", X_OK) != 0)
        GTEST_SKIP() << "openbox is not installed";
    const pid_t manager = fork();
    if (manager == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(manager, 0);
    // Without a manager in charge Alt+F4 would mean nothing. FAIL returns from the test, so
    // openbox is stopped and collected first.
    if (!waitFor(windowManagerRuns, 20s)) {
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
        FAIL() << "openbox did not take the display over within 20 s";
    }

    WindowApp app;
    app.title = "Close me";
    bool stillThereAfterClose = false;
    app.script = [&](TestDialog& dialog) {
        const std::string window = findWindow(app.title);
        // The manager may still be starting or taking the window over: ask again until it closes.
        for (int i = 0; !window.empty() && i < 40 && dialog.cancels == 0; ++i) {
            // Tried up to 40 times with 250 ms each, about 10 seconds. If no cancel comes, the
            // script returns and the backstop gives status 99.
            xdotool("windowfocus --sync " + window + " key alt+F4");
            waitFor([&] { return dialog.cancels > 0; }, 250ms);
        }
    };
    const int status = app.runWindow();
    // Has to be asked between the end of the loop and the reset below: only then does a missing
    // window mean that the close box removed it.
    stillThereAfterClose = !xdotool("search --onlyvisible --name " + exactName(app.title)).empty();
    // Copied now because the reset destroys the dialog that holds the counter.
    const int cancels = app.dialog->cancels;
    app.dialog.reset();
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);

    EXPECT_EQ(status, 2);
    // At least one, not exactly one: the key is repeated, so a second close may arrive before the
    // loop ends.
    EXPECT_GE(cancels, 1);
    EXPECT_TRUE(stillThereAfterClose) << "the close box destroyed the window itself";
}

TEST_F(GtkWindow, HeldLockIsAMessageBoxOnTheDisplayAndOkEndsWithStatus255)
{
    testsupport::TempDir dir;
    // The other instance: a lock file held as the first Patch would hold it.
    const int held = ::open((dir / "patch.lck").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file, so Patch, opening patch.lck itself, conflicts with this
    // one. LOCK_NB makes the test fail instead of waiting if the lock is taken.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const std::string patch = std::string(QUILLET_BIN_DIR) + "/Patch";
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::freopen((dir / "out").c_str(), "w", stdout);
        std::freopen((dir / "err").c_str(), "w", stderr);
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        unsetenv("QUILLET_CONSOLE");
        execl(patch.c_str(), "Patch", "Quillet.exe", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Before the program's entry the box is named after the program file.
    const std::string box = findWindow("Patch", 10s);
    int status = -1;
    const auto reaped = [&] {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid)
            return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    };
    // With no box there is nothing to press, but Patch still gets 10 seconds to end by itself so
    // that it can be collected.
    const bool ended = box.empty() ? waitFor(reaped, 10s)
                                   : testsupport::pressKeyUntil(server->display(), box, "Return", reaped, 10);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ::close(held);
    ASSERT_FALSE(box.empty()) << "no message box: " << testsupport::readFile(dir / "err");
    ASSERT_TRUE(ended) << "OK did not end Patch";
    // An exit status keeps only eight bits, so a program that returns -1 is seen here as 255.
    EXPECT_EQ(status, 255);
    EXPECT_EQ(testsupport::readFile(dir / "err"), "") << "the text went to the box, not to the console";
}
