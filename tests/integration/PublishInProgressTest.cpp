// A run that meets a publish in progress: the list it fetched is the old
// release's while a file already is the new one's. The mismatch is worth one
// fresh fetch of the list: the run goes on with the new release, keeping what
// it installed, and fails as before when the fresh list does not mend it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "patchcore/Sha256.h"
#include "patchcore/TrustState.h"
#include "tests/integration/EngineFixture.h"
#include "tests/support/GzipData.h"
#include "tests/support/SigningKeys.h"

using testsupport::ScriptedHttpServer;
using Route = testsupport::ScriptedHttpServer::Route;

namespace {

const std::string downloadMessage = "Could not download all required updates, please try again later ...";

size_t countOf(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

// How the changed file of the new release differs from the old one's.
enum class Change {
    content, // the same length, other bytes
    longer,  // more bytes than the old list gives
    copy,    // offered as a gzip copy, which inflates to other bytes
};

struct PublishRow {
    const char* name;
    Change change;
    bool signedList;
    bool movesOn; // the server's list is the new release's at the second fetch
    // When the list does not move on: the first line of the run's message and
    // its second (empty: none to check).
    const char* message;
    const char* detail;
};

inline std::ostream& operator<<(std::ostream& os, const PublishRow& row)
{
    return os << row.name;
}

} // namespace

class PublishInProgressTest : public EngineFixture, public ::testing::WithParamInterface<PublishRow> {
protected:
    std::string line(const std::string& name, const std::string& content, const std::string& extra = "") const
    {
        std::string attributes = extra;
        if (GetParam().signedList) {
            if (!attributes.empty())
                attributes += ' ';
            attributes += "SHA256=";
            attributes += Sha256::hex(Sha256::of(content));
        }
        return fileLine("d", name, content, attributes);
    }
    // A release's list: x.bin, then a.bin (as its gzip copy when copyOf is not empty).
    std::string releaseList(unsigned sequence, const std::string& a, const std::string& copyOfA) const
    {
        std::string head = GetParam().signedList ? testsupport::headLine(sequence) : "<Head>\n";
        std::string body = "# test list\n" + head + line("x.bin", x) +
                           line("a.bin", a,
                                copyOfA.empty() ? std::string()
                                                : "CompressedSize=" + std::to_string(copyOfA.size()) +
                                                      " CompressedSuffix=.gz");
        return GetParam().signedList ? key.sign("list.txt", body) : body;
    }

    const std::string x = testsupport::randomBytes(5000, 61);
    const std::string oldA = testsupport::randomBytes(20000, 62);
    testsupport::SigningKey key;
};

TEST_P(PublishInProgressTest, MismatchGetsOneFreshListThenTheNewReleaseOrTheOldFailure)
{
    const PublishRow& row = GetParam();
    const std::string newA =
        row.change == Change::longer ? testsupport::randomBytes(23000, 63) : testsupport::randomBytes(20000, 63);
    const bool copy = row.change == Change::copy;
    const std::string oldCopy = copy ? testsupport::gzipped(oldA) : std::string();
    const std::string newCopy = copy ? testsupport::gzipped(newA) : std::string();
    // Random data is stored, not compressed: both copies have one length, so
    // the new one arrives whole and only its content differs.
    ASSERT_EQ(oldCopy.size(), newCopy.size());

    ScriptedHttpServer scripted;
    Route oldList;
    oldList.body = releaseList(1, oldA, oldCopy);
    Route newList;
    newList.body = releaseList(2, newA, newCopy);
    Route list = oldList;
    list.then = {row.movesOn ? newList : oldList};
    scripted.route("/patch/list.txt", list);
    Route xFile;
    xFile.body = x;
    scripted.route("/patch/d\\x.bin", xFile);
    // The files are the new release's already.
    Route aFile;
    aFile.body = copy ? newCopy : newA;
    const std::string aTarget = copy ? "/patch/d\\a.bin.gz" : "/patch/d\\a.bin";
    scripted.route(aTarget, aFile);
    scripted.start();
    std::map<std::string, std::string> keys;
    if (row.signedList)
        keys["PATCHLIST_KEYS"] = key.text();
    configure(scripted.server(), "", keys);
    installClientScript();

    auto engine = client();
    engine->run();

    const auto requests = scripted.requests();
    // One fresh list, whatever it brings.
    EXPECT_EQ(countOf(requests, "/patch/list.txt"), 2u);
    // What was installed stays and is current with the fresh list: not fetched again.
    EXPECT_EQ(countOf(requests, "/patch/d\\x.bin"), 1u);
    EXPECT_EQ(testsupport::readFile(work / "d/x.bin"), x);
    EXPECT_EQ(countOf(requests, aTarget), 2u);
    // The client the run started writes files of its own: it is waited for
    // before the folder is looked at.
    if (row.movesOn) {
        EXPECT_NE(startedWith(), "");
    }
    std::vector<std::string> left = leftFiles();
    left.erase(std::remove(left.begin(), left.end(), "patchlist.state"), left.end());
    // What a signed run records of the files it installed (for removals).
    left.erase(std::remove(left.begin(), left.end(), "patchlist.files"), left.end());
    if (row.movesOn) {
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        EXPECT_TRUE(messages().empty());
        EXPECT_TRUE(reports().empty());
        EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), newA);
        EXPECT_EQ(left, (std::vector<std::string>{"d/a.bin", "d/x.bin"}));
        // The bar ends full: the total was set again for what was left to fetch.
        std::string lastTotal;
        for (const auto& entry : listener.log())
            if (entry.rfind("setTotal ", 0) == 0)
                lastTotal = entry;
        EXPECT_EQ(lastTotal, "setTotal " + std::to_string(listener.bytesDone));
        if (row.signedList) {
            // The fresh list passed the same checks and was recorded.
            TrustState state(work / "patchlist.state");
            ASSERT_TRUE(state.load());
            EXPECT_EQ(state.sequence("list.txt"), 2u);
        }
    } else {
        EXPECT_EQ(engine->outcome(), row.signedList ? RunOutcome::failed : RunOutcome::downloadFailed);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], row.message);
        if (*row.detail) {
            EXPECT_EQ(messageDetails()[0], row.detail);
        }
        EXPECT_FALSE(testsupport::exists(work / "d/a.bin"));
        EXPECT_EQ(left, std::vector<std::string>{"d/x.bin"});
        EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishInProgressTest,
    ::testing::Values(
        PublishRow{"otherContent", Change::content, false, true, "", ""},
        PublishRow{"longer", Change::longer, false, true, "", ""},
        PublishRow{"gzipCopy", Change::copy, false, true, "", ""},
        PublishRow{"signedOtherContent", Change::content, true, true, "", ""},
        PublishRow{"signedLonger", Change::longer, true, true, "", ""},
        PublishRow{"otherContentStays", Change::content, false, false, downloadMessage.c_str(),
                   "d\\a.bin: its checksum differs from the list"},
        PublishRow{"longerStays", Change::longer, false, false, downloadMessage.c_str(),
                   "d\\a.bin: the server sent more than the 20000 bytes the list gives"},
        PublishRow{"gzipCopyStays", Change::copy, false, false, downloadMessage.c_str(),
                   "d\\a.bin: its checksum differs from the list"},
        PublishRow{"signedOtherContentStays", Change::content, true, false,
                   "Patch failed: the file d\\a.bin from the server is not the one the signed patch list "
                   "describes; it was not installed. Please try again later; if this keeps happening, contact "
                   "the vendor.",
                   ""}),
    [](const ::testing::TestParamInfo<PublishRow>& info) { return std::string(info.param.name); });
