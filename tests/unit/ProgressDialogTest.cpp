// What Patch's progress window shows for each listener call, and how it ends
// the message loop (run over the console backend).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "appcore/InstanceLock.h"
#include "appcore/UpdaterApp.h"
#include "patch/ProgressDialog.h"
#include "patch/resources.h"
#include "platform/Application.h"
#include "tests/support/ConsoleWindowTest.h"
#include "tests/support/TemplateCheck.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace patchResources;

class ProgressDialogTest : public testsupport::ConsoleWindowTest<ProgressDialog, progressDialogTemplate> {};

TEST_F(ProgressDialogTest, TemplateHoldsTheControlsInTemplateOrder)
{
    const auto& controls = progressDialogTemplate().controls;
    std::vector<int> ids;
    for (const auto& control : controls)
        ids.push_back(control.id);
    // Comparing whole vectors checks the order and the number of controls together. -1 is the id
    // of the fixed "Total Progress:" label.
    EXPECT_EQ(ids, (std::vector<int>{cancelButton, totalProgressBar, -1, currentFileLine, fileProgressBar,
                                     statusLine}));
    EXPECT_EQ(progressDialogTemplate().caption, "Poker Patcher");
    EXPECT_TRUE(progressDialogTemplate().minimizeBox);
    // As created, the line has no blank after the colon; setStatus adds one even for an empty
    // status.
    EXPECT_EQ(text(statusLine), "Status:");
    EXPECT_EQ(text(currentFileLine), "Current File:");
    EXPECT_EQ(text(cancelButton), "Cancel");
}

// Every field of template 101, control by control in template order.
TEST(ProgressDialogTemplateTest, MatchesTheResourceFieldByField)
{
    using Kind = platform::ui::ControlTemplate::Kind;
    testsupport::expectTemplate(
        progressDialogTemplate(), {101, "Poker Patcher", 236, 87, "MS Sans Serif", 8, true},
        {
            {Kind::pushButton, 2, "Cancel", 173, 60, 50, 14, false, false, true},
            {Kind::progressBar, 1000, "", 16, 60, 147, 14, true, false, false},
            {Kind::staticText, -1, "Total Progress:", 16, 49, 48, 8, false, false, false},
            {Kind::staticText, 1003, "Current File:", 16, 21, 206, 8, false, false, false},
            {Kind::progressBar, 1001, "", 16, 33, 147, 14, true, false, false},
            {Kind::staticText, 1005, "Status:", 16, 10, 209, 8, false, false, false},
        });
    EXPECT_EQ(iconId, 102);
}

TEST_F(ProgressDialogTest, StatusAlwaysCarriesItsPrefix)
{
    for (const char* status : {"Connecting...", "", "Decompressing..."}) {
        dialog.setStatus(status);
        EXPECT_EQ(text(statusLine), std::string("Status: ") + status);
    }
}

TEST_F(ProgressDialogTest, CurrentFileShowsTheShortenedName)
{
    const std::string tail42 = "abcdefghij\\klmnopqrst\\uvwxyz0123\\45678.dat";
    // The expectations below count on this length, so an edit to the literal fails here first.
    ASSERT_EQ(tail42.size(), 42u);
    // Up to 45 characters are shown whole: "bcd" and the tail make exactly 45. With "abcd" it is
    // 46, and the name becomes ".\..." and its last 42 characters. A much longer name gives the
    // same text.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"data\\x.bin.gz", "data\\x.bin.gz"},
        {std::string(45, 'a'), std::string(45, 'a')},
        {"bcd" + tail42, "bcd" + tail42},
        {"abcd" + tail42, ".\\..." + tail42},
        {std::string(300, 'z') + tail42, ".\\..." + tail42},
    };
    for (const auto& c : cases) {
        dialog.startFile(c.name, 10);
        EXPECT_EQ(text(currentFileLine), "Current File: " + c.shown) << c.name.size();
    }
    // The shortened form, 5 + 42 characters, is longer than the 45 that still pass unshortened.
    // Both limits are meant to be kept as they are.
    EXPECT_EQ((".\\..." + tail42).size(), 47u);
}

