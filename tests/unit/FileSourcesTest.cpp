// The engine's file sources, tried in order with sources of the test's own:
// which source is asked, how one that gives way hands the file to the next
// (its reason on the next download's status line), and what the run's total
// and the downloads ahead count for a file.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patchcore/ConnectionMode.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/RemoteSite.h"
#include "patchcore/src/sources/FileFetcher.h"
#include "patchcore/src/sources/FileSources.h"
#include "patchcore/src/transfer/RetryPolicy.h"

namespace {

using Kind = FileSource::Outcome::Kind;

// Nothing is fetched over it: the test's sources fetch nothing.
class NoSite : public RemoteSite {
public:
    // The overrides answer without a connection: nothing is opened or fetched, and changing the
    // directory succeeds.
    NoSite() : RemoteSite(ConnectionMode::firstMode(), 10) {}
    void close() override {}
    std::unique_ptr<platform::RemoteFile> openFile(const std::string&) override { return nullptr; }
    bool fetchFile(const std::string&, const std::string&, int64_t) override { return false; }
    bool setDirectory(const std::string&) override { return true; }
};

// Keeps the status lines in order, so a test can look at the last one, which belongs to the source
// asked last.
class StatusListener : public ProgressListener {
public:
    void setStatus(std::string text) override { statuses.push_back(std::move(text)); }
    std::vector<std::string> statuses;
};

// A source that does what its row says, and notes in asked that it was
// asked, with the status line its fetch began with.
struct Row {
    std::string name;
    // When false, the source must be passed over without being asked.
    bool offered = true;
    std::optional<int32_t> planned; // its transfer, known before the fetch
    Kind ends = Kind::installed;
    std::string why;              // when it gives way
    int64_t fetched = 0;          // when it gives way
    std::optional<int64_t> tells; // what it tells onPlan once it has begun
};

// Offered, and installs the file.
Row installs(std::string name, std::optional<int32_t> planned = std::nullopt,
             std::optional<int64_t> tells = {})
{
    // The common base of the other row makers: what they do not change stays offered and ends as
    // installed.
    Row row;
    row.name = std::move(name);
    row.planned = planned;
    row.tells = tells;
    return row;
}
Row passedOver(std::string name, std::optional<int32_t> planned = std::nullopt)
{
    // The plan is kept even though the source is not offered, so a test can show that such a plan
    // is not picked up.
    Row row = installs(std::move(name), planned);
    row.offered = false;
    return row;
}
Row fails(std::string name, std::optional<int32_t> planned)
{
    Row row = installs(std::move(name), planned);
    // A failure is not the same as giving way: it ends the file, and the sources after it get no
    // turn.
    row.ends = Kind::failed;
    return row;
}
Row givesWay(std::string name, std::optional<int32_t> planned, std::string why, int64_t fetched,
             std::optional<int64_t> tells = {})
{
    // fetched is what had already come over the network when the source gave up. tells, when set,
    // is reported before it gives way, as with a source that learns its size only from an index.
    Row row = installs(std::move(name), planned, tells);
    row.ends = Kind::giveWay;
    row.why = std::move(why);
    row.fetched = fetched;
    return row;
}

// Plays one Row as a source. Its fetch runs in a fixed order: status line, note in asked, plan if
// there is one, outcome. The asked vector is held by reference, so it has to outlive the source.
class ScriptedSource : public FileSource {
public:
    // In row(std::move(row)) the inner name is the parameter and the outer one the member.
    ScriptedSource(Row row, std::vector<std::string>& asked) : row(std::move(row)), asked(asked) {}
    const char* way() const override { return row.name.c_str(); }
    bool offers(const FileEntry&) const override { return row.offered; }
    std::optional<Transfer> plannedTransfer(const FileEntry&) const override
    {
        if (!row.planned)
            return std::nullopt;
        // The row's name serves as the remote name, which lets a test tell from a transfer whose
        // plan was chosen.
        return Transfer{row.name, *row.planned};
    }
    Outcome fetchAndInstall(FileFetcher& fetch, const FileEntry& entry, const PlanListener& onPlan) override
    {
        int32_t size = 0;
        fetch.begin(entry, size); // tells the listener the download's status
        asked.push_back(row.name);
        // Told after the start and before the outcome, so a source that gives way may already have
        // changed the total.
        if (row.tells)
            onPlan(*row.tells);
        if (row.ends == Kind::giveWay)
            return Outcome::giveWay(row.why, row.fetched);
        return row.ends == Kind::installed ? Outcome::installed() : Outcome::failed();
    }

private:
    Row row;
    std::vector<std::string>& asked;
};

class FileSourcesTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not in the order of this list, so fetch
    // has to stay declared below the site, listener, cancelled and policy it is given.
    FileSourcesTest() : fetch(site, listener, cancelled, policy)
    {
        entry.setAttribute("Path", "data");
        entry.setAttribute("Name", "f.bin");
        entry.setAttribute("Size", "1000");
    }

