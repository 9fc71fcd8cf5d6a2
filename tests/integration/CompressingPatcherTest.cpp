// The compressed variant against nginx with real gzip copies: remote names,
// totals, statuses, pass-through of plain data and damaged copies.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>

#include "tests/integration/EngineFixture.h"

using testsupport::NginxServer;

namespace {

// Tests that expect a failure compare this text with the complete list of captured messages, so a
// second message box fails them just as a changed character does.
const std::string downloadMessage = "Could not download all required updates, please try again later ...";

} // namespace

// Tests first put files and the list on the server with publish() and publishList(), then call
// serve(), and only then client() and run(). serve() has to come before client(), because it loads
// the configuration whose address client() hands to the engine. The tests then read back the
// files, the captured messages and the listener's log.
class CompressingPatcherTest : public EngineFixture {
protected:
    // content compressed by "gzip -n".
    std::string gzipped(const std::string& content)
    {
        // The copy is made outside the working directory, so that leftFiles() lists just what the
        // engine left there.
        testsupport::TempDir scratch;
        testsupport::writeFile(scratch / "f", content);
        // gzip replaces "f" with "f.gz". The option "-n" leaves the name and time out of the
        // header, so the bytes depend on the content and not on when the test runs.
        EXPECT_EQ(std::system(("gzip -n " + (scratch / "f")).c_str()), 0);
        return testsupport::readFile(scratch / "f.gz");
    }

    // Keeps the order of status texts and file starts and drops other log entries such as
    // "setTotal", so a test can compare the whole sequence.
    std::vector<std::string> statuses()
    {
        std::vector<std::string> out;
        for (const auto& line : listener.log())
            if (line.rfind("status ", 0) == 0 || line.rfind("startFile ", 0) == 0)
                out.push_back(line);
        return out;
    }

    // Belongs to the fixture so that the server runs until the test object goes. As a member of
    // the derived class it is destroyed before the base's "server" directory that it serves from.
    std::unique_ptr<NginxServer> nginx;
    void serve()
    {
        // The server must exist before configure(), which writes its address into "patch.cfg". Its
        // root is the parent of "patch", matching HTTP_DIR.
        nginx = std::make_unique<NginxServer>(server.path());
        configure(nginx->server());
        installClientScript();
    }
};

TEST_F(CompressingPatcherTest, MixedListFetchesCopiesUnderSuffixAndInflatesThem)
{
    // The random part hardly compresses and the run of one letter shrinks to almost nothing, so
    // the copy takes a little over 5000 bytes against 25000 for the file. The two sizes can't be
    // mistaken for each other below.
    const std::string x = testsupport::randomBytes(5000, 11) + std::string(20000, 'a');
    const std::string plain = testsupport::randomBytes(1300, 12);
    const std::string gz = gzipped(x);
    // The remote name is path, backslash, name and suffix. On the server this is one flat file
    // name, since a backslash doesn't separate directories here.
    publish("data\\x.bin.gz", gz);
    publish("plain.txt\\p.txt", "wrong: the suffix is not used for plain entries");
    publish("docs\\p.txt", plain);
    // The second entry has a suffix but no "CompressedSize". That makes it a plain entry, fetched
    // as "docs\p.txt" and counted by its "Size".
    publishList({fileLine("data", "x.bin", x,
                          "CompressedSize=" + std::to_string(gz.size()) + " CompressedSuffix=.gz"),
                 fileLine("docs", "p.txt", plain, "CompressedSuffix=.gz")});
    testsupport::writeFile(work / "data/x.bin", "older and shorter");
    serve();

    auto engine = client();
    engine->run();

    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(testsupport::readFile(work / "data/x.bin"), x);
    EXPECT_EQ(testsupport::readFile(work / "docs/p.txt"), plain);
    EXPECT_FALSE(testsupport::exists(work / "tmpfile"));
    auto log = listener.log();
    // The total counts the bytes to transfer, so the first file adds the size of its copy and not
    // its 25000 bytes.
    EXPECT_NE(std::find(log.begin(), log.end(), "setTotal " + std::to_string(gz.size() + plain.size())),
              log.end());
    // The copy is inflated right after its own download and before the next file starts, which is
    // why "Downloading..." appears twice.
    EXPECT_EQ(statuses(),
              (std::vector<std::string>{
                  "status Connecting...", "status Checking for updates...", "status Downloading...",
                  "startFile data\\x.bin.gz " + std::to_string(gz.size()), "status Decompressing...",
                  "status Downloading...", "startFile docs\\p.txt " + std::to_string(plain.size())}));
    // Progress ends exactly at the announced total, so inflating must not add to it.
    EXPECT_EQ(listener.bytesDone, static_cast<int32_t>(gz.size() + plain.size()));
    EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    // The whole tree is compared, so a forgotten copy or temporary file fails here under whatever
    // name it has.
    EXPECT_EQ(leftFiles(), (std::vector<std::string>{"data/x.bin", "docs/p.txt"}));
}