TEST_F(ProgressDialogTest, BarsFollowTheCounters)
{
    // The total is set before any file: the same 50 bytes are then half of the file's 100 but a
    // quarter of the 200 overall.
    dialog.setTotal(200);
    dialog.startFile("a", 100);
    EXPECT_EQ(dialog.fileBytesDone, 0);
    dialog.addProgress(50);
    EXPECT_DOUBLE_EQ(fraction(fileProgressBar), 0.5);
    EXPECT_DOUBLE_EQ(fraction(totalProgressBar), 0.25);
    dialog.addProgress(50);
    EXPECT_DOUBLE_EQ(fraction(fileProgressBar), 1.0);

    // A new file resets the file's counter; the bar's position follows with its first block.
    dialog.startFile("b", 40);
    EXPECT_EQ(dialog.fileBytesDone, 0);
    // Only the file's counter starts again. The total keeps the first file's 100 bytes, so ten
    // more make 110 of 200.
    EXPECT_EQ(dialog.bytesDone, 100);
    dialog.addProgress(10);
    EXPECT_DOUBLE_EQ(fraction(fileProgressBar), 0.25);
    EXPECT_DOUBLE_EQ(fraction(totalProgressBar), 110.0 / 200.0);

    // An empty file: range 0 .. 0, nothing filled.
    dialog.startFile("empty", 0);
    // Zero of zero must come out as 0.0. A plain division would give NaN, which equals nothing and
    // fails the check.
    dialog.addProgress(0);
    EXPECT_DOUBLE_EQ(fraction(fileProgressBar), 0.0);
}

// Runs the message loop with a progress window; answers the loop's quit code.
class LoopApp : public platform::ui::Application {
public:
    // The flag picks which of the window's two ends initInstance triggers.
    explicit LoopApp(bool cancel) : cancel(cancel) {}
    bool initInstance() override
    {
        if (!window.showWindow("Updating  (patch version: 1.1.2)"))
            return false;
        // Both ends may ask for the quit before run() has entered the loop, and the request must
        // not be lost: the test expects the loop to have run and to return the code. The finish
        // comes from a second thread, the cancel from the loop's own.
        if (cancel)
            window.onCancel();
        else
            worker = std::thread([this] { window.onFinish(); });
        return true;
    }
    int exitInstance(bool loopRan, int quitCode) override
    {
        // The thread uses the window, so it is joined before the text is read. It must also be
        // joined before the member is destroyed, since destroying a joinable std::thread ends the
        // process. After a cancel no thread was started.
        if (worker.joinable())
            worker.join();
        ranLoop = loopRan;
        status = window.viewControl(statusLine).text;
        // Handed on unchanged, so that run() answers the loop's own code to the test.
        return quitCode;
    }

    bool cancel;
    ProgressDialog window;
    std::thread worker;
    bool ranLoop = false;
    std::string status;
};

TEST(ProgressDialogLoopTest, FinishEndsTheLoopWithZeroAndCancelWithTheCancelCode)
{
    setenv("QUILLET_CONSOLE", "1", 1);
    // A finish leaves the status line at "Initializing", as no listener call has changed it. The
    // codes 0 and 2 tell the two ends apart.
    const struct {
        bool cancel;
        int code;
        const char* status; // nullptr: not checked
    } cases[] = {
        {false, 0, "Status: Initializing"},
        {true, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel ? "cancel" : "finish");
        LoopApp app(c.cancel);
        char name[] = "Patch";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app.run(1, argv), c.code);
        EXPECT_TRUE(app.ranLoop);
        if (c.status) {
            EXPECT_EQ(app.status, c.status);
        }
    }
}

// How often the program cancelled its engine's run (which withholds the next
// program) and how often it deleted the engine; the counts outlive the engine.
int withholdingsSeen = 0;
int enginesDeleted = 0;

// Stands in for the engine at the program's end.
struct RecordingEngine {
    // The application's start; unused here, where the test makes the engine itself.
    static std::unique_ptr<RecordingEngine> create(PatchConfig*, ProgressListener*) { return nullptr; }
    void start() {}

