// What the engine reads from the configuration once, and which optional
// values it cannot use as written.
#include "patchcore/EngineSettings.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes text as patch.cfg in dir and loads it from there, so calls that share a dir reuse one
// file name. The load is checked with EXPECT because gtest's ASSERT macros need a function
// returning void. After a failed load the caller therefore goes on with whatever the config holds,
// and the failure message shows the text that was refused.
PatchConfig loaded(const testsupport::TempDir& dir, const std::string& text)
{
    testsupport::writeFile(dir / "patch.cfg", text);
    PatchConfig config;
    EXPECT_TRUE(config.load(dir / "patch.cfg")) << text;
    return config;
}

// Flattens the noted problems to their texts, in the order they were noted, so that one comparison
// checks number, order and wording together and a failure prints something readable.
std::vector<std::string> problemTexts(const EngineSettings& settings)
{
    std::vector<std::string> texts;
    for (const EngineSettings::Problem& problem : settings.problems)
        texts.push_back(problem.text());
    return texts;
}

} // namespace

TEST(EngineSettingsTest, ReadsTheProgramsKeysAndLeavesMissingOnesEmpty)
{
    testsupport::TempDir dir;
    const PatchConfig config = loaded(dir, "LATEST_CLIENT=client.lst\n"
                                           "LATEST_PATCHER=patcher.lst\n"
                                           "CLIENT_EXE=client.sh\n"
                                           "PATCHER_EXE=Patch\n"
                                           "HTTP_SERVER=https://patch.example.invalid:8443\n"
                                           "HTTP_DIR=patch\n"
                                           "FTP_SERVER=ftp.example.invalid\n"
                                           "NETWORK_TIMEOUT=12\n"
                                           "PARALLEL_DOWNLOADS=2\n"
                                           "CA_FILE=certs/ca.pem\n"
                                           "PATCHLIST_KEYS=key1 key2\n");
    // The two names passed to from() choose which keys give the list and the program. The
    // remaining keys are the same for either choice, so one file can serve both programs.
    const EngineSettings client = EngineSettings::from(config, "LATEST_CLIENT", "CLIENT_EXE");
    EXPECT_EQ(client.listName, "client.lst");
    EXPECT_EQ(client.programToStart, "client.sh");
    EXPECT_EQ(client.httpServer, "https://patch.example.invalid:8443");
    EXPECT_EQ(client.httpDir, "patch");
    EXPECT_EQ(client.ftpServer, "ftp.example.invalid");
    EXPECT_EQ(client.ftpDir, "") << "a missing key reads as empty";
    EXPECT_EQ(client.networkTimeout, 12);
    EXPECT_EQ(client.parallelDownloads, 2);
    EXPECT_EQ(client.caFile, "certs/ca.pem");
    EXPECT_EQ(client.patchlistKeys, "key1 key2");
    EXPECT_TRUE(client.problems.empty());

    // The same config read under the other pair of names: listName now comes from LATEST_PATCHER
    // and programToStart from PATCHER_EXE, with no trace of the client's values.
    const EngineSettings quillet = EngineSettings::from(config, "LATEST_PATCHER", "PATCHER_EXE");
    EXPECT_EQ(quillet.listName, "patcher.lst");
    EXPECT_EQ(quillet.programToStart, "Patch");

    // A PatchConfig that has loaded no file has no keys. Texts come out empty and the two numbers
    // take their defaults, so a caller can use the settings without first asking whether a key was
    // there.
    const EngineSettings none = EngineSettings::from(PatchConfig(), "LATEST_CLIENT", "CLIENT_EXE");
    EXPECT_EQ(none.listName, "");
    EXPECT_EQ(none.httpServer, "");
    EXPECT_EQ(none.programToStart, "");
    EXPECT_EQ(none.caFile, "");
    EXPECT_EQ(none.patchlistKeys, "");
    EXPECT_EQ(none.networkTimeout, platform::defaultNetworkTimeoutSeconds);
    EXPECT_EQ(none.parallelDownloads, EngineSettings::defaultParallelDownloads);
    EXPECT_TRUE(none.problems.empty()) << "a missing optional key is no problem";
}

