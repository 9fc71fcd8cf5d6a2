// The run loop against real servers: calling order on the listener, every
// failure's message and report, and the start of the next program.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <ostream>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>

#include "tests/integration/EngineFixture.h"
#include "platform/MessageBox.h"

using testsupport::FtpServer;
using testsupport::NginxServer;
using testsupport::ScriptedHttpServer;

namespace {

// Both texts are compared in full with what the engine shows, so a change of its wording has to be
// made here as well.
const std::string connectMessage = "Could not connect to patch server, please try again later ...";
const std::string downloadMessage = "Could not download all required updates, please try again later ...";

// Returns the lines of log that do not begin with prefix, in their old order: for {"onStart",
// "status x"} and "status" it gives {"onStart"}. rfind with position 0 can match only at the start
// of a line, so a prefix found further in does not drop it. An empty prefix would match each line
// and leave nothing.
std::vector<std::string> without(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& line : log)
        if (line.rfind(prefix, 0) != 0)
            out.push_back(line);
    return out;
}

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own and serves as the
// base of PatcherCancelTest.
class PatcherRunTest : public EngineFixture {};

// Neither file is published, so a needless request would fail with a message. a.bin already
// matches its entry. readme.txt holds 20 bytes against a listed Size=3, and its entry has no
// checksum, so the difference alone must not cause a fetch.
TEST_F(PatcherRunTest, NothingToFetchStartsNextProgramAndLeavesListInTmpfile)
{
    const std::string a = "current contents";
    testsupport::writeFile(work / "data/a.bin", a);
    testsupport::writeFile(work / "readme.txt", "has no CRC, any size");
    publishList({fileLine("data", "a.bin", a), "<File Name=readme.txt Path=. Size=3>\n"});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();

    auto engine = client();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->run(), 0);

    // The whole log is compared, so a stray "status Downloading..." or startFile would fail here
    // too. A total of 0 still reaches the listener.
    EXPECT_EQ(listener.log(),
              (std::vector<std::string>{"onStart", "status Connecting...", "status Checking for updates...",
                                        "setTotal 0", "onFinish"}));
    // The number in front equals the count of arguments: 1 here, 3 for "Quillet.exe -c patch.cfg"
    // in the next test.
    EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_TRUE(messages().empty());
    // A successful run leaves the list behind in tmpfile.
    EXPECT_NE(testsupport::readFile(work / "tmpfile").find("<Head>"), std::string::npos);
    EXPECT_TRUE(reports().empty());
}

// The total is fixed before the first transfer: 3000 + 1024 = 4024. In the log the blocks of one
// file appear as a single progress line holding their sum, while progressCalls counts the separate
// calls.
TEST_F(PatcherRunTest, CallOrderForEachFetchedFileAndQuilletArguments)
{
    const std::string a = testsupport::randomBytes(3000, 1);
    const std::string b = testsupport::randomBytes(1024, 2);
    publish("data\\a.bin", a);
    publish("b.bin", testsupport::randomBytes(7, 9)); // never requested: listed under a subdirectory
    publish("sub\\dir\\b.bin", b);
    // The Comment entry stands between two files to show that it is passed over: it adds nothing
    // to the total, has no line in the log and does not end the reading of the list.
    publishList({fileLine("data", "a.bin", a), "<Comment Text=x>\n", fileLine("sub\\dir", "b.bin", b)});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();

    auto engine = quillet();
    ASSERT_TRUE(engine);
    engine->run();

    EXPECT_EQ(listener.log(),
              (std::vector<std::string>{
                  "onStart", "status Connecting...", "status Checking for updates...", "setTotal 4024",
                  "status Downloading...", "startFile data\\a.bin 3000", "progress 3000",
                  "status Downloading...", "startFile sub\\dir\\b.bin 1024", "progress 1024", "onFinish"}));
    // 1024-byte blocks: 3000 bytes take at least three calls, 1024 at least one.
    EXPECT_GE(listener.progressCalls, 4);
    EXPECT_EQ(listener.oddBlocks, 0);
    EXPECT_EQ(listener.bytesDone, 4024);
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), a);
    // The backslashes of the listed path become directories on disk, and sub/dir has to be created
    // by the run, since nothing here makes it.
    EXPECT_EQ(testsupport::readFile(work / "sub/dir/b.bin"), b);
    EXPECT_EQ(startedWith(), "3:Quillet.exe -c patch.cfg\n");
    // The text begins with a space because addArgument puts one before an argument, as
    // OneEnginePerProcess shows with " x". The started program still sees three plain arguments.
    EXPECT_EQ(engine->argumentText(), " Quillet.exe -c patch.cfg");
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_TRUE(messages().empty());
}