TEST_F(CompressingPatcherTest, CopyWithoutSuffixAndCopyThatIsNotGzip)
{
    const std::string a = testsupport::randomBytes(3000, 13);
    const std::string gz = gzipped(a);
    const std::string b = "not gzip at all, passes through unchanged";
    publish("d\\a.bin", gz);
    publish("d\\b.txt", b);
    // Neither entry has a suffix, so both are fetched under their own names, although
    // "CompressedSize" marks them as compressed.
    publishList({fileLine("d", "a.bin", a, "CompressedSize=" + std::to_string(gz.size())),
                 fileLine("d", "b.txt", b, "CompressedSize=" + std::to_string(b.size()))});
    serve();

    auto engine = client();
    engine->run();

    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), a);
    EXPECT_EQ(testsupport::readFile(work / "d/b.txt"), b);
    auto shown = statuses();
    // Both files go through the inflating step, the text file too. "CompressedSize" decides this
    // and not the content; data that isn't gzip comes out of the step unchanged.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "status Decompressing..."), 2);
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
}

struct DamagedRow {
    const char* name;
    int damage; // 0 cut short, 1 flipped bytes inside, 2 other content than listed
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const DamagedRow& row)
{
    // Without this operator GoogleTest would print the raw bytes of the struct, including a
    // pointer that can differ from run to run.
    return os << row.name;
}

// The base already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in Test a second time.
class DamagedCopyTest : public CompressingPatcherTest, public ::testing::WithParamInterface<DamagedRow> {};

TEST_P(DamagedCopyTest, FailsKeepsOldFileLeavesNoDebris)
{
    // Random content doesn't shrink, so the middle of the copy, near byte 20000, lies well inside
    // the compressed data and clear of gzip's header and trailer.
    const std::string content = testsupport::randomBytes(40000, 14);
    std::string gz = gzipped(content);
    std::string listed = content;
    switch (GetParam().damage) {
    case 0:
        gz.resize(gz.size() / 2);
        break;
    case 1:
        // XOR with a value other than zero changes each of the 16 bytes and keeps the length.
        for (size_t i = gz.size() / 2; i < gz.size() / 2 + 16; ++i)
            gz[i] = static_cast<char>(gz[i] ^ 0x5a);
        break;
    case 2:
        // The copy stays valid gzip and inflates to 40000 bytes as listed. One bit differs from
        // the content behind the listed checksum, so only the checksum can tell.
        listed[100] = static_cast<char>(listed[100] ^ 1);
        break;
    }
    publish("d\\a.bin.gz", gz);
    // "CompressedSize" is taken after the damage, so the transfer itself is complete in each row
    // and the failure must come from inflating or checking.
    publishList({fileLine("d", "a.bin", listed,
                          "CompressedSize=" + std::to_string(gz.size()) + " CompressedSuffix=.gz")});
    testsupport::writeFile(work / "d/a.bin", "the old file");
    serve();

    auto engine = client();
    engine->run();

    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), "the old file");
    EXPECT_EQ(leftFiles(), std::vector<std::string>{"d/a.bin"});
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    // Nothing should start, so this waits out its full limit. The short limit saves the default
    // ten seconds in each row.
    EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCopyTest,
                         ::testing::Values(DamagedRow{"cutShort", 0}, DamagedRow{"flippedBytes", 1},
                                           DamagedRow{"otherContent", 2}),
                         [](const ::testing::TestParamInfo<DamagedRow>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the suite.
                             return std::string(info.param.name);
                         });

TEST_F(CompressingPatcherTest, TransferErrorIsReportedUnderItsOwnName)
{
    const std::string content = testsupport::randomBytes(4000, 15);
    const std::string gz = gzipped(content);
    // The list keeps the full size while the server has ten bytes less, so the transfer ends
    // early. In the "cutShort" row above the listed size matches the cut copy.
    publish("d\\a.bin.gz", gz.substr(0, gz.size() - 10));
    publishList({fileLine("d", "a.bin", content,
                          "CompressedSize=" + std::to_string(gz.size()) + " CompressedSuffix=.gz")});
    serve();

    auto engine = client();
    engine->run();

    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    auto sent = reports();
    // An assertion, because the next lines read the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].location, "CompressingPatcher: CompressingPatcher::getFile()");
    EXPECT_NE(sent[0].description.find(";CInternetException(12030): "), std::string::npos);
    // There was no old file, so even the partly received copy must be gone.
    EXPECT_EQ(leftFiles(), std::vector<std::string>{});
}