    // Turns rows into sources in the given order. Each call makes a fresh FileSources with an
    // empty tally, while all the sources write into the fixture's one asked list.
    FileSources sourcesOf(const std::vector<Row>& rows)
    {
        std::vector<std::unique_ptr<FileSource>> ordered;
        for (const Row& row : rows)
            ordered.push_back(std::make_unique<ScriptedSource>(row, asked));
        return FileSources(std::move(ordered));
    }
    bool bringUpToDate(const std::vector<Row>& rows)
    {
        // The FileSources lives for this call alone. What outlasts it is asked, the listener's
        // statuses and the signed changes to the total, which add up until a test clears them.
        return sourcesOf(rows).bringUpToDate(fetch, entry,
                                             [&](int64_t change) { changes.push_back(change); });
    }

    NoSite site;
    StatusListener listener;
    std::atomic<bool> cancelled{false};
    RetryPolicy policy;
    FileFetcher fetch;
    FileEntry entry;
    std::vector<std::string> asked;
    std::vector<int64_t> changes;
};

} // namespace

TEST_F(FileSourcesTest, TheFirstOfferedSourceIsAskedAndTheOthersOnlyAfterItGivesWay)
{
    EXPECT_TRUE(bringUpToDate({passedOver("passed over"), installs("first"), installs("after it")}));
    EXPECT_EQ(asked, (std::vector<std::string>{"first"}));

    asked.clear();
    // Returns false with "after it" untouched: an offered source stands ready, but a failure does
    // not hand the file on.
    EXPECT_FALSE(bringUpToDate({fails("fails", 1000), installs("after it")}));
    EXPECT_EQ(asked, (std::vector<std::string>{"fails"})) << "a failure ends the file";

    asked.clear();
    EXPECT_TRUE(bringUpToDate({givesWay("gives way", std::nullopt, "its index is gone", 0),
                               passedOver("passed over"), installs("next")}));
    EXPECT_EQ(asked, (std::vector<std::string>{"gives way", "next"}));
    // The line belongs to the source named next, yet it carries the reason of the one that gave
    // way before it. The source in between was passed over and leaves neither a status nor a
    // reason of its own.
    EXPECT_EQ(listener.statuses.back(),
              "Downloading data\\f.bin whole: its changed parts could not be used (its index is gone)...");
}