TEST_F(PatcherRunTest, FailureAtThirdEntryKeepsFirstTwoAndStartsNothing)
{
    std::vector<std::string> contents = {"first", "second", "third", "fourth"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < contents.size(); ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        // Index 2 is listed but not published, so the server answers Not Found for it. f3.txt is
        // published, so its absence afterwards shows that the run stopped, not that the file could
        // not be had.
        if (i != 2)
            publish("d\\" + name, contents[i]);
        lines.push_back(fileLine("d", name, contents[i]));
    }
    publishList(lines);
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();

    auto engine = client();
    engine->run();

    EXPECT_EQ(testsupport::readFile(work / "d/f0.txt"), "first");
    EXPECT_EQ(testsupport::readFile(work / "d/f1.txt"), "second");
    EXPECT_FALSE(testsupport::exists(work / "d/f2.txt"));
    EXPECT_FALSE(testsupport::exists(work / "d/f3.txt"));
    // The message about the single file comes first, the general one after it.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Could not open file d\\f2.txt: Not Found", downloadMessage}));
    // The absence of a start can only be shown by waiting for a while; 300 ms is the time given to
    // a wrongly started program to leave its trace.
    EXPECT_EQ(startedWith(std::chrono::milliseconds(300)), "");
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    auto log = listener.log();
    EXPECT_EQ(log.back(), "onFinish");
    EXPECT_EQ(std::count(log.begin(), log.end(), "onFinish"), 1);
    // The count compares whole lines, so the size must be that of "fourth", 6 bytes. With a wrong
    // number the check would pass even if f3.txt had been requested.
    EXPECT_EQ(std::count(log.begin(), log.end(), "startFile d\\f3.txt 6"), 0);
}

// Runs twice against the same FTP server: once with an empty HTTP server setting, once with a port
// on which nothing listens. The user must notice neither, so no message is allowed.
TEST_F(PatcherRunTest, FallsBackToFtpWhenHttpIsUnusableInEveryMode)
{
    const std::string a = testsupport::randomBytes(2500, 3);
    publish("data\\a.bin", a);
    publishList({fileLine("data", "a.bin", a)});
    FtpServer ftp(server.path());
    for (const std::string& http :
         {std::string(), "127.0.0.1:" + std::to_string(testsupport::unusedPort())}) {
        SCOPED_TRACE("HTTP_SERVER=" + http);
        // A process can hold one engine at a time, so the place has to be free before the second
        // pass creates its own.
        Patcher::releaseEngineForTesting();
        // Without this the second pass would find a.bin up to date and fetch nothing, and the
        // comparison below would hold without any use of FTP. On the first pass the files do not
        // exist; remove then just returns an error, which is ignored.
        std::remove((work / "data/a.bin").c_str());
        std::remove((work / "started.txt").c_str());
        configure(http, ftp.server());
        installClientScript();
        auto engine = client();
        engine->run();
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), a);
        EXPECT_EQ(startedWith(), "1:Patch.exe\n");
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    }
}

TEST_F(PatcherRunTest, StartRunsOnWorkerAndOutcomeIsReadableAfterFinish)
{
    publishList({});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    auto engine = client();
    // An engine that was never started has no worker to wait for.
    EXPECT_TRUE(engine->waitUntilWorkerLeft(std::chrono::milliseconds(0)));
    engine->start();
    // start() returns while the run goes on in the worker, so the outcome is read after onFinish
    // has been seen. ASSERT ends the test here if the run hangs.
    ASSERT_TRUE(listener.waitForFinish(std::chrono::seconds(30)));
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    // After onFinish the worker only returns, so it leaves the engine soon.
    EXPECT_TRUE(engine->waitUntilWorkerLeft(std::chrono::seconds(10)));
}

