// Downloads on a link that fails: a cut transfer resumed with a guarded Range
// request, a server that ignores Range or is busy for a while, failures that
// are tried again and those that end the run at once, and copies a server
// labels as compressed arriving byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "patchcore/src/transfer/ResumeState.h"
#include "tests/integration/EngineFixture.h"

using testsupport::NginxServer;
using testsupport::ScriptedHttpServer;
using Route = testsupport::ScriptedHttpServer::Route;

namespace {

// Compared as a whole line, and expected last in messages() by the file download tests that end
// with RunOutcome::downloadFailed.
const std::string downloadMessage = "Could not download all required updates, please try again later ...";
// The quotes belong to the value, as an HTTP entity tag is a quoted string. The same text goes
// into the ETag header and into the third line of a state file, so a leftover state matches what
// the server sends.
const std::string etag = "\"5f3a-1\"";

// Puts nothing between the lines, so each one has to bring its own line end.
std::string listText(const std::vector<std::string>& lines)
{
    std::string text = "# test list\n<Head>\n";
    for (const auto& line : lines)
        text += line;
    return text;
}

// content compressed by "gzip -n".
std::string gzipped(const std::string& content)
{
    testsupport::TempDir scratch;
    testsupport::writeFile(scratch / "f", content);
    // gzip replaces f with f.gz, and -n leaves the name and the time out of the header. EXPECT and
    // not ASSERT, because ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_EQ(std::system(("gzip -n " + (scratch / "f")).c_str()), 0);
    return testsupport::readFile(scratch / "f.gz");
}

// Counts whole lines that are equal, not prefixes: a request with " bytes=262144-" after its path
// is not counted for the bare path. The cast lets the result be compared with unsigned literals
// such as 1u.
size_t countOf(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

} // namespace

class ResilientDownloadTest : public EngineFixture {
protected:
    // A scripted server with the list and one file (content at target).
    void serveOne(const std::string& name, const std::string& content, const Route& file,
                  const std::map<std::string, std::string>& extraConfig = {})
    {
        Route list;
        list.body = listText({fileLine("d", name, content)});
        scripted.route("/patch/list.txt", list);
        // The path holds a real backslash between d and the name, as the client asks for it; the
        // installed file is looked for under d/ with a slash.
        scripted.route("/patch/d\\" + name, file);
        scripted.start();
        std::map<std::string, std::string> keys = {{"PARALLEL_DOWNLOADS", "1"}};
        // Assigned after the default, so a key in extraConfig replaces one of the same name,
        // PARALLEL_DOWNLOADS included.
        for (const auto& [k, v] : extraConfig)
            keys[k] = v;
        configure(scripted.server(), "", keys);
        installClientScript();
    }

    std::vector<std::string> fileRequests(const std::string& name) const
    {
        std::vector<std::string> out;
        // Matches the start of the line, because a request for a part has " bytes=N-" after the
        // path. Asking for "a.bin" would therefore also return requests for "a.bin.gz".
        for (const auto& line : scripted.requests())
            if (line.rfind("/patch/d\\" + name, 0) == 0)
                out.push_back(line);
        return out;
    }

    // The run ended with the file installed, the next program started and no
    // temporary file left; the total grew to exactly the file's size.
    void expectInstalled(Patcher& engine, const std::string& name, const std::string& content)
    {
        EXPECT_EQ(engine.outcome(), RunOutcome::succeeded);
        EXPECT_EQ(messages(), std::vector<std::string>{});
        EXPECT_EQ(messageDetails(), std::vector<std::string>{});
        // A failed ASSERT leaves only this helper; the test that called it goes on with its own
        // checks.
        ASSERT_TRUE(testsupport::exists(work / ("d/" + name)));
        EXPECT_EQ(testsupport::readFile(work / ("d/" + name)), content);
        EXPECT_TRUE(reports().empty());
        // Holds after retries too: bytes that were fetched twice must not be counted twice.
        EXPECT_EQ(listener.bytesDone, static_cast<int32_t>(content.size()));
        EXPECT_EQ(listener.oddBlocks, 0);
        EXPECT_NE(startedWith(), "");
        // The installed file is taken out of the list and the rest compared with an empty one, so
        // a failure prints the names of what was left behind.
        std::vector<std::string> left = leftFiles();
        left.erase(std::remove(left.begin(), left.end(), "d/" + name), left.end());
        EXPECT_EQ(left, std::vector<std::string>{});
    }

