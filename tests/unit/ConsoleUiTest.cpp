// The console backend as scripts see it: each case runs a small application in
// a forked child whose stdout and stderr go to files (or a pseudo-terminal).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/ProgressTemplate.h"
#include "tests/support/TestSupport.h"
#include "platform/Application.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/ProjectIcon.h"

using namespace platform::ui;

namespace {

// Small applications are run in child processes, and what they leave behind is judged: exit
// status, output files or the screen of a pseudo-terminal. Setting the variable during static
// initialisation puts the console backend in force before a test starts, and the children inherit
// it. In a typical case init creates and shows a dialog and starts a worker, the worker changes
// the dialog and posts a quit, and exitInstance turns the quit code into the child's status.
// Failures inside a child have to travel as a status or as output, since the parent cannot see its
// assertions.
const bool consoleForced = (setenv("QUILLET_CONSOLE", "1", 1), true);

using testsupport::progressTemplate;

// An application whose steps are given by the test.
class ScriptedApp : public Application {
public:
    // Receives the application and answers whether the start succeeded; by default it does.
    std::function<bool(ScriptedApp&)> init = [](ScriptedApp&) { return true; };
    // By default a failed start gives 1 and a loop that ran gives its quit code.
    std::function<int(bool, int)> exit = [](bool loopRan, int code) { return loopRan ? code : 1; };
    std::function<void()> cancel = [] {};