// What the worker thread leaves to its own end (thread-local clean-up, as the
// TLS library's error state) is done before the wait answers: a program that
// ends right after it must not cut that off.
TEST_F(PatcherRunTest, WorkerHasEndedWhenTheWaitForItAnswers)
{
    // Static because a member function of a local struct cannot use the automatic variables of the
    // enclosing function; atomic because the worker writes it and the test thread reads it.
    static std::atomic<bool> cleanedUp{false};
    struct ThreadEnd {
        ~ThreadEnd()
        {
            // The delay makes the order visible: a wait that answered at onFinish, or while the
            // thread was still ending, would return well within these 300 ms and the check below
            // would read false.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cleanedUp = true;
        }
    };
    class EndingListener : public RecordingListener {
    public:
        void onFinish() override
        {
            // onFinish runs on the worker, so this object belongs to that thread and its
            // destructor runs when the thread exits, after the engine's own code has returned.
            thread_local ThreadEnd end;
            (void)end;
            RecordingListener::onFinish();
        }
    };
    publishList({});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    // Declared before the engine, which is given its address, so that it is destroyed after the
    // engine.
    EndingListener ending;
    auto engine = ClientPatcher::create(&config, &ending);
    ASSERT_TRUE(engine);
    engine->addArgument("Patch.exe");
    engine->start();
    ASSERT_TRUE(ending.waitForFinish(std::chrono::seconds(30)));
    ASSERT_TRUE(engine->waitUntilWorkerLeft(std::chrono::seconds(10)));
    EXPECT_TRUE(cleanedUp.load());
}

// While the first engine holds the place, create returns null for either kind, not just for the
// same class. The refused calls leave the first engine usable, as the last two lines check. No run
// takes place, so nothing has to listen at the address.
TEST_F(PatcherRunTest, OneEnginePerProcess)
{
    configure("127.0.0.1:1");
    auto first = ClientPatcher::create(&config, &listener);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ClientPatcher::create(&config, &listener));
    EXPECT_FALSE(QuilletPatcher::create(&config, &listener));
    first->addArgument("x");
    EXPECT_EQ(first->argumentText(), " x");
}

TEST_F(PatcherRunTest, NetworkTimeoutFromConfiguration)
{
    // The whole text must be a positive number, or the default of 30 applies: "12x" gives 30 and
    // not 12, and "0" and "-5" give 30 too. An empty text stands for a configuration without the
    // key, since the line is then left out of the file.
    const std::pair<const char*, int> cases[] = {
        {"", 30}, {"0", 30}, {"abc", 30}, {"12x", 30}, {"-5", 30}, {"5", 5}, {"120", 120},
    };
    for (auto [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Each pass creates an engine, and create would return null while the place is still taken
        // by the one before.
        Patcher::releaseEngineForTesting();
        PatchConfig cfg;
        testsupport::writeFile(work / "t.cfg",
                               std::string("HTTP_SERVER=x\n") +
                                   (*text ? std::string("NETWORK_TIMEOUT=") + text + "\n" : ""));
        ASSERT_TRUE(cfg.load(work / "t.cfg"));
        auto engine = QuilletPatcher::create(&cfg, &listener);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->networkTimeoutSeconds(), expected);
    }
}

// The engine keeps what it read, with the values it could not use, for a
// later message to name; the run itself shows nothing new.
TEST_F(PatcherRunTest, EngineKeepsItsSettingsAndTheirProblems)
{
    testsupport::writeFile(work / "t.cfg", "HTTP_SERVER=x\nLATEST_CLIENT=client.lst\nCLIENT_EXE=client.sh\n"
                                           "NETWORK_TIMEOUT=30s\nPARALLEL_DOWNLOADS=40\n");
    PatchConfig cfg;
    ASSERT_TRUE(cfg.load(work / "t.cfg"));
    auto engine = ClientPatcher::create(&cfg, &listener);
    ASSERT_TRUE(engine);
    const EngineSettings& settings = engine->engineSettings();
    EXPECT_EQ(settings.listName, "client.lst");
    EXPECT_EQ(settings.programToStart, "client.sh");
    EXPECT_EQ(engine->networkTimeoutSeconds(), 30);
    EXPECT_EQ(engine->parallelDownloadCount(), 16);
    ASSERT_EQ(settings.problems.size(), 2u);
    EXPECT_EQ(settings.problems[0].text(), "NETWORK_TIMEOUT=30s: not a number, 30 is used");
    EXPECT_EQ(settings.problems[1].text(), "PARALLEL_DOWNLOADS=40: more than 16, 16 is used");
}

// ---- every failure of the run: its message, its report, no next program

