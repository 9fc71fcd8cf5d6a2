// The switch in which a release goes live (every rename onto a live name, the
// list's last) may be killed or fail at any of its steps: the folder then
// serves the old release or the new one whole, or the next run of mkpatchlist
// of any kind (a publish, --prune, --verify) completes the interrupted publish
// before anything else and says so. The kills and failures are put into the
// real program by strace at each step in turn: every rename, every flush of a
// file or folder, every folder made or name removed, from the last flush
// before the first rename to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/PublisherFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"

namespace fs = std::filesystem;
using testsupport::listTree;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string strace = "/usr/bin/strace";
// The leak check of a sanitizer build cannot work under ptrace and ends the
// program with an error of its own: off for the traced publisher, nothing else.
const std::string untracedLeaks = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
const std::string completing = "Completing the publish of client.lst that was interrupted";
// The system calls whose each call is a step; std::filesystem and the
// platform layer rename with rename(2).
const char* const steps = "rename,renameat,renameat2,fsync,fdatasync,mkdir,unlink,unlinkat,rmdir";

// One system call of the publisher's main thread: the when-th call of name.
struct Step {
    std::string name;
    int when;
};

std::string describe(const Step& step)
{
    return step.name + " #" + std::to_string(step.when);
}

// Text of a few letters in random order: gzip halves it.
std::string letters(size_t n, unsigned seed)
{
    std::string text = testsupport::randomBytes(n, seed);
    for (char& c : text)
        c = static_cast<char>('a' + (static_cast<unsigned char>(c) & 15));
    return text;
}

// A release of a few files in folders, one of them large enough to be
// chunked, one with a tab and a "%" in its name; the second edition changes
// each of them. Every file is worth a copy, so that no worker removes one not
// worth offering: the main thread's first removal is then the first of all.
void writeRelease(const std::string& folder, int edition)
{
    std::string e = std::to_string(edition);
    writeFile(folder + "/a.txt", letters(4000, edition));
    // Made of repeats, so that it is a few chunks; the edition changes one stretch.
    std::string block = letters(300 * 1000, 7);
    std::string big = (block + block + block + block).substr(0, 1100 * 1000);
    std::fill(big.begin() + 500 * 1000, big.begin() + 500 * 1000 + 10, static_cast<char>('0' + edition));
    writeFile(folder + "/data/big.dat", big);
    writeFile(folder + "/data/text.txt", letters(20000, 10 + edition));
    writeFile(folder + "/data/sub/odd\tname%41.txt", letters(3000, 20 + edition));
}

class PublisherSwitchTest : public testsupport::PublisherFixture {
protected:
    PublisherSwitchTest() { runLimit = std::chrono::seconds(60); }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(strace)) << "strace is missing (scripts/setup installs it)";
        writeRelease(work / "old", 1);
        writeRelease(work / "new", 2);
        // What the folder serves when either release is whole in it.
        publishInto(work / "old", work / "old-served");
        publishInto(work / "old", work / "new-served");
        publishInto(work / "new", work / "new-served", {"--prune"});
    }

    // mkpatchlist under strace, with the injection given.
    toolrunner::Result runInjecting(const std::string& injection, std::vector<std::string> args)
    {
        args.insert(args.begin(),
                    {strace, "-f", "-qq", "-E", untracedLeaks, "-o", "/dev/null", "-e", "inject=" + injection, tool});
        return toolrunner::run(args, logs.path(), {}, {}, std::chrono::seconds(60));
    }
    void publishInto(const std::string& release, const std::string& server,
                     std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--gzip", "--chunks"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {release, server, "client.lst"});
        auto result = mkpatchlist(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    std::vector<std::string> publishNew(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--gzip", "--chunks"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {work / "new", server(), "client.lst"});
        return args;
    }
    // The old release published anew, as the folder the new one replaces.
    void freshServer()
    {
        fs::remove_all(server());
        publishInto(work / "old", server());
    }

    // Every step of the new release's publish over the old one, in order, from
    // the main thread's trace. Another thread's calls of the same name must be
    // fewer, so that a when-th call is the main thread's.
    std::vector<Step> stepsOfThePublish()
    {
        freshServer();
        std::string trace = work / "trace";
        std::vector<std::string> args = {
            strace, "-f", "-qq", "-E", untracedLeaks, "-o", trace, "-e", std::string("trace=") + steps, tool};
        for (const std::string& arg : publishNew())
            args.push_back(arg);
        auto traced = toolrunner::run(args, logs.path(), {}, {}, std::chrono::seconds(60));
        EXPECT_EQ(traced.status, 0) << traced.err;
        std::istringstream lines(readFile(trace));
        std::string line, mainThread;
        std::vector<Step> all;
        std::map<std::string, std::map<std::string, int>> counts; // per thread, per call
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string thread, call;
            fields >> thread >> call;
            if (mainThread.empty())
                mainThread = thread;
            if (call.rfind("<...", 0) == 0 || call.find('(') == std::string::npos)
                continue; // the end of a call already counted
            std::string name = call.substr(0, call.find('('));
            int when = ++counts[thread][name];
            if (thread == mainThread)
                all.push_back({name, when});
        }
        auto firstRename =
            std::find_if(all.begin(), all.end(), [](const Step& s) { return s.name == "rename"; });
        EXPECT_NE(firstRename, all.end()) << "the publish renamed nothing";
        auto start = firstRename;
        while (start != all.begin() && start->name != "fsync" && start->name != "fdatasync")
            --start;
        std::vector<Step> switchSteps(start, all.end());
        for (const Step& step : switchSteps)
            for (const auto& [thread, calls] : counts)
                if (thread != mainThread && calls.count(step.name)) {
                    EXPECT_LT(calls.at(step.name), step.when)
                        << "another thread makes as many calls: " << describe(step) << " would kill it first";
                }
        return switchSteps;
    }

    // Whether every file the folder `served` holds (its list included) is in
    // the server folder with the same bytes: what a client fetches then agrees
    // with the list it fetched.
    bool holdsWhole(const std::string& served)
    {
        for (const std::string& name : listTree(served)) {
            if (name.rfind(".mkpatchlist", 0) == 0)
                continue;
            std::error_code ec;
            if (!fs::is_regular_file(server() + "/" + name, ec) ||
                readFile(server() + "/" + name) != readFile(served + "/" + name))
                return false;
        }
        return true;
    }
    std::string whatIsServed()
    {
        if (holdsWhole(work / "new-served"))
            return "new";
        if (holdsWhole(work / "old-served"))
            return "old";
        return "a mix";
    }
    bool stagingLeft()
    {
        for (const auto& entry : fs::directory_iterator(server()))
            if (entry.path().filename().string().rfind(".mkpatchlist-stage-", 0) == 0)
                return true;
        return false;
    }
};

