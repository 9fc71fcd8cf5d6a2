// What the run's end says of the files that came whole for want of their
// changed parts: the console's closing line and the vendor's report, with the
// count of them all and the first few named with their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patchcore/ErrorReport.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/src/sources/FallbackTally.h"

namespace {

// Keeps each summary it is given, so a test can check how often the listener was told as well as
// the words.
class SummaryListener : public ProgressListener {
public:
    void showSummary(std::string text) override { summaries.push_back(std::move(text)); }
    std::vector<std::string> summaries;
};

// Notes files f1.dat up to the given number, each with a reason carrying its own number, so a
// mixed-up pair would show in the text. With 0 the loop does not run and the tally stays empty.
FallbackTally tallyOf(int files)
{
    FallbackTally tally;
    for (int i = 1; i <= files; ++i)
        tally.note("data\\f" + std::to_string(i) + ".dat", "chunks", "reason " + std::to_string(i));
    return tally;
}

} // namespace

TEST(FallbackTallyTest, TheLineAndTheReportCountEveryFileAndNameTheFirstFew)
{
    struct Case {
        int files;
        const char* summary;
        const char* report;
    };
    // The rows cover the turns in the wording: nothing gives empty texts, one file takes the
    // singular, and from two on the plural is used. Three files are named at most, so 5 files give
    // three names and "and 2 more" (5 - 3). The report adds the way (chunks) before the reason;
    // the summary leaves it out.
    const Case cases[] = {
        {0, "", ""},
        {1, "1 file was fetched whole because its changed parts could not be used (data\\f1.dat: reason 1)",
         "1 file fetched whole in place of its changed parts: data\\f1.dat (chunks: reason 1)"},
        {2,
         "2 files were fetched whole because their changed parts could not be used (data\\f1.dat: reason 1; "
         "data\\f2.dat: reason 2)",
         "2 files fetched whole in place of their changed parts: data\\f1.dat (chunks: reason 1); "
         "data\\f2.dat (chunks: reason 2)"},
        {5,
         "5 files were fetched whole because their changed parts could not be used (data\\f1.dat: reason 1; "
         "data\\f2.dat: reason 2; data\\f3.dat: reason 3; and 2 more)",
         "5 files fetched whole in place of their changed parts: data\\f1.dat (chunks: reason 1); "
         "data\\f2.dat (chunks: reason 2); data\\f3.dat (chunks: reason 3); and 2 more"},
    };
    for (const Case& c : cases) {
        const FallbackTally tally = tallyOf(c.files);
        EXPECT_EQ(tally.summary(), c.summary) << c.files;
        EXPECT_EQ(tally.reportText(), c.report) << c.files;
    }
}

TEST(FallbackTallyTest, AFileIsCountedOnceWithTheFirstReason)
{
    FallbackTally tally;
    tally.note("data\\a.dat", "chunks", "first");
    // The file is known by its name alone: a different way and reason do not make this a second
    // entry, so three notes leave two fallbacks.
    tally.note("data\\a.dat", "gzip copy", "second");
    tally.note("data\\b.dat", "chunks", "other");
    ASSERT_EQ(tally.fallbacks().size(), 2u);
    EXPECT_EQ(tally.fallbacks()[0].why, "first");
    EXPECT_EQ(tally.fallbacks()[1].file, "data\\b.dat");
}

TEST(FallbackTallyTest, TheEndOfTheRunTellsTheListenerOnceAndOnlyWhenSomethingFellBack)
{
    reportAddress.clear(); // reaches nobody, as in Patch
    SummaryListener listener;
    // An empty tally must not reach the listener at all, not even with an empty text.
    FallbackTally nothing;
    nothing.tellAtEnd(listener, "Patcher");
    EXPECT_TRUE(listener.summaries.empty());

    FallbackTally tally = tallyOf(1);
    tally.tellAtEnd(listener, "Patcher");
    ASSERT_EQ(listener.summaries.size(), 1u);
    EXPECT_EQ(
        listener.summaries[0],
        "1 file was fetched whole because its changed parts could not be used (data\\f1.dat: reason 1)");
    EXPECT_TRUE(tally.fallbacks().empty()) << "the next run counts afresh";
    // The first call emptied the tally, so this one has nothing to tell and the listener still
    // holds one summary.
    tally.tellAtEnd(listener, "Patcher");
    EXPECT_EQ(listener.summaries.size(), 1u);
}