enum class Failure {
    // Each value selects one set-up in arrange() and has one row in the list of FailureRow values.
    // A new value needs both: without a case of its own it would run against a plain nginx server.
    noSite,
    damagedList,
    missingList,
    missingFile,
    cannotStart,
    listStalls,
    listTrickles,
    listCutShort,
    listAbortedOverFtp,
    listWithoutHead,
    notFoundOk,
    tmpfileBlocked,
    somethingElse,
};

// What one failure must lead to. The rows are filled by position, so the order of the fields is
// part of how they are written.
struct FailureRow {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    Failure failure;
    std::vector<std::string> messages; // a message ending in '*' matches by prefix
    const char* reportLocation;        // null: no report
    // Looked at only when reportLocation is set; the other rows pass "".
    const char* reportText;            // part of the report's description
    RunOutcome outcome;
    // Whether the run got as far as setTotal, that is, past fetching and accepting the list. True
    // for missingFile and cannotStart alone, which fail after that point.
    bool listRead;
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const FailureRow& row)
{
    return os << row.name;
}

// Throws from inside a callback, with a type the engine's own exceptions do not cover, to reach
// the run's handling of unexpected exceptions.
class ThrowingListener : public RecordingListener {
public:
    void setStatus(std::string text) override
    {
        // Recorded before the throw, so the log still shows the status. The text is passed as a
        // copy because it is compared on the next line.
        RecordingListener::setStatus(text);
        if (text == "Checking for updates...")
            throw std::runtime_error("not a platform exception");
    }
};

class PatcherFailureTest : public EngineFixture, public ::testing::WithParamInterface<FailureRow> {
protected:
    // The servers are members because arrange() starts them and they must stay up until the run is
    // over. Each case creates only those it needs.
    std::unique_ptr<NginxServer> nginx;
    std::unique_ptr<ScriptedHttpServer> scripted;
    std::unique_ptr<testsupport::ScriptedFtpServer> scriptedFtp;
    ThrowingListener throwing;

    // Serves a list with an unfinished entry the way route delivers it.
    void serveList(ScriptedHttpServer::Route route)
    {
        // Replaces whatever body the route had, so callers set only how it is delivered. The list
        // is 28 bytes long: a stall after 3 bytes cuts it inside "<Head>", and an announced length
        // of 4000 leaves most of it missing.
        route.body = "<Head>\n<File Name=a Path=d>\n";
        scripted = std::make_unique<ScriptedHttpServer>();
        scripted->route("/patch/list.txt", route);
        scripted->start();
    }