TEST_F(FileSourcesTest, TheTotalCountsWhatTheSourceAtWorkWillFetch)
{
    struct Case {
        const char* what;
        std::vector<Row> rows;
        // The plan of the first offered source that has one up front, even when an offered source
        // without a plan stands before it and is asked first.
        int32_t counted;              // before the file's turn
        std::vector<int64_t> changes; // during it
    };
    // Counted bytes plus changes give the final total. For the third row that is 1000 - 700 + 820
    // = 1120: the 120 bytes that chunks fetched and the 1000 of whole. In the last row 200 + 280 =
    // 480, which is 80 from delta and 400 from copy, the next source and not the last. A source
    // that gives way before telling a plan leaves the total alone, even with 50 bytes fetched.
    const Case cases[] = {
        {"the first source with a plan up front is counted, and nothing changes",
         {installs("later plan"), installs("copy", 400), installs("whole", 1000)},
         400,
         {}},
        {"a plan told once begun takes the counted bytes' place",
         {installs("chunks", std::nullopt, 300), installs("whole", 1000)},
         1000,
         {300 - 1000}},
        {"after it gives way, what it fetched stays and the next source's plan comes back",
         {givesWay("chunks", std::nullopt, "a part is damaged", 120, 300), installs("whole", 1000)},
         1000,
         {300 - 1000, 120 - 300 + 1000}},
        {"one that gives way before it told a plan changes nothing",
         {givesWay("chunks", std::nullopt, "its index is gone", 50), installs("whole", 1000)},
         1000,
         {}},
        {"one with a plan up front that gives way hands its count to the next",
         {givesWay("delta", 200, "it does not apply", 80), installs("copy", 400), installs("whole", 1000)},
         200,
         {80 - 200 + 400}},
    };
    for (const Case& c : cases) {
        // The fixture collects over all rows, so without this a row would also see the changes of
        // those before it.
        changes.clear();
        EXPECT_EQ(sourcesOf(c.rows).countedBytes(entry), c.counted) << c.what;
        EXPECT_TRUE(bringUpToDate(c.rows)) << c.what;
        EXPECT_EQ(changes, c.changes) << c.what;
    }
}

TEST_F(FileSourcesTest, OnlyAPlanKnownUpFrontForAFileThatMayBeFetchedIsDownloadedAhead)
{
    // Three plans are on offer: 10 from a source that is passed over, 400 and 1000. The 400 must
    // be chosen, by being the first that is offered.
    const std::vector<Row> copyFirst = {passedOver("passed over", 10), installs("copy", 400),
                                        installs("whole", 1000)};
    std::optional<FileSource::Transfer> planned = sourcesOf(copyFirst).plannedTransfer(entry);
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->remoteName, "copy");
    EXPECT_EQ(planned->size, 400);

    // The first offered source fetches on its turn, on connections of its own.
    EXPECT_EQ(sourcesOf({installs("chunks"), installs("whole", 1000)}).plannedTransfer(entry), std::nullopt);

    FileEntry outside = entry;
    // A path leading out of the folder stops the download ahead, though the entry still counts in
    // the total.
    outside.setAttribute("Path", "..");
    EXPECT_EQ(sourcesOf(copyFirst).plannedTransfer(outside), std::nullopt);
    EXPECT_EQ(sourcesOf(copyFirst).countedBytes(outside), 400) << "counted all the same, as the list says";
}

TEST_F(FileSourcesTest, AFileForWhichASourceGaveWayIsCountedOnceWithTheFirstSourceAndItsReason)
{
    // One object is kept for both calls below because the tally lives in it; sourcesOf() for each
    // call would start with an empty one.
    FileSources sources = sourcesOf({givesWay("chunks", std::nullopt, "its index is gone", 0),
                                     givesWay("gzip copy", 500, "it does not inflate", 0), installs("whole")});
    const auto noChange = [](int64_t) {};
    // Two sources give way before whole installs the file, and the second call repeats that. These
    // four occasions must leave one entry, with the way and reason of the very first.
    EXPECT_TRUE(sources.bringUpToDate(fetch, entry, noChange));
    // A fresh list's walk meets the same file again.
    EXPECT_TRUE(sources.bringUpToDate(fetch, entry, noChange));
    ASSERT_EQ(sources.fallbacks().fallbacks().size(), 1u);
    const FallbackTally::Fallback& noted = sources.fallbacks().fallbacks()[0];
    EXPECT_EQ(noted.file, "data\\f.bin");
    EXPECT_EQ(noted.way, "chunks");
    EXPECT_EQ(noted.why, "its index is gone");

    FileSources direct = sourcesOf({passedOver("chunks"), installs("whole")});
    EXPECT_TRUE(direct.bringUpToDate(fetch, entry, noChange));
    EXPECT_TRUE(direct.fallbacks().fallbacks().empty()) << "a source passed over is no fallback";
}