    ~RecordingEngine() { ++enginesDeleted; }
    RunOutcome outcome() const { return RunOutcome::succeeded; }
    // Answers at once whatever time is allowed, so the test never waits for the bound below.
    bool waitUntilWorkerLeft(std::chrono::milliseconds) const { return true; }
    std::chrono::milliseconds stopBound() const { return std::chrono::seconds(1); }
    // No next program has been started, so there is none for the ending code to deal with.
    std::optional<platform::ProgramHandle> startedProgram() const { return std::nullopt; }
    bool cancel()
    {
        ++withholdingsSeen;
        return true;
    }
};

class EndingApp : public UpdaterApp<ProgressDialog, RecordingEngine> {
public:
    EndingApp(InstanceLock& lock, bool cancel)
        : UpdaterApp(lock, {"Patch", "%s", "Updating %s", "no window"}), cancel(cancel)
    {
    }
    bool initInstance() override
    {
        window = std::make_unique<ProgressDialog>();
        if (!window->showWindow("Updating  (patch version: 1.1.2)"))
            return false;
        engine = std::make_unique<RecordingEngine>();
        shownWindow = window.get();
        recorder = engine.get();
        if (cancel)
            window->onCancel();
        else
            window->onFinish();
        return true;
    }
    void prepare(RecordingEngine&, const ConfigChoice&) override {}

    bool cancel;
    ProgressDialog* shownWindow = nullptr;
    RecordingEngine* recorder = nullptr;
};

TEST(ProgressDialogLoopTest, ProgramEndingAfterACancelWithholdsTheNextProgram)
{
    setenv("QUILLET_CONSOLE", "1", 1);
    const struct {
        bool cancel;
        int status;
        int withholdings;
    } cases[] = {
        {true, 2, 1},
        {false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel ? "cancel" : "finish");
        testsupport::TempDir dir;
        // Each case locks a file in its own temporary directory, so neither the other case nor a
        // running program can hold it. The lock is declared after the directory and so is
        // destroyed before it.
        InstanceLock lock(dir / "patch.lck");
        // The counters are global and keep their values between cases, so each case starts them at
        // zero.
        withholdingsSeen = 0;
        enginesDeleted = 0;
        auto app = std::make_unique<EndingApp>(lock, c.cancel);
        char name[] = "Patch";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app->run(1, argv), c.status);
        // Shows that initInstance got as far as making the engine. Without it, zero withholdings
        // would also be seen when the window could not be shown.
        ASSERT_NE(app->recorder, nullptr);
        EXPECT_EQ(withholdingsSeen, c.withholdings);
        // The worker has left (it stops cooperatively after a cancel), so the
        // program deletes what it owns either way.
        EXPECT_EQ(enginesDeleted, 1);
    }
}

// The bars' captions and the console's line come from the listener calls, on
// the window's clock (a fake one here: nothing waits).
class ProgressDialogTextTest : public ProgressDialogTest {};

TEST_F(ProgressDialogTextTest, BarsAndConsoleLineSayFileBytesRateTimeLeftAndWaiting)
{
    EXPECT_EQ(dialog.progressSummary(79), std::optional<std::string>("")) << "no line before the first file";

    dialog.setTotal(4 * 1024 * 1024);
    dialog.startFile("data\\big.bin", 4 * 1024 * 1024);
    for (int i = 0; i < 1024; ++i) {
        at += std::chrono::milliseconds(1);
        dialog.addProgress(1024);
    }
    // 1 MiB in 1.024 s.
    EXPECT_EQ(dialog.viewControl(fileProgressBar).text, "25%  1.0 of 4.0 MiB");
    EXPECT_EQ(dialog.viewControl(totalProgressBar).text, "25%  1000 KiB/s  4 s left");
    EXPECT_EQ(dialog.progressSummary(79),
              std::optional<std::string>(
                  "File data\\big.bin: 25%, 1.0 of 4.0 MiB  Total: 25%, 1000 KiB/s, 4 s left"));

    at += std::chrono::seconds(2);
    EXPECT_EQ(dialog.viewControl(totalProgressBar).text, "25%  waiting for the server");
    // The window's own lines are as they were.
    EXPECT_EQ(dialog.viewControl(currentFileLine).text, "Current File: data\\big.bin");
}

} // namespace