    // Prepares servers, files and configuration for one row. A case that returns has called
    // configure() itself; a case that breaks shares the nginx server set up at the end. The client
    // script is installed in each case, so a start that should not happen would leave a trace.
    void arrange(Failure failure)
    {
        installClientScript();
        const std::string a = "content of a";
        switch (failure) {
        // Both addresses must be dead: with a working FTP server the run would fall back to it and
        // not fail.
        case Failure::noSite:
            configure("127.0.0.1:" + std::to_string(testsupport::unusedPort()),
                      "127.0.0.1:" + std::to_string(testsupport::unusedPort()));
            return;
        case Failure::damagedList:
            // The head is good, but the last entry lacks its closing '>', so it is the broken
            // entry that must get the list refused.
            publish("list.txt", "<Head>\n<File Name=a Path=d Size=1");
            break;
        case Failure::missingList:
            // An earlier run's list must not stand in for the missing one.
            testsupport::writeFile(work / "tmpfile", "<Head>\n");
            break;
        case Failure::missingFile:
            publishList({fileLine("d", "a.txt", a)});
            break;
        // The empty list lets the run get through to its last step, where the configured program
        // does not exist.
        case Failure::cannotStart:
            publishList({});
            nginx = std::make_unique<NginxServer>(server.path());
            configure(nginx->server(), "", {{"CLIENT_EXE", "nothere.sh"}});
            return;
        case Failure::listStalls: {
            ScriptedHttpServer::Route route;
            route.bodyStallAfter = 3;
            serveList(route);
            configure(scripted->server(), "", {{"NETWORK_TIMEOUT", "1"}});
            return;
        }
        case Failure::listTrickles: {
            // Never silent for the time-out, but far below the floor rate.
            ScriptedHttpServer::Route route;
            // One byte every 0.4 seconds stays below the silence limit of one second, yet the 28
            // bytes would take about 11 seconds. A check for silence alone would let this pass.
            route.trickleBytes = 1;
            route.trickleSeconds = 0.4;
            serveList(route);
            configure(scripted->server(), "", {{"NETWORK_TIMEOUT", "1"}});
            return;
        }
        case Failure::listCutShort: {
            ScriptedHttpServer::Route route;
            // The connection delivers fewer bytes than announced. Over HTTP this counts as a
            // network error with a report, whereas the transfer aborted over FTP below ends as a
            // missing list without one.
            route.announcedLength = 4000;
            serveList(route);
            configure(scripted->server());
            return;
        }
        case Failure::listAbortedOverFtp: {
            // No HTTP server: the FTP server sends a good first part of the
            // list, then 426; what arrived must not pass for the list.
            // Cut after five whole entries, so that what arrived reads as a list.
            std::string list = "<Head>\n";
            size_t cut = 0;
            for (int i = 0; i < 20; ++i) {
                list += fileLine("d", testsupport::numbered("f", i), a);
                if (i == 4)
                    cut = list.size();
            }
            testsupport::ScriptedFtpServer::File file;
            file.body = list;
            file.abortAfter = static_cast<long>(cut);
            scriptedFtp = std::make_unique<testsupport::ScriptedFtpServer>();
            scriptedFtp->serve("/patch/list.txt", file);
            // All twenty files can be fetched, so a run that took the five entries for the whole
            // list would succeed. The expected failure can therefore come only from refusing the
            // list itself.
            for (int i = 0; i < 20; ++i)
                scriptedFtp->serve("/patch/d\\" + testsupport::numbered("f", i), {a});
            scriptedFtp->start();
            configure("127.0.0.1:" + std::to_string(testsupport::unusedPort()), scriptedFtp->server());
            return;
        }
        case Failure::listWithoutHead: {
            // A captive portal's page: markup, but no "Head".
            ScriptedHttpServer::Route route;
            route.body = "<html><body>Please log in <a href=\"/login\">here</a></body></html>\n";
            scripted = std::make_unique<ScriptedHttpServer>();
            scripted->route("/patch/list.txt", route);
            scripted->start();
            configure(scripted->server());
            return;
        }
        case Failure::notFoundOk: {
            // A good list, but under status 404: not content, whatever its text says.
            ScriptedHttpServer::Route route;
            // The row expects "404 OK" in the message, the number together with the text of the
            // status line, where a file missing on nginx reads "Not Found".
            route.status = 404;
            route.body = "<Head>\n";
            scripted = std::make_unique<ScriptedHttpServer>();
            scripted->route("/patch/list.txt", route);
            scripted->start();
            configure(scripted->server());
            return;
        }
        case Failure::tmpfileBlocked:
            publishList({});
            ::mkdir((work / "tmpfile").c_str(), 0755);
            // The file inside keeps the directory from being removed as an empty one, so tmpfile
            // can neither be opened for writing nor cleared away.
            testsupport::writeFile(work / "tmpfile/keep", "x");
            break;
        // The server side is in order here; the failure comes from the throwing listener, which
        // the test body picks for this row.
        case Failure::somethingElse:
            publishList({});
            break;
        }
        nginx = std::make_unique<NginxServer>(server.path());
        configure(nginx->server());
    }
};