TEST_F(CompressingPatcherTest, InflateFileWritesTargetAndDetectsDamage)
{
    // run() isn't called, so this address is never contacted; it only completes the configuration
    // for client().
    configure("127.0.0.1:1");
    auto engine = client();
    const std::string content = testsupport::randomBytes(10000, 16);
    const std::string gz = gzipped(content);
    testsupport::writeFile(work / "good.gz", gz);
    // The last eight bytes of a gzip file are its checksum and length. All compressed data is
    // still there, yet the missing trailer alone must count as damage.
    testsupport::writeFile(work / "cut.gz", gz.substr(0, gz.size() - 8));
    // These relative names resolve in the working directory, which the fixture has made the
    // current one.
    EXPECT_TRUE(engine->inflateFile("good.gz", "good"));
    EXPECT_EQ(testsupport::readFile(work / "good"), content);
    EXPECT_FALSE(engine->inflateFile("cut.gz", "cut"));
    EXPECT_FALSE(engine->inflateFile("missing.gz", "missing"));
    EXPECT_FALSE(testsupport::exists(work / "missing")) << "no copy to read, so no target is made";
    testsupport::writeFile(work / "old", "old content");
    // A missing copy must be noticed before the target is opened for writing, or the old content
    // would be lost.
    EXPECT_FALSE(engine->inflateFile("missing.gz", "old"));
    EXPECT_EQ(testsupport::readFile(work / "old"), "old content");
}

// A small copy can inflate to any length: inflating stops as soon as the
// output passes "Size". The file-size limit turns every byte written past it
// into an error, so a copy inflated to its end would fail differently.
TEST_F(CompressingPatcherTest, CopyThatInflatesPastItsSizeStopsThere)
{
    // 32 MiB of zeros shrink about a thousandfold, to some 32 KB.
    const std::string bomb = gzipped(std::string(32 * 1024 * 1024, '\0'));
    publish("d\\a.bin.gz", bomb);
    publishList({"<File Name=a.bin Path=d Size=5 CRC=1 CompressedSize=" + std::to_string(bomb.size()) +
                 " CompressedSuffix=.gz>\n"});
    testsupport::writeFile(work / "d/a.bin", "the old file");
    serve();

    auto engine = client();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // 4 MiB leaves ample room for the copy itself but not for its 32 MiB of output. Only the soft
    // limit is lowered, so it can be raised again without privileges.
    limited.rlim_cur = 4 * 1024 * 1024;
    // By default this signal ends the process when a write passes the limit. When it is ignored,
    // the write returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    engine->run();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), "the old file");
    EXPECT_EQ(leftFiles(), std::vector<std::string>{"d/a.bin"});
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
}

// A download stops as soon as it passes the length the list gives, plain or
// compressed, and fails.
struct LongerRow {
    const char* name;
    bool compressed;
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const LongerRow& row)
{
    return os << row.name;
}

class LongerDownloadTest : public CompressingPatcherTest, public ::testing::WithParamInterface<LongerRow> {};

TEST_P(LongerDownloadTest, StopsAtTheLengthAndFailsKeepingTheOldFile)
{
    const std::string content = "fine!";
    if (GetParam().compressed) {
        const std::string gz = gzipped(content);
        // The first "CompressedSize" bytes are a valid copy of the listed content, so nothing but
        // the extra 3000 bytes can make this row fail.
        publish("d\\a.bin.gz", gz + std::string(3000, 'x'));
        publishList({fileLine("d", "a.bin", content,
                              "CompressedSize=" + std::to_string(gz.size()) + " CompressedSuffix=.gz")});
    } else {
        // Without "CRC" only the length can tell (and only a missing file is fetched).
        publish("d\\a.bin", content + " and then some more");
        publishList({"<File Name=a.bin Path=d Size=5>\n"});
    }
    if (GetParam().compressed)
        testsupport::writeFile(work / "d/a.bin", "the old file");
    serve();

    auto engine = client();
    engine->run();

    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    if (GetParam().compressed) {
        EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), "the old file");
        EXPECT_EQ(leftFiles(), std::vector<std::string>{"d/a.bin"});
    } else {
        EXPECT_EQ(leftFiles(), std::vector<std::string>{});
    }
    // A transfer that ends early sends one report, as the transfer error test above shows; one
    // that runs too long sends none.
    EXPECT_TRUE(reports().empty()) << "a file other than the listed one is not reported";
}

INSTANTIATE_TEST_SUITE_P(Cases, LongerDownloadTest,
                         ::testing::Values(LongerRow{"plainWithoutCrc", false}, LongerRow{"compressedCopy", true}),
                         [](const ::testing::TestParamInfo<LongerRow>& info) {
                             return std::string(info.param.name);
                         });