// The run after the killed one, on the same folder.
struct NextRun {
    const char* label;
    std::vector<std::string> options; // before the folders; --verify takes no release
};

const NextRun nextRuns[] = {
    {"Publish", {}},
    {"Prune", {"--prune"}},
    {"Verify", {"--verify"}},
};

class PublisherKilledSwitchTest : public PublisherSwitchTest, public ::testing::WithParamInterface<NextRun> {
protected:
    bool publishes() const { return GetParam().options != std::vector<std::string>{"--verify"}; }
    toolrunner::Result nextRun()
    {
        return mkpatchlist(publishes() ? publishNew(GetParam().options)
                               : std::vector<std::string>{"--verify", server(), "client.lst"});
    }
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_P(PublisherKilledSwitchTest, AKillAtAnyStepLeavesAWholeReleaseOrOneTheNextRunCompletes)
{
    const std::vector<Step> switchSteps = stepsOfThePublish();
    ASSERT_GT(std::count_if(switchSteps.begin(), switchSteps.end(),
                            [](const Step& s) { return s.name == "rename"; }),
              10);
    int completed = 0;
    for (const Step& step : switchSteps) {
        SCOPED_TRACE("killed at " + describe(step));
        freshServer();
        auto killed =
            runInjecting(step.name + ":signal=SIGKILL:when=" + std::to_string(step.when), publishNew());
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        const std::string left = whatIsServed();

        auto next = nextRun();
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        bool completes = next.out.find(completing) != std::string::npos;
        completed += completes;
        if (!completes) {
            EXPECT_NE(left, "a mix") << "the next run did not complete the interrupted publish:\n"
                                     << next.out;
        }
        EXPECT_LE(occurrences(next.out, "Completing"), 1u) << next.out;
        // Whole now, and the completion is not done twice.
        EXPECT_EQ(whatIsServed(), publishes() || completes ? "new" : left) << next.out;
        auto verify = mkpatchlist({"--verify", server(), "client.lst"});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_EQ(verify.out.find(completing), std::string::npos) << verify.out;
        if (completes || publishes()) {
            EXPECT_FALSE(stagingLeft());
        }
    }
    EXPECT_GT(completed, 0);
}

INSTANTIATE_TEST_SUITE_P(NextRuns, PublisherKilledSwitchTest, ::testing::ValuesIn(nextRuns),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace

namespace {

// A failure (not a kill) of one step of the switch, found in the steps.
struct SwitchFailure {
    const char* label;
    Step (*pick)(const std::vector<Step>& steps);
    const char* message;
    bool goesLive; // whether the switch had begun: the next run completes it
};

std::vector<Step> only(const std::vector<Step>& steps, const std::string& name)
{
    std::vector<Step> picked;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(picked),
                 [&](const Step& s) { return s.name == name; });
    return picked;
}

const SwitchFailure switchFailures[] = {
    {"WritingTheJournal", [](const std::vector<Step>& s) { return only(s, "rename").front(); },
     "the server folder still serves the old release", false},
    {"RenamingAFile",
     [](const std::vector<Step>& s) {
         auto r = only(s, "rename");
         return r[r.size() / 2];
     },
     "run mkpatchlist again on this server folder", true},
    {"FlushingAFolder",
     [](const std::vector<Step>& s) { return only(s, "fsync")[only(s, "fsync").size() - 3]; },
     "run mkpatchlist again on this server folder", true},
    {"RenamingTheList", [](const std::vector<Step>& s) { return only(s, "rename").back(); },
     "run mkpatchlist again on this server folder", true},
};

class PublisherSwitchFailureTest : public PublisherSwitchTest,
                                   public ::testing::WithParamInterface<SwitchFailure> {};

TEST_P(PublisherSwitchFailureTest, AFailedSwitchIsCompletedByTheNextRun)
{
    const Step step = GetParam().pick(stepsOfThePublish());
    SCOPED_TRACE("failing " + describe(step));
    freshServer();
    auto failed = runInjecting(step.name + ":error=EIO:when=" + std::to_string(step.when), publishNew());
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_NE(failed.err.find(GetParam().message), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(std::make_error_code(std::errc::io_error).message()), std::string::npos)
        << failed.err;
    if (!GetParam().goesLive) {
        EXPECT_EQ(whatIsServed(), "old");
        auto next = mkpatchlist({"--verify", server(), "client.lst"});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.out.find(completing), std::string::npos) << next.out;
        return;
    }
    // A completion that fails too keeps the journal and says so.
    auto again = runInjecting("rename:error=EACCES:when=1", {"--verify", server(), "client.lst"});
    EXPECT_EQ(again.status, 1) << again.out << again.err;
    EXPECT_NE(again.out.find(completing), std::string::npos) << again.out;
    EXPECT_NE(again.err.find("is still not complete, and nothing else was done: run mkpatchlist again"),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("nothing was checked"), std::string::npos) << again.err;

    auto next = mkpatchlist({"--verify", server(), "client.lst"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.out.find(completing), std::string::npos) << next.out;
    EXPECT_EQ(whatIsServed(), "new");
    EXPECT_FALSE(stagingLeft());
}

INSTANTIATE_TEST_SUITE_P(Steps, PublisherSwitchFailureTest, ::testing::ValuesIn(switchFailures),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PublisherSwitchTest, ACompletionKilledInTurnGoesOnWhereTheLastStopped)
{
    const std::vector<Step> renames = only(stepsOfThePublish(), "rename");
    freshServer();
    // Killed halfway through the renames, some files of the new release in place.
    auto killed =
        runInjecting("rename:signal=SIGKILL:when=" + std::to_string(renames.size() / 2), publishNew());
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    ASSERT_EQ(whatIsServed(), "a mix");
    // Each completion is killed at its second rename: it puts one more name in place.
    int killedCompletions = 0;
    toolrunner::Result last;
    for (size_t attempt = 0; attempt <= renames.size(); ++attempt) {
        last = runInjecting("rename:signal=SIGKILL:when=2", {"--verify", server(), "client.lst"});
        EXPECT_NE(last.out.find(completing), std::string::npos) << last.out;
        if (last.status != 128 + SIGKILL)
            break;
        ++killedCompletions;
    }
    EXPECT_EQ(last.status, 0) << last.out << last.err;
    EXPECT_NE(last.out.find("is in place"), std::string::npos) << last.out;
    EXPECT_GT(killedCompletions, 5);
    EXPECT_EQ(whatIsServed(), "new");
    EXPECT_FALSE(stagingLeft());
}

} // namespace

namespace {

TEST_F(PublisherSwitchTest, APublishThatIsRefusedCompletesTheInterruptedOneFirst)
{
    const std::vector<Step> renames = only(stepsOfThePublish(), "rename");
    freshServer();
    auto killed =
        runInjecting("rename:signal=SIGKILL:when=" + std::to_string(renames.size() / 2), publishNew());
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    auto refused = mkpatchlist({work / "no-such-release", server(), "client.lst"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(completing), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("does not exist"), std::string::npos) << refused.err;
    EXPECT_EQ(whatIsServed(), "new");
    EXPECT_FALSE(stagingLeft());
}

} // namespace