// One body for all rows. It checks the messages, the report, the frame of listener calls, the
// absence of a start and the outcome, each against the fields of the row.
TEST_P(PatcherFailureTest, ShowsItsMessageSendsItsReportAndStartsNothing)
{
    const FailureRow& row = GetParam();
    arrange(row.failure);
    // Both operands are lvalues, so used refers to the chosen member itself and the overridden
    // setStatus stays in effect; no copy is made.
    RecordingListener& used = row.failure == Failure::somethingElse ? throwing : listener;
    auto engine = ClientPatcher::create(&config, &used);
    ASSERT_TRUE(engine);
    engine->addArgument("Patch.exe");
    // Each message box also notes how many reports had arrived when it showed.
    std::vector<std::string> shown;
    std::vector<size_t> reportsAtBox;
    platform::setMessageBoxHandler([&](const std::string& text) {
        shown.push_back(text);
        reportsAtBox.push_back(reports().size());
    });
    // run() returns 0 after a failure too; what went wrong is told by outcome().
    EXPECT_EQ(engine->run(), 0);

    // Must be an ASSERT: the loop indexes row.messages by the position in shown and would read
    // past its end if more boxes had appeared. The first text is printed to help when the counts
    // differ.
    ASSERT_EQ(shown.size(), row.messages.size()) << (shown.empty() ? "" : shown[0]);
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::string& expected = row.messages[i];
        // The fixed text is the first line; a detail may follow on the second.
        const std::string firstLine = shown[i].substr(0, shown[i].find('\n'));
        // With a '*' at the end both sides are cut to the length before it: "Patch failed:
        // tmpfile*" compares the first 21 characters. The text after that comes from the system or
        // library and may vary.
        if (!expected.empty() && expected.back() == '*')
            EXPECT_EQ(firstLine.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
        else
            EXPECT_EQ(firstLine, expected);
    }

    auto sent = reports();
    if (row.reportLocation) {
        ASSERT_EQ(sent.size(), 1u);
        for (size_t count : reportsAtBox)
            EXPECT_EQ(count, 1u) << "the report goes out before the message shows";
        EXPECT_EQ(sent[0].location, row.reportLocation);
        // The description must open with the system's description and a ';'. The row's text begins
        // with a ';' as well, so it matches the start of the part that follows and not some place
        // within it.
        EXPECT_EQ(sent[0].description.rfind(describeSystem() + ";", 0), 0u) << sent[0].description;
        EXPECT_NE(sent[0].description.find(row.reportText), std::string::npos) << sent[0].description;
    } else {
        EXPECT_TRUE(sent.empty());
    }

    auto log = used.log();
    // front() and back() below need at least one line.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "onStart");
    EXPECT_EQ(log.back(), "onFinish");
    EXPECT_EQ(std::count(log.begin(), log.end(), "onFinish"), 1);
    bool totalSeen = false;
    for (const auto& line : log)
        totalSeen = totalSeen || line.rfind("setTotal", 0) == 0;
    EXPECT_EQ(totalSeen, row.listRead);
    if (!row.listRead) {
        // Without an accepted list, nothing but status lines may stand between onStart and
        // onFinish: no startFile and no progress, so not even the good entries of a refused list
        // are fetched.
        EXPECT_EQ(without(without(without(log, "status"), "onStart"), "onFinish"),
                  std::vector<std::string>{});
    }

    if (row.failure != Failure::cannotStart) {
        EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
    }
    EXPECT_EQ(engine->outcome(), row.outcome);
}