    bool initInstance() override { return init(*this); }
    int exitInstance(bool loopRan, int quitCode) override { return exit(loopRan, quitCode); }
};

class ScriptedDialog : public Dialog {
public:
    // Does nothing unless a test replaces it, so by itself a cancel command does not end the loop.
    std::function<void()> cancel = [] {};
    void onCancel() override { cancel(); }
};

// The defaults describe a child that did not end by itself, so a result left untouched fails the
// check of exited.
struct ChildResult {
    bool exited = false;
    int status = -1;
    std::string out;
    std::string err;
};

// Polls every 5 ms so that a hung child fails one test and does not stop the whole run. Past the
// limit the child is killed and the result keeps its defaults.
void waitBounded(pid_t pid, ChildResult& result, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits without a limit, as SIGKILL cannot be caught; this collects the child so that
            // no zombie remains.
            waitpid(pid, &wstatus, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code, so it is reported as not exited with status -1.
    result.exited = WIFEXITED(wstatus);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Runs body in a child with stdin from /dev/null and stdout/stderr in files
// (one shared file when merged). _exit skips every flush run() did not do.
ChildResult runChild(const std::function<int()>& body, bool merged = false,
                     const std::function<void(pid_t, const std::string&)>& whileRunning = {})
{
    // The child gets a copy of this object but leaves through _exit, which runs no destructors;
    // only the parent's one is destroyed, after the files have been read.
    testsupport::TempDir dir;
    const std::string outName = dir / "out";
    const std::string errName = merged ? outName : dir / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // When merged, both streams share one open file and so one write position. Opening the
        // file twice would give two positions, and the streams would overwrite each other.
        const int err = merged ? out : open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Only the low eight bits of the body's result reach the parent, so statuses have to stay
        // within 0 to 255.
        _exit(body());
    }
    ChildResult result;
    // Runs before the child is waited for, so the process id cannot have been given to another
    // process yet and a signal sent to it reaches the right one.
    if (whileRunning)
        whileRunning(pid, outName);
    waitBounded(pid, result);
    result.out = testsupport::readFile(outName);
    // In a merged run the text of both streams is in out.
    result.err = merged ? "" : testsupport::readFile(errName);
    return result;
}

// Argv for Application::run; static so the command line outlives the call.
int runApp(ScriptedApp& app)
{
    static char name[] = "ScriptedApp";
    static char* argv[] = {name, nullptr};
    return app.run(1, argv);
}

// Runs the app, then waits for the worker thread its steps started.
int runApp(ScriptedApp& app, std::thread& worker)
{
    // Returns only after the loop has ended or the start has failed; the worker may still be
    // running its last statements then.
    const int status = runApp(app);
    // Init may return before it starts a worker. One that was started has to be joined, because
    // destroying a joinable std::thread ends the process.
    if (worker.joinable())
        worker.join();
    return status;
}

} // namespace

// Text is printed once per change, not once per call. The worker says "Connecting..." twice in a
// row and gets one line, then again after another status and gets a second. The 3000 steps of both
// bars leave no trace, as stdout is a file.
TEST(ConsoleUi, ShowsTitleThenEveryTextChangeInOrderAndNoProgressOffTerminal)
{
    const ChildResult r = runChild([] {
        ScriptedApp app;
        ScriptedDialog dialog;
        std::thread worker;
        app.init = [&](ScriptedApp&) {
            if (!dialog.create(progressTemplate()))
                return false;
            dialog.setIcon(projectIcon());
            // Set before the title and before the window is shown, yet the expected output has the
            // title first: showing the dialog prints the title and then the text.
            dialog.setControlText(1005, "Status: Initializing");
            dialog.setTitle("Updating Poker (patch version: 1.1.2)");
            dialog.show();
            worker = std::thread([&] {
                dialog.setProgressRange(1000, 0, 3000);
                for (const char* status :
                     {"Connecting...", "Connecting...", "Checking for updates...", "Connecting..."})
                    dialog.setControlText(1005, std::string("Status: ") + status);
                dialog.setControlText(1003, "Current File: data\\a.bin");
                dialog.setProgressRange(1001, 0, 3000);
                for (int i = 1; i <= 3000; ++i) {
                    dialog.setProgressPosition(1001, i);
                    dialog.setProgressPosition(1000, i);
                }
                // A status with nothing after its label is still a change and gets a line of its
                // own.
                dialog.setControlText(1005, "Status: ");
                // Posted straight after the last text, so that text has to be written out before
                // run returns; the child's _exit would drop anything still buffered.
                Application::postQuit(0);
            });
            return true;
        };
        return runApp(app, worker);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Updating Poker (patch version: 1.1.2)\n"
                     "Status: Initializing\n"
                     "Status: Connecting...\n"
                     "Status: Checking for updates...\n"
                     "Status: Connecting...\n"
                     "Current File: data\\a.bin\n"
                     "Status: \n");
    EXPECT_EQ(r.err, "");
}

// The text and the bar change while the dialog is hidden, and the start then fails. The status 1
// comes from the default exit step.
TEST(ConsoleUi, NothingIsPrintedBeforeTheWindowIsShown)
{
    const ChildResult r = runChild([] {
        ScriptedApp app;
        ScriptedDialog dialog;
        app.init = [&](ScriptedApp&) {
            dialog.create(progressTemplate());
            dialog.setControlText(1005, "Status: Initializing");
            dialog.setProgressPosition(1000, 50);
            return false; // a refused start never shows its window
        };
        return runApp(app);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// The exit step adds 100 when the loop did not run, so one number shows both the path taken and
// the code passed. A failed start after a quit of 5 gives 105, and one without a quit gives 100,
// the code then being 0.
TEST(ConsoleUi, ExitStatusComesFromExitInstanceWithTheQuitCode)
{
    struct Case {
        const char* name;
        bool initSucceeds;
        std::vector<int> quitsFromWorker; // posted in this order
        int quitDuringInit;               // -1: none
        int expectedStatus;               // exitInstance answers loopRan ? code : 100 + code
    };
    const Case cases[] = {
        {"quit 0 from the worker", true, {0}, -1, 0},
        {"quit 2 from the worker", true, {2}, -1, 2},
        {"first quit wins", true, {3, 4}, -1, 3},
        {"quit posted before the loop ends it at once", true, {}, 7, 7},
        {"failed start runs no loop", false, {}, -1, 100},
        {"failed start after a quit passes its code", false, {}, 5, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = runChild([&c] {
            ScriptedApp app;
            std::thread worker;
            app.init = [&](ScriptedApp&) {
                // Posted before the worker starts, so it is certain to be the first quit.
                if (c.quitDuringInit >= 0)
                    Application::postQuit(c.quitDuringInit);
                // Started even when the start is about to fail; runApp joins it in both cases.
                worker = std::thread([&] {
                    for (int code : c.quitsFromWorker)
                        Application::postQuit(code);
                });
                return c.initSucceeds;
            };
            app.exit = [](bool loopRan, int code) { return loopRan ? code : 100 + code; };
            return runApp(app, worker);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.expectedStatus);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// The worker posts its quit only after the message box returns. A box that waited for an answer
// would keep the loop alive until the parent gives up on the child.
TEST(ConsoleUi, MessageBoxWritesItsLineOnStderrAfterEarlierStatusAndDoesNotWaitOffTerminal)
{
    // stdout and stderr share one file, so the order between them shows.
    const ChildResult merged = runChild(
        [] {
            ScriptedApp app;
            ScriptedDialog dialog;
            std::thread worker;
            app.init = [&](ScriptedApp&) {
                dialog.create(progressTemplate());
                dialog.setTitle("T");
                dialog.show();
                worker = std::thread([&] {
                    dialog.setControlText(1005, "Status: Connecting...");
                    platform::messageBox("Cannot connect to the patch server");
                    dialog.setControlText(1005, "Status: Failed");
                    Application::postQuit(1);
                });
                return true;
            };
            return runApp(app, worker);
        },
        true);
    ASSERT_TRUE(merged.exited);
    EXPECT_EQ(merged.status, 1);
    // The status set before the box has to be written before the box's line, and the later one
    // after it, although they go through different streams.
    EXPECT_EQ(merged.out, "T\nStatus: Connecting...\nCannot connect to the patch server\nStatus: Failed\n");

    const ChildResult separate = runChild([] {
        // Called before an application object exists, so the backend has to cope without one.
        platform::messageBox("before any window");
        ScriptedApp app;
        app.init = [](ScriptedApp&) {
            platform::messageBox("from the main thread");
            return false;
        };
        return runApp(app);
    });
    ASSERT_TRUE(separate.exited);
    EXPECT_EQ(separate.out, "");
    EXPECT_EQ(separate.err, "before any window\nfrom the main thread\n");
}

TEST(ConsoleUi, InstalledHandlerTakesPrecedenceOverTheBackend)
{
    const ChildResult r = runChild([] {
        testsupport::MessageBoxRecorder recorder;
        ScriptedApp app;
        app.init = [](ScriptedApp&) {
            platform::messageBox("recorded");
            return false;
        };
        runApp(app);
        // The comparison happens in the child, where the recorder lives, and travels as the
        // status: 0 for a match, 9 for anything else.
        return recorder.texts() == std::vector<std::string>{"recorded"} ? 0 : 9;
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    // The recorder took the message, so nothing may appear on stderr as well.
    EXPECT_EQ(r.err, "");
}

TEST(ConsoleUi, WorkerUpdatesNeverWaitForTheLoop)
{
    // The worker makes all its changes while the main thread is still in
    // initInstance, so an update that waited for the loop would never finish.
    constexpr int updates = 1000;
    const ChildResult r = runChild([] {
        ScriptedApp app;
        ScriptedDialog dialog;
        std::thread worker;
        // Atomic because the main thread reads it while the worker sets it.
        std::atomic<bool> done{false};
        app.init = [&](ScriptedApp&) {
            dialog.create(progressTemplate());
            dialog.setTitle("T");
            dialog.show();
            worker = std::thread([&] {
                dialog.setProgressRange(1000, 0, updates);
                for (int i = 0; i < updates; ++i) {
                    dialog.setControlText(1003, "Current File: " + std::to_string(i));
                    dialog.setProgressPosition(1000, i);
                }
                Application::postQuit(0);
                done = true;
            });
            // Waits 2000 times 5 ms, about 10 seconds. That is below the parent's limit of 20, so
            // a stuck worker shows as status 42 and not as a killed child.
            for (int i = 0; i < 2000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Leaves at once without destructors, as joining a stuck worker would hang for good.
            if (!done)
                std::_Exit(42);
            return true;
        };
        return runApp(app, worker);
    });
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << "42: the worker was stuck";
    // All 1000 texts are expected, one line each: changes made before the loop starts are neither
    // dropped nor merged.
    std::string expected = "T\n";
    for (int i = 0; i < updates; ++i)
        expected += "Current File: " + std::to_string(i) + "\n";
    EXPECT_EQ(r.out, expected);
}

// The signal arrives outside any normal thread of work, so the test checks that the cancel command
// reaches the dialog on the thread that runs the loop. Nothing else in the child posts a quit.
TEST(ConsoleUi, CtrlCIsTheMainDialogsCancelCommandOnTheMainThread)
{
    const ChildResult r = runChild(
        [] {
            ScriptedApp app;
            ScriptedDialog dialog;
            const auto mainThread = std::this_thread::get_id();
            // Status 2 means that cancel ran on the main thread, 9 that it ran on another.
            dialog.cancel = [&] { Application::postQuit(std::this_thread::get_id() == mainThread ? 2 : 9); };
            app.init = [&](ScriptedApp&) {
                dialog.create(progressTemplate());
                dialog.setTitle("Waiting");
                dialog.show();
                return true;
            };
            return runApp(app);
        },
        false,
        [](pid_t pid, const std::string& out) {
            // Holds the signal back until the title is in the file, for about 10 seconds at most,
            // so that it meets a shown dialog and not a child that is still starting. The file is
            // checked for first because the child creates it after the fork.
            for (int i = 0; i < 2000; ++i) {
                if (testsupport::exists(out) && testsupport::readFile(out) == "Waiting\n")
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            kill(pid, SIGINT);
        });
    ASSERT_TRUE(r.exited) << "Ctrl-C did not end the loop";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Waiting\n");
    EXPECT_EQ(r.err, "");
}

namespace {

// The screen holds what the child wrote to stdout. The elapsed time is kept so that redraws can be
// judged as a rate.
struct TerminalResult {
    ChildResult child;
    std::string screen;
    double seconds = 0;
};

// Runs body in a child whose stdout is a pseudo-terminal (columns wide when
// given); collects the screen.
TerminalResult runOnTerminal(const std::function<int()>& body, unsigned short columns = 0)
{
    TerminalResult result;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    // On failure the result goes back with its defaults, and the caller's check of exited fails.
    // Without a column count no size is handed over.
    if (openpty(&master, &slave, nullptr, nullptr, columns ? &size : nullptr) != 0)
        return result;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        dup2(slave, STDOUT_FILENO);
        _exit(body());
    }
    // The parent gives up its copy so that the child holds the last one; when the child ends, the
    // master side then reports it.
    close(slave);
    const auto deadline = started + std::chrono::seconds(20);
    // Output is read before the child is waited for. As long as bytes arrive the loop goes round
    // again, so text written just before the exit is still collected. Only when 20 ms pass without
    // data, or the read fails because the other side has closed, is the child's state looked at.
    // Constant reading also keeps the child from blocking on a full terminal buffer.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                result.screen.append(buffer, static_cast<size_t>(n));
                continue;
            }
        }
        int wstatus = 0;
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            result.child.exited = WIFEXITED(wstatus);
            result.child.status = WEXITSTATUS(wstatus);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
    }
    close(master);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

// A dialog with its own progress line, as the programs' windows have.
class SummaryDialog : public ScriptedDialog {
public:
    // Written from a const method, hence mutable, and read by a test's worker thread, hence
    // atomic.
    mutable std::atomic<size_t> askedWidth{0};
    bool tooLong = false; // answers far more than it was asked for
    // Answers with a string in every case, an empty one until the file's bar has moved. The width
    // asked for is recorded but not obeyed, so that fitting the line is left to the backend.
    std::optional<std::string> progressSummary(size_t width) const override
    {
        askedWidth = width;
        // This comes to 5 + 200 + 4 = 209 characters.
        if (tooLong)
            return "Long " + std::string(200, '=') + " end";
        const ControlView file = viewControl(1001);
        if (file.fraction == 0)
            return std::string(); // nothing to say yet
        // The cast cuts off the fraction, so 100% appears only once the bar is full.
        return "File a.bin: " + std::to_string(static_cast<int>(file.fraction * 100)) + "%  Total: done";
    }
};

} // namespace

// The worker moves both bars for at least 600 ms and changes one text on the way. The test then
// looks for three things on the screen: a limited number of redraws, a text line that is not mixed
// with a bar, and a last line that shows the end of the run.
TEST(ConsoleUi, OnATerminalProgressIsRedrawnInPlaceAtMostTenTimesASecond)
{
    const TerminalResult run = runOnTerminal([] {
        ScriptedApp app;
        ScriptedDialog dialog;
        std::thread worker;
        app.init = [&](ScriptedApp&) {
            dialog.create(progressTemplate());
            dialog.setTitle("T");
            dialog.show();
            worker = std::thread([&] {
                dialog.setProgressRange(1000, 0, 600);
                dialog.setProgressRange(1001, 0, 100);
                for (int i = 1; i <= 600; ++i) {
                    // The file's bar wraps round every 100 steps and ends at 0, while the whole
                    // run ends at 600 of 600. The two bars therefore differ on the last line.
                    dialog.setProgressPosition(1001, i % 100);
                    dialog.setProgressPosition(1000, i);
                    if (i == 300)
                        dialog.setControlText(1005, "Status: Halfway");
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Longer than the 100 ms between redraws, so the final positions have time to be
                // drawn before the quit.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                Application::postQuit(0);
            });
            return true;
        };
        return runApp(app, worker);
    });
    const std::string& screen = run.screen;
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.child.status, 0);

    // The terminal turns "\n" into "\r\n".
    size_t redraws = 0;
    // A redraw is known by a carriage return directly followed by a bar's bracket.
    for (size_t at = screen.find("\r["); at != std::string::npos; at = screen.find("\r[", at + 1))
        ++redraws;
    EXPECT_GE(redraws, 2u) << screen;
    // For a run of 0.8 seconds the bound is 0.8 * 10 + 3 = 11 redraws, against 1200 changes of
    // position.
    EXPECT_LE(static_cast<double>(redraws), run.seconds * 10 + 3) << screen;
    // Searching backwards from position 0 can match only at the very start, so the title has to be
    // the first thing on the screen.
    EXPECT_EQ(screen.rfind("T\r\n", 0), 0u) << screen;
    // A text line starts on a cleared line of its own, not after a progress line.
    const size_t halfway = screen.find("Status: Halfway\r\n");
    ASSERT_NE(halfway, std::string::npos) << screen;
    // Makes sure there is a character before the match, which the next check reads.
    ASSERT_GT(halfway, 0u);
    EXPECT_TRUE(screen[halfway - 1] == '\r' || screen[halfway - 1] == '\n') << screen;
    // Top bar first (the file, 1001), then the whole run (1000), which ended full.
    EXPECT_NE(screen.find("[####################] 100%\r\n"), std::string::npos) << screen;
}

// The dialog's own summary has to take the place of the bars from the first redraw to the last. No
// bare bar may show up while the summary is still empty.
TEST(ConsoleUi, ADialogsOwnProgressLineReplacesTheBarsAndItsLastValueStays)
{
    const TerminalResult run = runOnTerminal([] {
        ScriptedApp app;
        SummaryDialog dialog;
        std::thread worker;
        app.init = [&](ScriptedApp&) {
            dialog.create(progressTemplate());
            dialog.setTitle("T");
            dialog.show();
            worker = std::thread([&] {
                dialog.setProgressRange(1001, 0, 100);
                // Leaves time for a redraw while the file's bar is at 0 and the summary is empty;
                // this is when plain bars could slip in.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                for (int i = 1; i <= 100; ++i) {
                    dialog.setProgressPosition(1001, i);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                // Quit at once: the line that stays must still be the last one.
                Application::postQuit(0);
            });
            return true;
        };
        return runApp(app, worker);
    });
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.child.status, 0);
    EXPECT_EQ(run.screen.find("\r["), std::string::npos) << "no bare bars: " << run.screen;
    EXPECT_NE(run.screen.find("\rFile a.bin: "), std::string::npos) << run.screen;
    // The line break directly after the full value shows that the line was finished and left
    // standing, not cleared.
    EXPECT_NE(run.screen.find("\rFile a.bin: 100%  Total: done\r\n"), std::string::npos) << run.screen;
}

TEST(ConsoleUi, TheProgressLineFitsTheTerminalsWidthLessOneColumn)
{
    const TerminalResult run = runOnTerminal(
        [] {
            ScriptedApp app;
            SummaryDialog dialog;
            dialog.tooLong = true;
            std::thread worker;
            app.init = [&](ScriptedApp&) {
                dialog.create(progressTemplate());
                dialog.setTitle("T");
                dialog.show();
                worker = std::thread([&] {
                    dialog.setProgressRange(1001, 0, 10);
                    dialog.setProgressPosition(1001, 5);
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    // On a terminal of 60 columns the dialog should have been asked for 59. The
                    // worker reports that through the quit code, with 3 for any other width.
                    Application::postQuit(dialog.askedWidth == 59 ? 0 : 3);
                });
                return true;
            };
            return runApp(app, worker);
        },
        60);
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.child.status, 0) << "the dialog was asked for the terminal's width less one";
    const size_t at = run.screen.find("\rLong ");
    ASSERT_NE(at, std::string::npos) << run.screen;
    // Searching from just after the carriage return finds the end of this one drawing; the
    // difference below counts the characters between the two.
    const size_t end = run.screen.find_first_of("\r\n", at + 1);
    EXPECT_EQ(end - at - 1, 59u) << "cut to fit: " << run.screen;
}

// Runs in the test process itself, without a child or a running application, since only the stored
// state of the controls is read back.
TEST(ConsoleUi, ViewedProgressFollowsThirtyTwoBitRanges)
{
    struct Case {
        int32_t lower, upper, position;
        double fraction;
    };
    // The fraction is the distance from the lower end over the length of the range: from -100 to
    // 100, position 0 gives 100 / 200 = 0.5. An empty or reversed range gives 0, so nothing is
    // divided by zero.
    const Case cases[] = {
        {0, 100, 0, 0.0},
        {0, 100, 50, 0.5},
        {0, 0, 0, 0.0},                     // an empty file
        {0, INT32_MAX, INT32_MAX / 2, 0.5}, // beyond 16 bits
        {0, INT32_MAX, INT32_MAX, 1.0},
        {-100, 100, 0, 0.5},
        {0, 10, 20, 1.0}, // clamped to the range
        {0, 10, -5, 0.0},
        {10, 5, 7, 0.0}, // reversed range shows nothing
    };
    // One dialog serves all cases, so each range and position also has to replace what the case
    // before left behind.
    ScriptedDialog dialog;
    ASSERT_TRUE(dialog.create(progressTemplate()));
    // The variable set at the top of the file makes the console backend answer here, even on a
    // machine with a display.
    EXPECT_FALSE(Application::hasDisplay());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper) + " @" +
                     std::to_string(c.position));
        dialog.setProgressRange(1000, c.lower, c.upper);
        dialog.setProgressPosition(1000, c.position);
        const ControlView view = dialog.viewControl(1000);
        EXPECT_TRUE(view.found);
        // Compared with a tolerance because half of INT32_MAX is rounded down and falls just short
        // of 0.5.
        EXPECT_NEAR(view.fraction, c.fraction, 1e-6);
    }
    dialog.setControlText(1003, "Current File: x");
    EXPECT_EQ(dialog.viewControl(1003).text, "Current File: x");
    // Ids that the template does not have are reported as not found, a negative one included.
    EXPECT_FALSE(dialog.viewControl(4242).found);
    EXPECT_FALSE(dialog.viewControl(-1).found);
}

TEST(ConsoleUi, ProjectIconHasThreeSquareSizesWithOpaqueCentreAndClearCorners)
{
    const IconResource& icon = projectIcon();
    EXPECT_EQ(icon.id, 102);
    std::vector<int> sizes;
    for (const IconImage& image : icon.images) {
        sizes.push_back(image.size);
        // Four bytes per pixel, so the 48 pixel image holds 48 * 48 * 4 = 9216. A wrong size stops
        // the test here, before the lookups below could read past the end.
        ASSERT_EQ(image.rgba.size(), static_cast<size_t>(image.size * image.size * 4));
        // Pixels lie row by row with alpha as the fourth byte. The last corner of the 48 pixel
        // image is (47 * 48 + 47) * 4 + 3 = 9215, its final byte.
        const auto alpha = [&](int x, int y) {
            return image.rgba[(static_cast<size_t>(y) * image.size + x) * 4 + 3];
        };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(image.size - 1, image.size - 1), 0);
        EXPECT_EQ(alpha(image.size / 2, image.size / 2), 255);
    }
    // The order counts as well: largest first.
    EXPECT_EQ(sizes, (std::vector<int>{48, 32, 16}));
}