    ScriptedHttpServer scripted;
    // 524288 bytes, so half of it is 262144, which is exactly 256 blocks of 1024.
    const std::string big = testsupport::randomBytes(512 * 1024, 41);
};

TEST_F(ResilientDownloadTest, LinkDroppedHalfWayIsResumedForTheRestOnly)
{
    Route file;
    file.body = big;
    file.extraHeaders = "ETag: " + etag + "\r\n";
    file.ranges = true;
    // Copied before dropAfter and then are set, so both answers have the same body, ETag and range
    // support and differ only in the cut.
    Route dropping = file;
    dropping.dropAfter = static_cast<long>(big.size() / 2);
    dropping.then = {file};
    serveOne("big.bin", big, dropping);

    auto engine = client();
    engine->run();

    expectInstalled(*engine, "big.bin", big);
    // The second request starts at byte 262144, the first one not yet received. A client that
    // threw the first half away would ask for the bare path twice.
    EXPECT_EQ(fileRequests("big.bin"), (std::vector<std::string>{
                                           "/patch/d\\big.bin",
                                           "/patch/d\\big.bin bytes=" + std::to_string(big.size() / 2) + "-",
                                       }));
    const auto log = listener.log();
    EXPECT_EQ(countOf(log, "status Retrying... (attempt 2 of 4)"), 1u);
    // The retry goes on with the same file, so the listener must not be told of a second start.
    EXPECT_EQ(countOf(log, "startFile d\\big.bin " + std::to_string(big.size())), 1u);
}

// ---- what an earlier run left in the working folder

struct LeftoverRow {
    const char* name;
    bool partial;     // half the file under its partial name
    int stateSize;    // the size its state names; -1: no state; 0: the file's
    bool validated;   // the server sends an ETag and answers ranges
    // True just for the rows with both a partial and a state naming the file's own size; what the
    // server offers now makes no difference to it.
    bool askedForRest;
};

// googletest prints a failing parameter with this operator and would otherwise dump its bytes. It
// has to stand in the namespace of the row type to be found.
inline std::ostream& operator<<(std::ostream& os, const LeftoverRow& row)
{
    return os << row.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LeftoverTest : public ResilientDownloadTest, public ::testing::WithParamInterface<LeftoverRow> {};

// A partial with its state is gone on from, anything else is fetched whole;
// either way no partial and no state stays, also when the server gives no
// validator to write a new state with.
TEST_P(LeftoverTest, IsResumedOrFetchedWholeAndNoneStays)
{
    const LeftoverRow& row = GetParam();
    const std::string remote = "d\\big.bin";
    const std::string half = big.substr(0, big.size() / 2);
    const std::string partial = ResumeState::partialNameFor(remote);
    if (row.partial)
        testsupport::writeFile(work / partial, half);
    // Written whether or not there is a partial, which gives the row with a state alone. A
    // stateSize of -1 writes nothing, 0 becomes 524288, and 1000 stays 1000 and so contradicts the
    // list.
    if (row.stateSize >= 0) {
        const size_t size = row.stateSize == 0 ? big.size() : static_cast<size_t>(row.stateSize);
        // A state is three lines: the remote name with its backslash, the full size of the file
        // (not of the partial), and the validator.
        testsupport::writeFile(work / ResumeState::stateNameOf(partial),
                               remote + "\n" + std::to_string(size) + "\n" + etag + "\n");
    }
    Route file;
    file.body = big;
    // Without this block the answer has no ETag. The client chooses its request from the files on
    // disk before it sees any answer, so the row with a good state still expects a Range request
    // here.
    if (row.validated) {
        file.extraHeaders = "ETag: " + etag + "\r\n";
        file.ranges = true;
    }
    serveOne("big.bin", big, file);

    auto engine = client();
    engine->run();

    expectInstalled(*engine, "big.bin", big);
    const std::string whole = "/patch/" + remote;
    // Exactly one request in each row: "bytes=262144-" when the leftover is usable, else the bare
    // path. A resume the server does not honour must use the whole body it sends instead of asking
    // again.
    EXPECT_EQ(fileRequests("big.bin"),
              std::vector<std::string>{row.askedForRest ? whole + " bytes=" + std::to_string(half.size()) + "-"
                                                        : whole});
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverTest,
                         ::testing::Values(LeftoverRow{"nothing", false, -1, true, false},
                                           LeftoverRow{"partialWithItsState", true, 0, true, true},
                                           LeftoverRow{"stateOfAnotherSize", true, 1000, true, false},
                                           LeftoverRow{"stateWithoutPartial", false, 0, true, false},
                                           LeftoverRow{"partialWithoutState", true, -1, true, false},
                                           LeftoverRow{"partialWithItsStateNoValidatorNow", true, 0, false, true},
                                           LeftoverRow{"stateOfAnotherSizeNoValidatorNow", true, 1000, false,
                                                       false}),
                         [](const ::testing::TestParamInfo<LeftoverRow>& info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique in the suite and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(ResilientDownloadTest, ServerThatIgnoresRangeSendsTheWholeFileAgainAndTheTotalOnlyGrows)
{
    // ranges is not set, unlike in the test of the dropped link, so the request for the rest is
    // answered with the whole body.
    Route file;
    file.body = big;
    file.extraHeaders = "ETag: " + etag + "\r\n";
    Route dropping = file;
    dropping.dropAfter = static_cast<long>(big.size() / 2);
    dropping.then = {file};
    serveOne("big.bin", big, dropping);

    auto engine = client();
    engine->run();

    // Half the file arrives twice, 262144 and then 524288 bytes, yet bytesDone must end at 524288
    // and not at 786432.
    expectInstalled(*engine, "big.bin", big);
    EXPECT_EQ(fileRequests("big.bin"), (std::vector<std::string>{
                                           "/patch/d\\big.bin",
                                           "/patch/d\\big.bin bytes=" + std::to_string(big.size() / 2) + "-",
                                       }));
}

TEST_F(ResilientDownloadTest, BusyServerIsAskedAgainAfterItsRetryAfter)
{
    const std::string content = testsupport::randomBytes(3000, 42);
    Route busy;
    busy.status = 503;
    busy.reason = "Service Unavailable";
    busy.extraHeaders = "Retry-After: 1\r\n";
    Route file;
    file.body = content;
    // The first request gets the 503 and the second the file, hence the two requests expected
    // below.
    busy.then = {file};
    serveOne("a.bin", content, busy);

    auto engine = client();
    const auto begun = std::chrono::steady_clock::now();
    engine->run();
    const auto took = std::chrono::steady_clock::now() - begun;

    expectInstalled(*engine, "a.bin", content);
    EXPECT_EQ(fileRequests("a.bin").size(), 2u);
    // Retry-After says one second: neither sooner nor the backoff's longer pauses.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    // The lower bound leaves 50 ms of slack under the second that was asked for; the upper one
    // leaves four seconds for the rest of the run.
    EXPECT_LT(took, std::chrono::seconds(5));
    // log() returns a copy on each call, so both searches must use this one vector: iterators of
    // two copies cannot be compared.
    const auto log = listener.log();
    const auto retrying = std::find(log.begin(), log.end(), "status Retrying... (attempt 2 of 4)");
    ASSERT_NE(retrying, log.end());
    // Searched from the retry onward, because a "Downloading..." from before it would prove
    // nothing.
    EXPECT_EQ(std::find(retrying, log.end(), "status Downloading...") != log.end(), true);
}

TEST_F(ResilientDownloadTest, RefusalThatWillNotPassEndsTheRunAtOnce)
{
    // Used only to make the list's line; the route answers 404 and this text is never sent.
    const std::string content = "never served";
    Route missing;
    missing.status = 404;
    missing.reason = "Not Found";
    serveOne("a.bin", content, missing);

    auto engine = client();
    engine->run();

    EXPECT_EQ(fileRequests("a.bin").size(), 1u);
    // The first message carries the server's reason phrase, the second is the run's closing one.
    // The vectors are compared whole, so an extra message or another order fails too.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Could not open file d\\a.bin: Not Found", downloadMessage}));
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    EXPECT_EQ(countOf(listener.log(), "status Retrying... (attempt 2 of 4)"), 0u);
    EXPECT_EQ(leftFiles(), std::vector<std::string>{});
}

TEST_F(ResilientDownloadTest, FailuresThatMayPassAreTriedFourTimesThenEndAsBefore)
{
    const struct {
        const char* label;
        Route failing;
        std::vector<std::string> messages;
        bool reported;
    } cases[] = {
        {"dropped connection", [] {
             // A lambda called on the spot, so that the Route can be filled field by field inside
             // the table.
             Route r;
             // The same bytes as the content the list describes, so the cut after 5000 is the only
             // thing wrong with this answer.
             r.body = testsupport::randomBytes(20000, 43);
             r.dropAfter = 5000;
             return r;
         }(), {downloadMessage}, true},
        {"busy server", [] {
             Route r;
             r.status = 503;
             r.reason = "Service Unavailable";
             return r;
         }(), {"Could not open file d\\a.bin: Service Unavailable", downloadMessage}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new server for each case, as both use the same paths. It hides the fixture's member of
        // the same name inside the loop.
        ScriptedHttpServer server;
        Route list;
        const std::string content = testsupport::randomBytes(20000, 43);
        list.body = listText({fileLine("d", "a.bin", content)});
        server.route("/patch/list.txt", list);
        // A copy, because the table is const and the answers that follow are added here.
        Route failing = c.failing;
        // Five failures in a row: more than the run tries.
        failing.then = {c.failing, c.failing, c.failing, c.failing};
        // The good file is the sixth answer. A client that kept on trying would reach it and
        // succeed, and the outcome below would show that.
        Route file;
        file.body = content;
        failing.then.push_back(file);
        server.route("/patch/d\\a.bin", failing);
        server.start();
        configure(server.server(), "", {{"PARALLEL_DOWNLOADS", "1"}});
        // Reset first: a plain assignment would build the new recorder while the old one still
        // exists.
        boxes.reset();
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
        Patcher::releaseEngineForTesting();

        auto engine = client();
        const auto begun = std::chrono::steady_clock::now();
        engine->run();
        const auto took = std::chrono::steady_clock::now() - begun;

        size_t requests = 0;
        // The comparison adds 1 for each request of the file and 0 for the list's. Four are
        // expected, so the fifth failure is never asked for.
        for (const auto& line : server.requests())
            requests += line.rfind("/patch/d\\a.bin", 0) == 0;
        EXPECT_EQ(requests, 4u);
        EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
        EXPECT_EQ(messages(), c.messages);
        // Three pauses of at most 1, 2 and 4 seconds (the jitter only shortens them).
        EXPECT_GE(took, std::chrono::milliseconds(3500));
        // Four tries have three pauses between them, at most 1 + 2 + 4 = 7 seconds. The lower
        // bound is half of that, and the upper one leaves 5 seconds for the requests themselves.
        EXPECT_LT(took, std::chrono::seconds(12));
        EXPECT_FALSE(testsupport::exists(work / "d/a.bin"));
        EXPECT_EQ(leftFiles(), std::vector<std::string>{});
    }
    // Each dropped transfer is reported once, as before: for the last try.
    const auto sent = reports();
    // Checked after both cases, so it also says that the busy server added no report. ASSERT,
    // because the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].description.find(";CInternetException(12030): "), std::string::npos);
}

// ---- a first answer that fails and may pass, for the list or a file

struct FirstAnswerRow {
    const char* name;
    bool list; // the list's first answer fails, else the file's
    // A function and not a finished Route, since the body is known only once the test has built
    // its list. The lambdas in the table capture nothing, which lets them convert to this pointer.
    Route (*failing)(const std::string& body);
};

inline std::ostream& operator<<(std::ostream& os, const FirstAnswerRow& row)
{
    return os << row.name;
}

class FirstAnswerTest : public ResilientDownloadTest, public ::testing::WithParamInterface<FirstAnswerRow> {};

// The list is fetched as a file is, and a server that stalls before the first
// byte of a body is one that stalls: the failure is tried again, with the same
// status line, and the run goes on with what the second answer brings.
TEST_P(FirstAnswerTest, IsTriedAgainAndTheRunGoesOn)
{
    const FirstAnswerRow& row = GetParam();
    const std::string content = testsupport::randomBytes(3000, 45);
    Route list;
    list.body = listText({fileLine("d", "a.bin", content)});
    Route file;
    file.body = content;
    // Made from the right body, so a row that stops after 8 bytes has sent a true beginning of it.
    Route failing = row.failing(row.list ? list.body : file.body);
    failing.then = {row.list ? list : file};
    const std::string target = row.list ? "/patch/list.txt" : "/patch/d\\a.bin";
    // Only one of the two paths gets the failing route; the other answers well from the start, so
    // the retry seen below belongs to the row's target.
    scripted.route("/patch/list.txt", row.list ? failing : list);
    scripted.route("/patch/d\\a.bin", row.list ? file : failing);
    scripted.start();
    // The time-out of 2 is far below the rows' stallSeconds of 30, so a stalled answer ends by the
    // client giving up and not by the body coming at last.
    configure(scripted.server(), "", {{"PARALLEL_DOWNLOADS", "1"}, {"NETWORK_TIMEOUT", "2"}});
    installClientScript();

    auto engine = client();
    engine->run();

    expectInstalled(*engine, "a.bin", content);
    // Whole lines are counted, so both requests must be without a Range: these routes send no ETag
    // that a resume could be guarded with.
    EXPECT_EQ(countOf(scripted.requests(), target), 2u);
    const auto log = listener.log();
    const auto retrying = std::find(log.begin(), log.end(), "status Retrying... (attempt 2 of 4)");
    ASSERT_NE(retrying, log.end());
    // Once the answer came, the status says again what the run does.
    EXPECT_NE(std::find(retrying, log.end(), row.list ? "status Checking for updates..." : "status Downloading..."),
              log.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstAnswerTest,
    ::testing::Values(
        FirstAnswerRow{"listDropped", true,
                       [](const std::string& body) {
                           Route r;
                           r.body = body;
                           // Eight bytes of the list are "# test l", so the cut falls inside its
                           // first line, before the head.
                           r.dropAfter = 8;
                           return r;
                       }},
        FirstAnswerRow{"listStalledHalfWay", true,
                       [](const std::string& body) {
                           Route r;
                           r.body = body;
                           // The stall comes inside the body, after the same 8 bytes. The row
                           // after this one sets stallSeconds alone and stalls before any of the
                           // answer.
                           r.bodyStallAfter = 8;
                           r.stallSeconds = 30;
                           return r;
                       }},
        FirstAnswerRow{"listStalledBeforeItsAnswer", true,
                       [](const std::string& body) {
                           Route r;
                           r.body = body;
                           r.stallSeconds = 30;
                           return r;
                       }},
        FirstAnswerRow{"listBusy", true,
                       [](const std::string&) {
                           Route r;
                           // No Retry-After here, so the pause before the second try is the
                           // client's own.
                           r.status = 503;
                           r.reason = "Service Unavailable";
                           return r;
                       }},
        FirstAnswerRow{"listTooManyRequestsRetryAfterOneSecond", true,
                       [](const std::string&) {
                           Route r;
                           r.status = 429;
                           r.reason = "Too Many Requests";
                           r.extraHeaders = "Retry-After: 1\r\n";
                           return r;
                       }},
        FirstAnswerRow{"listConnectionReset", true,
                       [](const std::string&) {
                           Route r;
                           r.reset = true;
                           return r;
                       }},
        FirstAnswerRow{"fileStalledBeforeItsAnswer", false,
                       [](const std::string& body) {
                           Route r;
                           r.body = body;
                           r.stallSeconds = 30;
                           return r;
                       }},
        FirstAnswerRow{"fileStalledAfterItsHead", false,
                       [](const std::string& body) {
                           Route r;
                           r.body = body;
                           // Zero is a real position: the head is sent and the stall comes before
                           // the first byte of the body.
                           r.bodyStallAfter = 0;
                           r.stallSeconds = 30;
                           return r;
                       }}),
    [](const ::testing::TestParamInfo<FirstAnswerRow>& info) { return std::string(info.param.name); });

// A list the server will not give ends the run at once, and one it keeps
// failing to give ends it after the last try: either way with the messages
// of a run that never retried.
TEST_F(ResilientDownloadTest, ListThatDoesNotComeEndsTheRunAsBefore)
{
    const struct {
        const char* label;
        int status;
        const char* reason;
        // How often the list is asked for: once for a refusal that will not pass, four times for
        // one that may. More than one also means that a retry status is expected.
        size_t requests;
    } cases[] = {
        {"not found", 404, "Not Found", 1},
        {"busy on every try", 503, "Service Unavailable", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedHttpServer server;
        // No other answers follow, so the same refusal meets every try.
        Route refused;
        refused.status = c.status;
        refused.reason = c.reason;
        server.route("/patch/list.txt", refused);
        server.start();
        configure(server.server(), "", {{"PARALLEL_DOWNLOADS", "1"}});
        boxes.reset();
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
        Patcher::releaseEngineForTesting();
        // Each case gets its own listener, so its count of retry lines starts at zero. Declared
        // before the engine that holds its address, it is also destroyed after it.
        RecordingListener used;

        auto engine = ClientPatcher::create(&config, &used);
        engine->addArgument("Patch.exe");
        engine->run();

        EXPECT_EQ(countOf(server.requests(), "/patch/list.txt"), c.requests);
        EXPECT_EQ(messages(), (std::vector<std::string>{"Could not open file list.txt: " + std::string(c.reason),
                                                        "Could not get patch list"}));
        EXPECT_EQ(messageDetails()[0], "Asked for http://" + server.server() + "/patch/list.txt");
        EXPECT_EQ(engine->outcome(), RunOutcome::noPatchList);
        // At most one even with four tries, because each later try names its own number in the
        // status.
        EXPECT_EQ(countOf(used.log(), "status Retrying... (attempt 2 of 4)"), c.requests > 1 ? 1u : 0u);
        EXPECT_EQ(leftFiles(), std::vector<std::string>{});
    }
    // Covers both cases: not even a list refused four times is reported.
    EXPECT_TRUE(reports().empty());
}

// ---- a 206 that is not the rest of the file

struct WrongRestRow {
    const char* name;
    // Here from is the first byte asked for, so the right answer would be file.substr(from).
    std::string (*rest)(const std::string& file, size_t from); // the 206 body
};

inline std::ostream& operator<<(std::ostream& os, const WrongRestRow& row)
{
    return os << row.name;
}

class WrongRestTest : public ResilientDownloadTest, public ::testing::WithParamInterface<WrongRestRow> {};

// The answer to the request for the rest starts where it was asked to, by its
// Content-Range, but its bytes are not the rest: the file is fetched whole,
// as after any resume that does not hold, and installed. What was kept ends
// off a block's boundary, so that a body longer than the rest passes the
// file's length within a block.
TEST_P(WrongRestTest, IsFetchedWholeInstead)
{
    const std::string remote = "d\\big.bin";
    // 262144 + 100 = 262244, which is 256 blocks of 1024 and 100 bytes more.
    const size_t from = big.size() / 2 + 100;
    const std::string partial = ResumeState::partialNameFor(remote);
    testsupport::writeFile(work / partial, big.substr(0, from));
    // The full size and the ETag are those the server goes on to send, so nothing but the body of
    // the answer can make the resume fail.
    testsupport::writeFile(work / ResumeState::stateNameOf(partial),
                           remote + "\n" + std::to_string(big.size()) + "\n" + etag + "\n");
    Route wrong;
    wrong.status = 206;
    wrong.reason = "Partial Content";
    wrong.body = GetParam().rest(big, from);
    // The last byte in a Content-Range is inclusive, hence the - 1: "bytes 262244-524287/524288".
    // The header is the same for all rows, whatever the body holds.
    wrong.extraHeaders = "ETag: " + etag + "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                         std::to_string(big.size() - 1) + "/" + std::to_string(big.size()) + "\r\n";
    Route whole;
    whole.body = big;
    whole.extraHeaders = "ETag: " + etag + "\r\n";
    // Ranges would be honoured, so the bare path expected as the second request shows that the
    // client itself gave up its partial.
    whole.ranges = true;
    wrong.then = {whole};
    serveOne("big.bin", big, wrong);

    auto engine = client();
    engine->run();

    // The kept bytes and those of the wrong answer are fetched again, yet the total must still end
    // at 524288.
    expectInstalled(*engine, "big.bin", big);
    EXPECT_EQ(fileRequests("big.bin"),
              (std::vector<std::string>{"/patch/" + remote + " bytes=" + std::to_string(from) + "-",
                                        "/patch/" + remote}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongRestTest,
    ::testing::Values(WrongRestRow{"theWholeFile",
                                   [](const std::string& file, size_t) { return file; }},
                      WrongRestRow{"theRestOfALongerFile",
                                   [](const std::string& file, size_t from) {
                                       // The rest is 524288 - 262244 = 262044 bytes, and this body
                                       // is 5000 longer. It begins with the right bytes and goes
                                       // wrong only past the file's end.
                                       return file.substr(from) + testsupport::randomBytes(5000, 47);
                                   }},
                      WrongRestRow{"otherBytesOfTheRestsLength",
                                   [](const std::string& file, size_t from) {
                                       // Exactly the 262044 bytes promised, so no length gives it
                                       // away and only a check of the content can.
                                       return testsupport::randomBytes(file.size() - from, 46);
                                   }}),
    [](const ::testing::TestParamInfo<WrongRestRow>& info) { return std::string(info.param.name); });

TEST_F(ResilientDownloadTest, CopyLabelledAsGzipEncodedArrivesByteForByte)
{
    // Random bytes hardly compress and the run of one letter nearly vanishes, so the copy is far
    // smaller than the 60000 bytes it unpacks to and the sizes cannot be confused.
    const std::string content = testsupport::randomBytes(30000, 44) + std::string(30000, 'z');
    const std::string gz = gzipped(content);
    Route list;
    // These two fields make the client ask for a.bin.gz; the plain a.bin has no route here.
    list.body = listText({fileLine("d", "a.bin", content,
                                   "CompressedSize=" + std::to_string(gz.size()) + " CompressedSuffix=.gz")});
    scripted.route("/patch/list.txt", list);
    Route copy;
    copy.body = gz;
    // The label invites an HTTP layer to unpack the body by itself. The client would then get
    // 60000 bytes where the list promises the size of the copy, so the bytes must arrive still
    // compressed.
    copy.extraHeaders = "Content-Encoding: gzip\r\nContent-Type: application/gzip\r\n";
    scripted.route("/patch/d\\a.bin.gz", copy);
    scripted.start();
    configure(scripted.server());
    installClientScript();

    auto engine = client();
    engine->run();

    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), content);
    // Progress counts what was transferred, the compressed size, not the size of the installed
    // file.
    EXPECT_EQ(listener.bytesDone, static_cast<int32_t>(gz.size()));
    EXPECT_TRUE(messages().empty());
}

// Several files side by side over nginx.
class OverlappedDownloadTest : public EngineFixture {
protected:
    // The default for missing is an index that i never reaches, so every file is published. Call
    // it once per test: names and contents[i] both count from 0, and a second call would publish
    // the first call's contents again.
    void publishFiles(size_t count, size_t missing = SIZE_MAX)
    {
        std::vector<std::string> lines;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = testsupport::numbered("f", static_cast<long long>(i)) + ".bin";
            // Each file is 1000 bytes longer than the one before, so a mix-up shows in the sizes
            // of the startFile lines as well as in the contents.
            contents.push_back(testsupport::randomBytes(20000 + i * 1000, static_cast<int>(50 + i)));
            if (i != missing)
                publish("d\\" + name, contents[i]);
            // The missing file is listed all the same and keeps its place in contents, so the
            // client asks for something the server does not have.
            lines.push_back(fileLine("d", name, contents[i]));
        }
        publishList(lines);
    }

    // The published files on a scripted server whose answers to the files
    // each wait until a second one is being answered (at most 5 s, below the
    // client's time-out): a client that asks in turn waits out every bound.
    void serveHeld(ScriptedHttpServer& held)
    {
        // Needs publishFiles first, for the list on disk and for contents. The list's route is not
        // held, because the list is fetched alone, before the client knows of any file.
        Route list;
        list.body = testsupport::readFile(server / "patch/list.txt");
        held.route("/patch/list.txt", list);
        for (size_t i = 0; i < contents.size(); ++i) {
            Route file;
            file.body = contents[i];
            file.overlapSeconds = 5;
            held.route("/patch/d\\" + testsupport::numbered("f", static_cast<long long>(i)) + ".bin", file);
        }
        held.start();
    }

    // The element at i is the content of file f followed by i, in the order of the list.
    std::vector<std::string> contents;
};

TEST_F(OverlappedDownloadTest, FilesArriveSideBySideAndAreTakenInListOrder)
{
    publishFiles(12);
    // Declared before the engine, so it is still there when the engine is destroyed.
    ScriptedHttpServer held;
    serveHeld(held);
    configure(held.server(), "", {{"PARALLEL_DOWNLOADS", "4"}});
    installClientScript();

    auto engine = client();
    engine->run();

    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    int64_t total = 0;
    std::vector<std::string> expected;
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(testsupport::readFile(work / ("d/f" + std::to_string(i) + ".bin")), contents[i]);
        total += static_cast<int64_t>(contents[i].size());
        // Expected in the order of the list, whichever transfer ends first.
        expected.push_back("startFile d\\f" + std::to_string(i) + ".bin " + std::to_string(contents[i].size()));
    }
    std::vector<std::string> started;
    for (const auto& line : listener.log())
        if (line.rfind("startFile ", 0) == 0)
            started.push_back(line);
    EXPECT_EQ(started, expected);
    // For the 12 files this is 12 * 20000 + 66 * 1000 = 306000 bytes.
    EXPECT_EQ(listener.bytesDone, total);
    EXPECT_EQ(listener.oddBlocks, 0);
    // Each file asked for once, two or more of them at the same time.
    std::vector<std::string> asked = held.requests();
    // The order in which parallel requests reach the server is not fixed, so both sides are
    // sorted. A file asked for twice would still show as an extra line.
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> targets{"/patch/list.txt"};
    for (size_t i = 0; i < contents.size(); ++i)
        targets.push_back("/patch/d\\" + testsupport::numbered("f", static_cast<long long>(i)) + ".bin");
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(asked, targets);
    // Two and not four, because a held answer waits only until a second one is in progress.
    EXPECT_GE(held.mostInFlight(), 2u) << "the files were asked for one after the other";
    EXPECT_TRUE(messages().empty());
}

TEST_F(OverlappedDownloadTest, FailureOfTheThirdFileKeepsTheFirstTwoAndLeavesNothingElse)
{
    // Index 2 is the third file: f2.bin is in the list but not on the server.
    publishFiles(10, 2);
    NginxServer nginx(server.path());
    configure(nginx.server(), "", {{"PARALLEL_DOWNLOADS", "4"}});
    installClientScript();

    auto engine = client();
    engine->run();

    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    EXPECT_EQ(testsupport::readFile(work / "d/f0.bin"), contents[0]);
    EXPECT_EQ(testsupport::readFile(work / "d/f1.bin"), contents[1]);
    // With four downloads at once, later files may have been on their way when the third failed;
    // none of them and no temporary file may stay.
    EXPECT_EQ(leftFiles(), (std::vector<std::string>{"d/f0.bin", "d/f1.bin"}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"Could not open file d\\f2.bin: Not Found", downloadMessage}));
    // Files are taken in list order, so the one after the failure must never be announced, even if
    // its bytes had come.
    for (const auto& line : listener.log())
        EXPECT_EQ(line.find("startFile d\\f3.bin"), std::string::npos);
    // Waits 300 ms for the next program, which must not be started after a failed run.
    EXPECT_EQ(startedWith(std::chrono::milliseconds(300)), "");
}

TEST_F(OverlappedDownloadTest, OneConnectionKeepsTheSequentialOrderOfRequests)
{
    publishFiles(6);
    NginxServer nginx(server.path());
    configure(nginx.server(), "", {{"PARALLEL_DOWNLOADS", "1"}});
    installClientScript();

    auto engine = client();
    engine->run();

    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    std::vector<std::string> requests;
    std::set<std::string> connections;
    for (const auto& line : nginx.accessLog()) {
        // The first word of a log line stands for the connection, and the rest is the request with
        // its two logged headers. The set keeps one entry per connection.
        connections.insert(line.substr(0, line.find(' ')));
        requests.push_back(line.substr(line.find(' ') + 1));
    }
    std::vector<std::string> expected = {"\"GET /patch/list.txt HTTP/1.1\" \"no-cache\" \"no-cache\""};
    // nginx writes a backslash in its log as \x5C. The doubled backslash here makes those four
    // characters literally; it is not a hex escape of the compiler.
    for (size_t i = 0; i < 6; ++i)
        expected.push_back("\"GET /patch/d\\x5Cf" + std::to_string(i) + ".bin HTTP/1.1\" \"no-cache\" \"no-cache\"");
    // Compared unsorted, unlike in the parallel test: with one connection the order itself is what
    // is checked.
    EXPECT_EQ(requests, expected);
    // The list and all six files, seven requests, share one connection that is kept open between
    // them.
    EXPECT_EQ(connections.size(), 1u);
}