// Makes one test per row, named by the function at the end instead of by a number. A report is
// expected for cannotStart, listCutShort, tmpfileBlocked and somethingElse; the other rows must
// send none. When adding a row, set reportLocation to nullptr unless the engine reports that
// failure.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, PatcherFailureTest,
    ::testing::Values(
        FailureRow{
            "noSite", Failure::noSite, {connectMessage}, nullptr, "", RunOutcome::connectFailed, false},
        FailureRow{"damagedList",
                   Failure::damagedList,
                   {"Could not get patch list"},
                   nullptr,
                   "",
                   RunOutcome::noPatchList,
                   false},
        FailureRow{"missingList",
                   Failure::missingList,
                   {"Could not open file list.txt: Not Found", "Could not get patch list"},
                   nullptr,
                   "",
                   RunOutcome::noPatchList,
                   false},
        FailureRow{"missingFile",
                   Failure::missingFile,
                   {"Could not open file d\\a.txt: Not Found", downloadMessage},
                   nullptr,
                   "",
                   RunOutcome::downloadFailed,
                   true},
        FailureRow{"cannotStart",
                   Failure::cannotStart,
                   {"Could not start nothere.sh: No such file or directory"},
                   "patchcore\\src\\Patcher: _spawnl()",
                   ";Could not start nothere.sh: No such file or directory",
                   RunOutcome::startFailed,
                   true},
        FailureRow{"listStalls",
                   Failure::listStalls,
                   {"Patch failed: the patch server stopped responding. Please retry in a moment."},
                   nullptr,
                   "",
                   RunOutcome::serverStoppedResponding,
                   false},
        FailureRow{"listTrickles",
                   Failure::listTrickles,
                   {"Patch failed: the patch server stopped responding. Please retry in a moment."},
                   nullptr,
                   "",
                   RunOutcome::serverStoppedResponding,
                   false},
        FailureRow{"listCutShort",
                   Failure::listCutShort,
                   {"Patch failed, network error(12030): *"},
                   "patchcore\\src\\Patcher: main()",
                   ";CInternetException(12030): ",
                   RunOutcome::networkError,
                   false},
        FailureRow{"listAbortedOverFtp",
                   Failure::listAbortedOverFtp,
                   {"Could not get patch list"},
                   nullptr,
                   "",
                   RunOutcome::noPatchList,
                   false},
        FailureRow{"listWithoutHead",
                   Failure::listWithoutHead,
                   {"Could not get patch list"},
                   nullptr,
                   "",
                   RunOutcome::noPatchList,
                   false},
        FailureRow{"notFoundOk",
                   Failure::notFoundOk,
                   {"Could not open file list.txt: 404 OK", "Could not get patch list"},
                   nullptr,
                   "",
                   RunOutcome::noPatchList,
                   false},
        FailureRow{"tmpfileBlocked",
                   Failure::tmpfileBlocked,
                   {"Patch failed: tmpfile*"},
                   "patchcore\\src\\Patcher: main()",
                   ";CException: tmpfile",
                   RunOutcome::failed,
                   false},
        FailureRow{"somethingElse",
                   Failure::somethingElse,
                   {"Patch failed: Unexpected exception!"},
                   "patchcore\\src\\Patcher: main()",
                   ";Unexpected exception",
                   RunOutcome::unexpected,
                   false}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// The engine tells the user everything through its listener: the messages too,
// in their place among the other calls, and never past it.
// A list without end is cut at the bound and refused like a failed fetch;
// nothing of it stays. The file-size limit makes an unbounded fetch fail
// differently (a file error) instead of filling the disk.
TEST_F(PatcherRunTest, ListWithoutEndIsRefusedAtTheBound)
{
    ScriptedHttpServer scripted;
    ScriptedHttpServer::Route endless;
    endless.body = "# padding that never ends\n";
    endless.endless = true;
    scripted.route("/patch/list.txt", endless);
    scripted.start();
    configure(scripted.server());
    installClientScript();

    auto engine = client();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // The limit lies 16 MiB above the engine's own bound, so the engine must stop first. Only the
    // soft limit is lowered; the hard one stays as it was, which allows the old value to be set
    // again after the run.
    limited.rlim_cur = RemoteSite::maxListBytes + 16 * 1024 * 1024;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into a failed write that the test can report. It has to be in place before the limit is.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    engine->run();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    // A single message: the list did arrive, so no line about a file that could not be opened
    // comes before it.
    EXPECT_EQ(messages(), std::vector<std::string>{"Could not get patch list"});
    EXPECT_EQ(engine->outcome(), RunOutcome::noPatchList);
    EXPECT_EQ(leftFiles(), std::vector<std::string>{}) << "what arrived of the list is removed";
    EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
}

TEST_F(PatcherRunTest, MessagesGoThroughTheListenerInTheirOrder)
{
    class TellingListener : public RecordingListener {
    public:
        // Writes the message into the same log as the other calls, which makes its place among
        // them visible. It does not call the base class, so no message box appears.
        void showMessage(std::string text) override { setStatus("message " + text); }
    };
    TellingListener telling;
    NginxServer nginx(server.path()); // no list published
    configure(nginx.server());
    installClientScript();
    auto engine = ClientPatcher::create(&config, &telling);
    ASSERT_TRUE(engine);
    engine->run();

    // The first message carries its second line here, the address that was asked for;
    // PatcherFailureTest cuts messages at the line break and does not check it.
    EXPECT_EQ(telling.log(),
              (std::vector<std::string>{"onStart", "status Connecting...", "status Checking for updates...",
                                        "status message Could not open file list.txt: Not Found\nAsked for http://" +
                                            nginx.server() + "/patch/list.txt",
                                        "status message Could not get patch list", "onFinish"}));
    // A message that went past the listener to the platform's box would show up here.
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(engine->outcome(), RunOutcome::noPatchList);
}

// A cancel stops the run where it is: the transfer after its current block, or
// within about a second while it waits for a server that sends nothing. The
// run then ends quietly: no message, no report, no temporary file, nothing
// installed and nothing started.
class PatcherCancelTest : public PatcherRunTest {
protected:
    // A listener that cancels its engine from inside the first progress call.
    class CancellingListener : public RecordingListener {
    public:
        // Cancels from within the run, on the thread that does the transfer. The base class is
        // called first, so the block that triggers the cancel is still counted.
        void addProgress(int32_t bytes) override
        {
            RecordingListener::addProgress(bytes);
            if (engine)
                engine->cancel();
        }
        // Set after create, because the engine needs the listener's address first. While it is
        // null the class only records.
        Patcher* engine = nullptr;
    };

    // The checks shared by all cancel tests. An ASSERT in here leaves only this function, not the
    // calling test, which is why the tests call it last.
    void expectQuietEnd(const Patcher& engine, const std::vector<std::string>& log)
    {
        EXPECT_EQ(engine.outcome(), RunOutcome::cancelled);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "onFinish");
        EXPECT_EQ(std::count(log.begin(), log.end(), "onFinish"), 1);
        EXPECT_TRUE(messages().empty());
        EXPECT_TRUE(reports().empty());
        EXPECT_FALSE(testsupport::exists(work / "data/big.bin"));
        EXPECT_EQ(leftFiles(), std::vector<std::string>{});
        EXPECT_EQ(startedWith(std::chrono::milliseconds(300)), "");
    }

    // 4 MiB make at least 4096 blocks of 1024 bytes, so a transfer that went on after the cancel
    // would stand out clearly from one that stopped at the first.
    const std::string big = testsupport::randomBytes(4 * 1024 * 1024, 5);
};