// The optional numbers: what each text gives, and what is noted about it.
// Empty and 0 are the keys' own words for the default, so they are no
// problem; a count above 16, of any length, is 16.
TEST(EngineSettingsTest, OptionalNumbersFallBackAndNameWhatTheyCouldNotUse)
{
    // The two keys treat a number over the limit differently: a timeout of 86401 falls back to the
    // default 30, while a count of 17 is cut to 16. Leading zeros do not matter (0045 is 45), and
    // length alone decides nothing: 100 is too many but 004 is 4. Signs, blanks and trailing
    // letters make the whole text unusable, so 12x is not read as 12. The twenty nines exceed 64
    // bits and must still count as too large, not as something that is no number.
    const struct {
        const char* key;
        std::string value; // as the file writes it; quoted, so that blanks stay
        int expected;
        const char* problem; // the problem's text; empty when none
    } cases[] = {
        {"NETWORK_TIMEOUT", "5", 5, ""},
        {"NETWORK_TIMEOUT", "120", 120, ""},
        {"NETWORK_TIMEOUT", "86400", 86400, ""},
        {"NETWORK_TIMEOUT", "0045", 45, ""},
        {"NETWORK_TIMEOUT", "", 30, ""},
        {"NETWORK_TIMEOUT", "0", 30, ""},
        {"NETWORK_TIMEOUT", "000", 30, ""},
        {"NETWORK_TIMEOUT", "abc", 30, "NETWORK_TIMEOUT=abc: not a number, 30 is used"},
        {"NETWORK_TIMEOUT", "12x", 30, "NETWORK_TIMEOUT=12x: not a number, 30 is used"},
        {"NETWORK_TIMEOUT", "-5", 30, "NETWORK_TIMEOUT=-5: not a number, 30 is used"},
        {"NETWORK_TIMEOUT", "+5", 30, "NETWORK_TIMEOUT=+5: not a number, 30 is used"},
        {"NETWORK_TIMEOUT", "45 ", 30, "NETWORK_TIMEOUT=45 : not a number, 30 is used"},
        {"NETWORK_TIMEOUT", "86401", 30, "NETWORK_TIMEOUT=86401: more than 86400 seconds, 30 is used"},
        {"NETWORK_TIMEOUT", "99999999999999999999", 30,
         "NETWORK_TIMEOUT=99999999999999999999: more than 86400 seconds, 30 is used"},
        {"PARALLEL_DOWNLOADS", "1", 1, ""},
        {"PARALLEL_DOWNLOADS", "16", 16, ""},
        {"PARALLEL_DOWNLOADS", "07", 7, ""},
        {"PARALLEL_DOWNLOADS", "", 4, ""},
        {"PARALLEL_DOWNLOADS", "0", 4, ""},
        {"PARALLEL_DOWNLOADS", "00", 4, ""},
        {"PARALLEL_DOWNLOADS", "17", 16, "PARALLEL_DOWNLOADS=17: more than 16, 16 is used"},
        {"PARALLEL_DOWNLOADS", "99", 16, "PARALLEL_DOWNLOADS=99: more than 16, 16 is used"},
        {"PARALLEL_DOWNLOADS", "100", 16, "PARALLEL_DOWNLOADS=100: more than 16, 16 is used"},
        {"PARALLEL_DOWNLOADS", "004", 4, ""},
        {"PARALLEL_DOWNLOADS", "99999999999999999999", 16,
         "PARALLEL_DOWNLOADS=99999999999999999999: more than 16, 16 is used"},
        {"PARALLEL_DOWNLOADS", "x", 4, "PARALLEL_DOWNLOADS=x: not a number, 4 is used"},
        {"PARALLEL_DOWNLOADS", "-1", 4, "PARALLEL_DOWNLOADS=-1: not a number, 4 is used"},
        {"PARALLEL_DOWNLOADS", " 8", 4, "PARALLEL_DOWNLOADS= 8: not a number, 4 is used"},
        {"PARALLEL_DOWNLOADS", "eight", 4, "PARALLEL_DOWNLOADS=eight: not a number, 4 is used"},
    };
    // One folder serves all rows; loaded() writes patch.cfg anew for each, so a row sees just its
    // own key.
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=\"" + c.value + "\"");
        // The quotes go into the file but not into the value: NETWORK_TIMEOUT="45 " has to arrive
        // as 45 with its blank, which is what makes it unusable. The expected problem text shows
        // that blank before the colon.
        const PatchConfig config = loaded(dir, std::string(c.key) + "=\"" + c.value + "\"\n");
        const EngineSettings settings = EngineSettings::from(config, "LATEST_CLIENT", "CLIENT_EXE");
        // Each row sets one of the two keys. This flag picks the member the row is about, and the
        // opposite member is then checked for its default, so that a value read into the wrong
        // place would show.
        const bool timeout = std::string(c.key) == "NETWORK_TIMEOUT";
        EXPECT_EQ(timeout ? settings.networkTimeout : settings.parallelDownloads, c.expected);
        EXPECT_EQ(timeout ? settings.parallelDownloads : settings.networkTimeout,
                  timeout ? EngineSettings::defaultParallelDownloads : platform::defaultNetworkTimeoutSeconds)
            << "the other key is missing";
        // Tests the first character of the text: an empty string means that the row expects no
        // problem.
        if (*c.problem) {
            // ASSERT, not EXPECT, because the lines below index problems[0], which must not happen
            // on an empty vector.
            ASSERT_EQ(settings.problems.size(), 1u);
            EXPECT_EQ(settings.problems[0].key, c.key);
            EXPECT_EQ(settings.problems[0].value, c.value);
            EXPECT_EQ(settings.problems[0].text(), c.problem);
        } else {
            EXPECT_TRUE(settings.problems.empty()) << testing::PrintToString(problemTexts(settings));
        }
    }
}

TEST(EngineSettingsTest, EachUnusableKeyIsNotedInTheOrderItIsRead)
{
    testsupport::TempDir dir;
    // The file names PARALLEL_DOWNLOADS first, yet the timeout's problem is expected first: the
    // order is that in which from() reads the keys, not that of the file. 1m also shows that a
    // leading digit does not save a text.
    const PatchConfig config = loaded(dir, "PARALLEL_DOWNLOADS=lots\nNETWORK_TIMEOUT=1m\nCA_FILE=ca.pem\n");
    const EngineSettings settings = EngineSettings::from(config, "LATEST_CLIENT", "CLIENT_EXE");
    EXPECT_EQ(problemTexts(settings), (std::vector<std::string>{
                                          "NETWORK_TIMEOUT=1m: not a number, 30 is used",
                                          "PARALLEL_DOWNLOADS=lots: not a number, 4 is used",
                                      }));
    EXPECT_EQ(settings.caFile, "ca.pem") << "the keys after them are still read";
}