TEST_F(PatcherCancelTest, CancelStopsTheTransferAtTheNextBlock)
{
    publish("data\\big.bin", big);
    publishList({fileLine("data", "big.bin", big)});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    CancellingListener cancelling;
    auto engine = ClientPatcher::create(&config, &cancelling);
    ASSERT_TRUE(engine);
    engine->addArgument("Patch.exe");
    cancelling.engine = engine.get();
    EXPECT_EQ(engine->run(), 0);

    // The block that saw the cancel was the last one read.
    EXPECT_EQ(cancelling.progressCalls, 1);
    // The first read may bring less than a full block, hence an upper bound and not an exact
    // number.
    EXPECT_LE(cancelling.bytesDone, 1024);
    expectQuietEnd(*engine, cancelling.log());
}

TEST_F(PatcherCancelTest, CancelReachesATransferWaitingForAStalledServer)
{
    ScriptedHttpServer stalling;
    std::string list = "<Head>\n" + fileLine("data", "big.bin", big);
    ScriptedHttpServer::Route listRoute;
    listRoute.body = list;
    stalling.route("/patch/list.txt", listRoute);
    ScriptedHttpServer::Route midway;
    midway.body = big;
    // The first 64 KiB arrive, then the server falls silent with the transfer unfinished. No
    // further block comes, so a cancel checked only between blocks would go unnoticed.
    midway.bodyStallAfter = 64 * 1024;
    midway.stallSeconds = 0;
    stalling.route("/patch/data\\big.bin", midway);
    stalling.start();
    // A stall far longer than the test waits: only the cancel can end it in time.
    configure(stalling.server(), "", {{"NETWORK_TIMEOUT", "60"}});
    installClientScript();

    auto engine = client();
    ASSERT_TRUE(engine);
    engine->start();
    // The log sums the blocks of a file, so this line appears once exactly 65536 bytes have been
    // counted, however many calls brought them.
    const auto arrived = [&] {
        for (const auto& line : listener.log())
            if (line == "progress " + std::to_string(64 * 1024))
                return true;
        return false;
    };
    // Bounds the polling, so that a transfer that does not get this far fails at the ASSERT below
    // and does not hang the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!arrived() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(arrived()) << "the first part of the file must arrive";
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the worker now waits for more

    const auto cancelled = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->cancel());
    ASSERT_TRUE(engine->waitUntilWorkerLeft(std::chrono::seconds(10)));
    // The limit leaves room above the reaction time of about a second, but stays far below the 60
    // seconds of the network time-out. The longer wait above lets a slow cancel show up as a
    // missed limit here.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
    expectQuietEnd(*engine, listener.log());
}

// The cancel is kept until the run starts; run() must not reset it. The listener still gets
// onStart and onFinish, so a caller waiting for the end is served, but "Checking for updates..."
// is not reached although a working server and list are there.
TEST_F(PatcherCancelTest, CancelBeforeTheRunConnectsToNothingAndTellsNothing)
{
    publishList({});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    auto engine = client();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->cancel());
    EXPECT_EQ(engine->run(), 0);
    EXPECT_EQ(listener.log(), (std::vector<std::string>{"onStart", "status Connecting...", "onFinish"}));
    expectQuietEnd(*engine, listener.log());
}
