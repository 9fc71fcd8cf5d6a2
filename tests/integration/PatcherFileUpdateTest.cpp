// Deciding what is out of date and putting each file in place, against real
// servers: the out-of-date rules, the directory walk, verification before
// installing, paths that leave the installation, and file modes.
#include <gtest/gtest.h>

#include <ostream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>

#include "tests/integration/EngineFixture.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/src/install/FileInstaller.h"
#include "platform/File.h"

using testsupport::NginxServer;
using testsupport::ScriptedHttpServer;

namespace {

// A FullDiskTest row keeps a pointer into this string, so it has to stay alive and unchanged while
// the tests run.
const std::string downloadMessage = "Could not download all required updates, please try again later ...";
// The reason as it follows the entry's path and name in the message details, for example after
// "..\..\x: ".
const std::string leadsOut = "its entry in the list cannot be fetched: it leads out of the installation";

// The mask keeps the set-user-ID, set-group-ID and sticky bits as well, so an unwanted one shows
// up in a comparison. A file that cannot be examined gives 0, which no test here expects as a
// mode.
unsigned modeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class PatcherFileUpdateTest : public EngineFixture {
protected:
    // Entry names the engine lists as out of date, in order.
    std::vector<std::string> outdatedNames(Patcher& engine)
    {
        std::vector<std::string> names;
        // The connection comes first because the list is fetched from the server. EXPECT is used
        // since ASSERT needs a function returning void; the null check below therefore has to
        // return by itself.
        EXPECT_TRUE(engine.connect());
        auto list = engine.getPatchList();
        EXPECT_TRUE(list);
        if (!list)
            return names;
        PatchListIterator it(*list);
        // The iterator hands out only the entries it judges out of date. Nothing is installed
        // between two steps, so the decisions concern the files just as the test laid them out.
        while (FileEntry* entry = it.nextFile()) {
            std::string name;
            entry->getName(name);
            names.push_back(name);
            it.advance();
        }
        return names;
    }
};

struct DecisionRow {
    // Also the start of the file name, written unquoted into the list, so it must be unique and
    // hold no blank.
    const char* name;
    const char* local;      // local file content; null: no file
    const char* listed;     // content the entry describes
    const char* attributes; // "Size" and "CRC" as written, %s/%c filled from listed
    bool outdated;
};

// %S stands for the listed size, %C for the listed checksum.
std::string fill(std::string text, const std::string& content)
{
    // For the content "hello", "Size=%S" becomes "Size=5". The search starts at the beginning
    // again after each replacement and still ends, because the inserted values are decimal numbers
    // and cannot contain a mark.
    for (auto [mark, value] : {std::pair<std::string, std::string>{"%S", std::to_string(content.size())},
                               {"%C", std::to_string(EngineFixture::crcOf(content))}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, 2, value);
    }
    return text;
}

// With a CRC, the checksum and a listed Size must both match. Without one, or with an empty one,
// it is enough that the file exists, so "noCrcOtherSize" counts as current. The local text of
// "sameCrcOtherLength" is a placeholder that the test replaces. The first five rows also form the
// short list, so reordering the rows changes what that list covers.
const DecisionRow decisionRows[] = {
    {"current", "hello", "hello", "Size=%S CRC=%C", false},
    {"missingWithCrc", nullptr, "hello", "Size=%S CRC=%C", true},
    {"missingWithoutCrc", nullptr, "hello", "Size=%S", true},
    {"oneChangedByte", "hellO", "hello", "Size=%S CRC=%C", true},
    // Leading zero bytes leave this checksum unchanged: same CRC, other length.
    {"sameCrcOtherLength", "written with two leading zero bytes", "hello", "Size=%S CRC=%C", true},
    {"noCrcOtherSize", "much longer than listed", "hello", "Size=%S", false},
    {"crcWithoutNumber", "much longer than listed", "hello", "Size=%S CRC=\"\"", false},
    {"noSizeCrcMatches", "hello", "hello", "CRC=%C", false},
    {"noSizeCrcDiffers", "hellO", "hello", "CRC=%C", true},
    {"crcInHexReadsAsZero", "hello", "hello", "Size=%S CRC=0x1F", true},
};

// Ten rows in three copies make 30 entries, 18 of them out of date. The short list is the first
// five lines, of which four are out of date. Both must give the expected names in list order.
TEST_F(PatcherFileUpdateTest, OutOfDateRulesAlikeForShortAndLongLists)
{
    // The long list is checksummed ahead on several threads; decisions and order stay.
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (int copy = 0; copy < 3; ++copy) {
        for (const auto& row : decisionRows) {
            std::string name = std::string(row.name) + std::to_string(copy);
            // The length 7 is given because a plain literal would end at its first zero byte and
            // leave an empty string. Two zero bytes before "hello" keep the checksum but make the
            // file 7 bytes long instead of 5.
            std::string local = row.name == std::string("sameCrcOtherLength") ? std::string("\0\0hello", 7)
                                                                              : (row.local ? row.local : "");
            if (row.local)
                testsupport::writeFile(work / ("d/" + name), local);
            lines.push_back("<File Name=" + name + " Path=d " + fill(row.attributes, row.listed) + ">\n");
            if (row.outdated)
                expected.push_back(name);
        }
    }
    std::vector<std::string> shortLines(lines.begin(), lines.begin() + 5);
    // Picked from the expected names, so list order is kept. The blank after the name makes the
    // match cover the whole name and not just its beginning.
    std::vector<std::string> shortExpected;
    for (const auto& name : expected)
        for (size_t i = 0; i < 5; ++i)
            if (shortLines[i].find("Name=" + name + " ") != std::string::npos)
                shortExpected.push_back(name);

    NginxServer nginx(server.path());
    configure(nginx.server());
    publishList(lines);
    {
        auto engine = client();
        EXPECT_EQ(outdatedNames(*engine), expected);
    }
    // The first engine is already destroyed at the end of its block. The shared engine state is
    // released before the second engine is made, so that it starts with the new, shorter list.
    Patcher::releaseEngineForTesting();
    publishList(shortLines);
    {
        auto engine = quillet();
        EXPECT_EQ(outdatedNames(*engine), shortExpected);
    }
}

TEST_F(PatcherFileUpdateTest, DirectoryWalk)
{
    // Nothing connects in this test, so the address does not have to answer.
    configure("127.0.0.1:1");
    auto engine = quillet();
    testsupport::writeFile(work / "plain", "a file, not a directory");
    // The order matters: "a\b" comes after "a\b\c" and so checks that directories which already
    // exist are no error. An empty path fails, and so does a path that leads through a plain file.
    struct {
        const char* path;
        bool ok;
        const char* mustExist;
    } cases[] = {
        {"a\\b\\c", true, "a/b/c"}, {"a\\b", true, "a/b"},          {".", true, "."},
        {"", false, nullptr},       {"plain\\sub", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code error = engine->createDirectories(c.path);
        // An empty error code means success, hence the negation.
        EXPECT_EQ(!error, c.ok) << error.message();
        if (c.mustExist) {
            platform::FileStatus status;
            EXPECT_TRUE(!platform::queryFileStatus(work / c.mustExist, status) && status.directory);
        }
    }
}

TEST_F(PatcherFileUpdateTest, SizeZeroInstallsEmptyFileAndNewDirectories)
{
    publish("x\\y\\z\\empty.dat", "");
    publishList({fileLine("x\\y\\z", "empty.dat", "")});
    // The old content differs from the empty listed file in length, so there is something to
    // replace and the entry has to be processed.
    testsupport::writeFile(work / "x/y/z/empty.dat", "old, to be emptied");
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    auto engine = client();
    engine->run();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(testsupport::readFile(work / "x/y/z/empty.dat"), "");
    auto log = listener.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "startFile x\\y\\z\\empty.dat 0"), log.end());
    // An empty file brings no bytes, so startFile is announced with size 0 and no progress call
    // follows.
    EXPECT_EQ(listener.progressCalls, 0);
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
}

// Entries that are never fetched: no request for them, nothing written, and
// the run ends with the download message, its second line saying why.
struct RefusedRow {
    // Also used as the GoogleTest parameter name, which has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::string path; // "@" stands for the absolute outer directory, in "\" form
    // May hold the marks of fill(), which are replaced with the size and checksum of the content
    // the server offers.
    const char* attributes;
    std::string why; // a part of the message's second line
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const RefusedRow& row)
{
    // Without this operator GoogleTest would print the row as raw bytes, pointers included, which
    // differ from run to run.
    return os << row.name;
}

class RefusedEntryTest : public PatcherFileUpdateTest, public ::testing::WithParamInterface<RefusedRow> {
protected:
    testsupport::TempDir outer;
    std::string installDir() override
    {
        // Two levels below the outer directory, so that a path leading out still lands inside this
        // test's own temporary directory. "..\.." ends in the outer directory, while "a\..\.."
        // climbs only one level beyond "app" and ends in "inst".
        std::string dir = outer / "inst/app";
        // Writing a file into it is what creates the directory.
        testsupport::writeFile(dir + "/keep", "k");
        return dir;
    }
};

TEST_P(RefusedEntryTest, NeverRequestedNorWritten)
{
    const RefusedRow& row = GetParam();
    // These two files stand where a followed path would write: "..\.." would replace "x" in the
    // outer directory, "a\..\.." the one in "inst".
    testsupport::writeFile(outer / "x", "outside, must stay");
    testsupport::writeFile(outer / "inst/x", "outside too");
    // Paths in the list use backslashes, so a directory such as /tmp/t1 is inserted for "@" as
    // \tmp\t1.
    std::string outerBack = outer.path();
    std::replace(outerBack.begin(), outerBack.end(), '/', '\\');
    std::string path = row.path;
    if (path.find('@') != std::string::npos)
        path.replace(path.find('@'), 1, outerBack);

    std::string content = "hostile content";
    ScriptedHttpServer::Route route;
    route.body = "<Head>\n<File Name=x Path=\"" + path + "\" " + fill(row.attributes, content) + ">\n";
    ScriptedHttpServer scripted;
    scripted.route("/patch/list.txt", route);
    ScriptedHttpServer::Route file;
    file.body = content;
    // The file is offered under several spellings of the request, so that an attempt to fetch it
    // would meet content and not merely fail for want of a route.
    for (const std::string& target :
         {"/patch/" + path + "\\x", "/patch/" + path + "/x", std::string("/patch/")})
        scripted.route(target, file);
    scripted.start();
    configure(scripted.server());
    // The installation itself is left out, since a run may change files there. What lies outside
    // must be the same before and after.
    auto outside = [&] {
        std::vector<std::string> names;
        for (const auto& name : testsupport::listTree(outer.path()))
            if (name.rfind("inst/app/", 0) != 0)
                names.push_back(name);
        return names;
    };
    // Taken after the last file of the setup is written and before the engine runs.
    auto before = outside();

    auto engine = client();
    engine->run();

    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    ASSERT_EQ(messageDetails().size(), 1u);
    EXPECT_NE(messageDetails()[0].find(row.why), std::string::npos) << messageDetails()[0];
    EXPECT_NE(messageDetails()[0].find("Please contact the vendor."), std::string::npos) << messageDetails()[0];
    // The list is the only thing requested: the entry is refused before a request for it is made,
    // not after its content has arrived.
    EXPECT_EQ(scripted.requests(), std::vector<std::string>{"/patch/list.txt"});
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(testsupport::readFile(outer / "x"), "outside, must stay");
    EXPECT_EQ(testsupport::readFile(outer / "inst/x"), "outside too");
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
}

// The message joins Path and Name with a backslash whatever separators the path uses: "../.." and
// "x" are shown as "../..\x", and an empty Path as "\x". The row "noSize" has a harmless path and
// is refused for its missing Size alone.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedEntryTest,
    ::testing::Values(RefusedRow{"parentBackslash", "..\\..", "Size=%S", "..\\..\\x: " + leadsOut},
                      RefusedRow{"parentSlash", "../..", "Size=%S CRC=%C", "../..\\x: " + leadsOut},
                      RefusedRow{"parentInside", "a\\..\\..", "Size=%S", leadsOut},
                      RefusedRow{"absoluteSlash", "@", "Size=%S", "(an absolute path)"},
                      RefusedRow{"absoluteBackslash", "@", "Size=%S CRC=%C", "(an absolute path)"},
                      RefusedRow{"drive", "C:", "Size=%S", "C:\\x: its entry in the list cannot be fetched: it holds \":\""},
                      RefusedRow{"colonInside", "d\\e:f", "Size=%S", "it holds \":\""},
                      RefusedRow{"emptyPath", "", "Size=%S", "\\x: its entry in the list cannot be fetched: it starts"},
                      RefusedRow{"noSize", "d", "CRC=%C", "d\\x: its entry in the list cannot be fetched (no Path, Name or Size)"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

// What only Windows refuses (device names, a final dot or space, characters
// Windows names cannot hold) is an ordinary name here, installed as before.
TEST_F(PatcherFileUpdateTest, NamesOnlyWindowsRefusesAreInstalledHere)
{
    // Each file's content is its own name, so content installed under another entry's name would
    // show. The directory "nul" is itself a device name on Windows.
    const char* names[] = {"aux.txt", "Com1", "x.", "trailing ", "a?b", "tab\there"};
    std::vector<std::string> lines;
    for (const char* name : names) {
        publish(std::string("nul\\") + name, name);
        lines.push_back(fileLine("nul", name, name));
    }
    publishList(lines);
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    auto engine = client();
    engine->run();
    EXPECT_TRUE(messages().empty()) << (messageDetails().empty() ? "" : messageDetails()[0]);
    for (const char* name : names)
        EXPECT_EQ(testsupport::readFile(work / (std::string("nul/") + name)), name);
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
}

// The file is published under its bare name and the listed Size fits, so only the missing Path
// keeps the entry from being installed.
TEST_F(PatcherFileUpdateTest, EntryWithoutPathIsNeverInstalled)
{
    publish("a.txt", "x");
    publishList({"<File Name=a.txt Size=1>\n"});
    NginxServer nginx(server.path());
    configure(nginx.server());
    auto engine = quillet();
    engine->run();
    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    EXPECT_FALSE(testsupport::exists(work / "a.txt"));
    EXPECT_TRUE(testsupport::exists(work / "tmpfile"));
}

TEST_F(PatcherFileUpdateTest, DirectoryThatCannotBeMadeEndsRunAndKeepsTmpfile)
{
    // "plain" is a file, so "plain\sub" cannot be made; the fetched copy stays in "tmpfile".
    const std::string content = "new content";
    // Unpacking this text would fail. In the compressed pass the run must stop at the directory
    // before it comes to that, so no "Decompressing..." status may appear.
    const std::string copy = "a copy that is not gzip";
    publish("plain\\sub\\a.txt", content);
    NginxServer nginx(server.path());
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        // Each pass starts from released engine state and a new recorder, so messages()  holds
        // only what this pass has shown.
        Patcher::releaseEngineForTesting();
        boxes.reset(); // the old recorder unhooks itself, so it goes first
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
        testsupport::writeFile(work / "plain", "a file, not a directory");
        publishList({fileLine(
            "plain\\sub", "a.txt", content,
            compressed ? "CompressedSize=" + std::to_string(copy.size()) + " CompressedSuffix=.c" : "")});
        publish("plain\\sub\\a.txt.c", copy);
        configure(nginx.server());
        installClientScript();
        std::unique_ptr<Patcher> engine;
        if (compressed)
            engine = client();
        else
            engine = quillet();
        engine->run();
        EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
        EXPECT_TRUE(reports().empty());
        // What stays behind is what was fetched: the compressed copy as it came in one pass, the
        // content itself in the other.
        EXPECT_EQ(testsupport::readFile(work / "tmpfile"), compressed ? copy : content);
        EXPECT_EQ(testsupport::readFile(work / "plain"), "a file, not a directory");
        auto log = listener.log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "status Decompressing..."), 0);
        EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
        // That a program was not started cannot be signalled, so the check allows 200 ms and
        // expects no trace of it.
        EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
    }
}

// ---- verification before installing; the old file survives every failure

struct BadTransferRow {
    const char* name;
    std::string served; // what the server sends
    long announced;     // Content-Length; -1: the body's own size
    std::string listed; // what the list promises
    // True for transfers that end short. Content that arrives whole but does not match the list
    // gives the same message to the user and no report.
    bool reported;      // an internet error report from getFile
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const BadTransferRow& row)
{
    return os << row.name;
}

class BadTransferTest : public PatcherFileUpdateTest, public ::testing::WithParamInterface<BadTransferRow> {};

// The old file has an unusual mode, 0750, so that a replacement carrying the right content but
// default bits would still be noticed.
TEST_P(BadTransferTest, FailsAndKeepsOldFileWithoutDebris)
{
    const BadTransferRow& row = GetParam();
    testsupport::writeFile(work / "d/a.bin", "the old file");
    ::chmod((work / "d/a.bin").c_str(), 0750);
    ScriptedHttpServer::Route list;
    list.body = "<Head>\n" + fileLine("d", "a.bin", row.listed);
    ScriptedHttpServer::Route file;
    file.body = row.served;
    file.announcedLength = row.announced;
    ScriptedHttpServer scripted;
    scripted.route("/patch/list.txt", list);
    // The engine joins path and name with a backslash in the request too, so the route is spelled
    // that way.
    scripted.route("/patch/d\\a.bin", file);
    scripted.start();
    configure(scripted.server());
    installClientScript();

    auto engine = quillet();
    engine->run();

    EXPECT_EQ(messages(), std::vector<std::string>{downloadMessage});
    EXPECT_EQ(testsupport::readFile(work / "d/a.bin"), "the old file");
    EXPECT_EQ(modeOf(work / "d/a.bin"), 0750u);
    // An exact list: neither a temporary file next to the target nor the rejected download may
    // remain.
    EXPECT_EQ(leftFiles(), std::vector<std::string>{"d/a.bin"});
    auto sent = reports();
    if (row.reported) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].location, "Patcher: Patcher::getFile()");
        // Both reported rows expect the same code, whether the connection ended before the
        // announced length or the whole answer was shorter than the listed Size.
        EXPECT_NE(sent[0].description.find(";CInternetException(12030): "), std::string::npos)
            << sent[0].description;
    } else {
        EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
}

// "bodyCutShort" announces 5000 bytes and sends 1500; "fileShorterThanSize" announces its 1500
// truthfully, but the list promises 5000. The texts of "crcMismatch" are both 13 bytes long, so
// only the checksum tells them apart. In "rightCrcOtherLength" a leading zero byte leaves the
// checksum alone, so only the length, 4 against 3, gives it away.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTransferTest,
    ::testing::Values(BadTransferRow{"bodyCutShort", testsupport::randomBytes(1500, 4), 5000,
                                     testsupport::randomBytes(5000, 4), true},
                      BadTransferRow{"fileShorterThanSize", testsupport::randomBytes(1500, 5), -1,
                                     testsupport::randomBytes(5000, 5), true},
                      BadTransferRow{"crcMismatch", "new content X", -1, "new content Y", false},
                      BadTransferRow{"rightCrcOtherLength", std::string("\0new", 4), -1, "new", false}),
    [](const ::testing::TestParamInfo<BadTransferRow>& info) { return std::string(info.param.name); });

TEST_F(PatcherFileUpdateTest, TargetThatCannotBeReplacedEndsRunWithFileError)
{
    // A directory where the file belongs: the rename fails, the old entry stays.
    ::mkdir((work / "d").c_str(), 0755);
    ::mkdir((work / "d/a.bin").c_str(), 0755);
    testsupport::writeFile(work / "d/a.bin/inner", "old");
    publish("d\\a.bin", "new");
    publishList({fileLine("d", "a.bin", "new")});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    auto engine = quillet();
    engine->run();

    ASSERT_EQ(messages().size(), 1u);
    // A failure to put a fetched file in place names the file and ends with the outcome "failed",
    // whereas a failed download shows the general message and ends with "downloadFailed".
    EXPECT_EQ(messages()[0].rfind("Patch failed: d\\a.bin", 0), 0u) << messages()[0];
    auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].location, "patchcore\\src\\Patcher: main()");
    EXPECT_NE(sent[0].description.find(";CException: d\\a.bin"), std::string::npos) << sent[0].description;
    EXPECT_EQ(testsupport::readFile(work / "d/a.bin/inner"), "old");
    // The directory is unchanged and no temporary copy lies beside it.
    EXPECT_EQ(testsupport::listTree(work / "d"), std::vector<std::string>{"a.bin/inner"});
    EXPECT_EQ(testsupport::readFile(work / "tmpfile"), "new")
        << "what could not be put in place stays in tmpfile";
    EXPECT_EQ(engine->outcome(), RunOutcome::failed);
    EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
}

// A mount of our own for the cases that need another file system.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& dir, const char* options) : dir(dir)
    {
        ::mkdir(dir.c_str(), 0755);
        // Mounting needs privileges. A refusal is only recorded here, and each test decides
        // whether to skip or to go another way.
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
    }
    ~ScopedTmpfs()
    {
        // MNT_DETACH takes the mount out of the tree at once, even while a file on it is still
        // open, so the temporary directory around it can be removed afterwards.
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
    // A separate step, because the old file has to be written while the mount still accepts
    // writes.
    bool remountReadOnly()
    {
        return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::string dir;
    bool mounted = false;
};

TEST_F(PatcherFileUpdateTest, ReadOnlyFileSystemKeepsOldFile)
{
    ScopedTmpfs ro(work / "ro", "size=1m");
    if (!ro.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    testsupport::writeFile(work / "ro/a.bin", "old");
    ASSERT_TRUE(ro.remountReadOnly());
    publish("ro\\a.bin", "new");
    publishList({fileLine("ro", "a.bin", "new")});
    NginxServer nginx(server.path());
    configure(nginx.server());
    auto engine = quillet();
    engine->run();

    ASSERT_EQ(messages().size(), 1u);
    // The download itself succeeds, since only the target's mount is read-only. The failure
    // therefore belongs to the installation and names the file.
    EXPECT_EQ(messages()[0].rfind("Patch failed: ro\\a.bin", 0), 0u) << messages()[0];
    EXPECT_EQ(testsupport::readFile(work / "ro/a.bin"), "old");
    EXPECT_EQ(testsupport::listTree(work / "ro"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(engine->outcome(), RunOutcome::failed);
}

// A rename cannot cross from one mount to another, so the content has to be copied to the target's
// file system. The result must look like an ordinary install: the old mode 0700 kept, no temporary
// file on the other mount, and no "tmpfile" left.
TEST_F(PatcherFileUpdateTest, InstallsAcrossFileSystems)
{
    // "tmpfile" lies in the working directory, the target on another mount.
    ScopedTmpfs other(work / "other", "size=1m");
    if (!other.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    testsupport::writeFile(work / "other/a.bin", "old");
    ::chmod((work / "other/a.bin").c_str(), 0700);
    const std::string fresh = testsupport::randomBytes(5000, 8);
    publish("other\\a.bin", fresh);
    publishList({fileLine("other", "a.bin", fresh)});
    NginxServer nginx(server.path());
    configure(nginx.server());
    installClientScript();
    auto engine = quillet();
    engine->run();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(testsupport::readFile(work / "other/a.bin"), fresh);
    EXPECT_EQ(modeOf(work / "other/a.bin"), 0700u);
    EXPECT_EQ(testsupport::listTree(work / "other"), std::vector<std::string>{"a.bin"});
    EXPECT_FALSE(testsupport::exists(work / "tmpfile"));
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
}

// ---- a full disk

struct FullDiskRow {
    const char* name;
    // Decides where the space runs out: while the file is downloaded, or while a small compressed
    // copy that did arrive is unpacked.
    bool compressed;
    const char* message; // prefix
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const FullDiskRow& row)
{
    return os << row.name;
}

class FullDiskTest : public PatcherFileUpdateTest, public ::testing::WithParamInterface<FullDiskRow> {
protected:
    // A member of this class, so it is destroyed, and with that unmounted, before the members of
    // the base fixture.
    std::unique_ptr<ScopedTmpfs> disk;
    std::string installDir() override
    {
        // When the mount is refused this is an ordinary directory, and the test limits the file
        // size instead.
        disk = std::make_unique<ScopedTmpfs>(work / "disk", "size=256k");
        return disk->dir;
    }
};

TEST_P(FullDiskTest, ClearFailureOldFileIntactNoDebris)
{
    const FullDiskRow& row = GetParam();
    const std::string old = "old content";
    testsupport::writeFile(disk->dir + "/d/big.bin", old);
    // Larger than the whole disk (or the file size limit); compressed it is small enough to arrive.
    const std::string big(1024 * 1024, 'z');
    std::string extra;
    if (row.compressed) {
        testsupport::writeFile(server / "big.bin", big);
        // A megabyte of one repeated letter shrinks to a small fraction of the 256 KiB disk, so
        // the copy arrives and only unpacking it fails. With -n gzip stores neither name nor time,
        // and -k keeps the original.
        ASSERT_EQ(std::system(("gzip -n -k " + (server / "big.bin")).c_str()), 0);
        std::string gz = testsupport::readFile(server / "big.bin.gz");
        publish("d\\big.bin.gz", gz);
        extra = "CompressedSize=" + std::to_string(gz.size()) + " CompressedSuffix=.gz";
    } else {
        publish("d\\big.bin", big);
    }
    publishList({fileLine("d", "big.bin", big, extra)});
    NginxServer nginx(server.path());
    configure(nginx.server());

    std::vector<std::string> shown;
    // The system's text for a full disk. A write beyond the file size limit has another one, so
    // the other branch replaces it.
    std::string errorText = "No space left on device";
    if (disk->mounted) {
        auto engine = client();
        engine->run();
        shown = messages();
    } else {
        // No mount allowed: a file size limit in a child process stands in for the full disk.
        errorText = "File too large";
        // The limit holds for a whole process and would also hit the files of the test and its
        // servers, so only a child takes it on.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write beyond the limit fails with "File too large" instead
            // of killing the process. 256 * 1024 bytes is also the size of the mounted disk.
            rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto engine = client();
            engine->run();
            // The messages exist only in the child's memory, so they go to the parent through a
            // file, one to a line. The child then leaves through _exit, which skips the
            // destructors and exit handlers it inherited; they would clean up what the parent
            // still uses.
            std::string text;
            for (const auto& m : messages())
                text += m + "\n";
            testsupport::writeFile(work / "child-messages", text);
            ::_exit(0);
        }
        int status = 0;
        bool ended = false;
        // Up to 3000 waits of 20 ms, about a minute. With WNOHANG waitpid returns 0 while the
        // child is running, so a hanging run cannot hang the test.
        for (int i = 0; i < 3000 && !ended; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child that overran the time is killed and then waited for, so no zombie process stays
        // behind; the assertion below fails the test.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string text = testsupport::readFile(work / "child-messages");
        // Takes the lines apart again, each without its line break, so that both branches are
        // checked alike.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            shown.push_back(text.substr(start, end - start));
    }

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(row.message, 0), 0u) << shown[0];
    EXPECT_EQ(testsupport::readFile(disk->dir + "/d/big.bin"), old);
    // Neither a partial download nor a half unpacked copy may stay on the disk next to the old
    // file.
    EXPECT_EQ(testsupport::listTree(disk->dir), std::vector<std::string>{"d/big.bin"});
    auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].description.find(errorText), std::string::npos) << sent[0].description;
}

// Both rows run out of space but end differently: the download shows the general message, while
// the failed unpacking names the file.
INSTANTIATE_TEST_SUITE_P(Cases, FullDiskTest,
                         ::testing::Values(FullDiskRow{"download", false, downloadMessage.c_str()},
                                           FullDiskRow{"inflate", true, "Patch failed: d\\big.bin"}),
                         [](const ::testing::TestParamInfo<FullDiskRow>& info) {
                             return std::string(info.param.name);
                         });

// ---- permission bits

struct ModeRow {
    const char* name;
    int oldMode;           // -1: no old file
    const char* attribute; // "Mode" value; null: none
    unsigned umaskValue;
    // The complete permission bits, compared exactly with what modeOf() returns.
    unsigned expected;
};

// Names the row in test output.
inline std::ostream& operator<<(std::ostream& os, const ModeRow& row)
{
    return os << row.name;
}

class ModeTest : public PatcherFileUpdateTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(ModeTest, InstalledFileGetsItsBits)
{
    const ModeRow& row = GetParam();
    if (row.oldMode >= 0) {
        testsupport::writeFile(work / "bin/tool", "old");
        ::chmod((work / "bin/tool").c_str(), static_cast<mode_t>(row.oldMode));
    }
    std::string extra = row.attribute ? std::string("Mode=") + row.attribute : "";
    publish("bin\\tool", "#!/bin/sh\necho new\n");
    publishList({fileLine("bin", "tool", "#!/bin/sh\necho new\n", extra)});
    NginxServer nginx(server.path());
    configure(nginx.server());
    // A run that succeeds ends with its client started (a failed start is shown).
    installClientScript();
    // The mask belongs to the whole process, so it is changed only around the run and restored
    // before the checks.
    mode_t previous = ::umask(row.umaskValue);
    auto engine = client();
    engine->run();
    ::umask(previous);
    EXPECT_TRUE(messages().empty()) << messages()[0];
    EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    EXPECT_EQ(testsupport::readFile(work / "bin/tool"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(modeOf(work / "bin/tool"), row.expected) << std::oct << modeOf(work / "bin/tool");
}

// A file that exists keeps its bits, whatever Mode the list gives. A new file takes the listed
// Mode regardless of the umask: "750" under 077 stays 0750. Without a usable Mode it gets 0666
// less the umask, so 0644 under 022 and 0600 under 077; "9x" is not octal and counts as none.
// "6755" loses its leading 6, the set-ID bits, and becomes 0755.
INSTANTIATE_TEST_SUITE_P(Cases, ModeTest,
                         ::testing::Values(ModeRow{"keepsExecutable", 0755, nullptr, 022, 0755},
                                           ModeRow{"keepsPrivate", 0600, "755", 022, 0600},
                                           ModeRow{"keepsReadOnly", 0444, nullptr, 022, 0444},
                                           ModeRow{"newDefault", -1, nullptr, 022, 0644},
                                           ModeRow{"newDefaultLessUmask", -1, nullptr, 077, 0600},
                                           ModeRow{"newFromMode", -1, "755", 022, 0755},
                                           ModeRow{"modeAsGivenDespiteUmask", -1, "750", 077, 0750},
                                           ModeRow{"modeNotOctal", -1, "9x", 022, 0644},
                                           ModeRow{"setUserIdFromListDropped", -1, "6755", 022, 0755}),
                         [](const ::testing::TestParamInfo<ModeRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PatcherFileUpdateTest, UpdatedScriptStartsAsNextProgram)
{
    // The next program was replaced by this run and is named without "./".
    testsupport::writeFile(work / "client.sh", "#!/bin/sh\nexit 3\n");
    ::chmod((work / "client.sh").c_str(), 0755);
    // Writes the number of arguments and the arguments themselves, so one argument gives
    // "1:Patch.exe". The old script writes nothing, so this text proves that the new content was
    // run.
    const std::string script = "#!/bin/sh\necho \"$#:$*\" > started.txt\n";
    publish(".\\client.sh", script);
    publishList({fileLine(".", "client.sh", script)});
    NginxServer nginx(server.path());
    configure(nginx.server());
    auto engine = client();
    engine->run();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    // The list gives no Mode, so the execute permission must come from the replaced file; without
    // it the script could not be started.
    EXPECT_EQ(modeOf(work / "client.sh"), 0755u);
}

// Finished files are installed in batches during a run: each batch's files are
// put on the disk together, then renamed in list order. Every file of a long
// walk arrives, an entry that names a target again still wins, and a failure
// keeps what arrived before it, as a file-by-file walk would.
TEST_F(PatcherFileUpdateTest, BatchedInstallsKeepListOrderAndWhatArrivedBeforeAFailure)
{
    // 300 files are meant to fill more than one batch, while the other two cases stay small and
    // look at a single rule each.
    const struct {
        const char* label;
        int files;          // small files listed, each out of date
        bool sameTwice;     // the last entry names the first file again, with other content
        bool lastIsMissing; // the server lacks the last file
    } cases[] = {
        {"several batches", 300, false, false},
        {"a target named twice", 5, true, false},
        {"a failure after some files", 5, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case installs into an empty directory of its own. It is declared before the object
        // that changes into it, so the test has left the directory by the time it is removed.
        testsupport::TempDir fresh;
        testsupport::ScopedCwd into(fresh.path());
        std::vector<std::string> lines;
        for (int i = 0; i < c.files; ++i) {
            const std::string name = testsupport::numbered("f", i) + ".txt";
            const std::string content = "content of " + name;
            // The remainder by 3 spreads the files over d0, d1 and d2, so neighbours in the list
            // go to different directories.
            publish(testsupport::numbered("d", i % 3) + "\\" + name, content);
            lines.push_back(fileLine(testsupport::numbered("d", i % 3), name, content));
        }
        if (c.sameTwice) {
            // The later entry's content comes as a gzip copy, under a name of its own.
            const std::string later = "the later entry";
            testsupport::writeFile(fresh / "later", later);
            ASSERT_EQ(std::system(("gzip -n '" + (fresh / "later") + "'").c_str()), 0);
            const std::string copy = testsupport::readFile(fresh / "later.gz");
            ::unlink((fresh / "later.gz").c_str());
            publish("d0\\f0.txt.gz", copy);
            lines.push_back(
                fileLine("d0", "f0.txt", later,
                         "CompressedSize=" + std::to_string(copy.size()) + " CompressedSuffix=.gz"));
        }
        // Listed but never published. The files before it must be in place nevertheless, although
        // the run ends as a failed download.
        if (c.lastIsMissing)
            lines.push_back(fileLine("d9", "missing.txt", "never there"));
        publishList(lines);
        NginxServer nginx(server.path());
        configure(nginx.server());
        testsupport::writeFile(fresh / "client.sh", "#!/bin/sh\n");
        ::chmod((fresh / "client.sh").c_str(), 0755);
        // The run takes place in the new directory, while the configuration was written to the
        // fixture's own, so it is copied over.
        testsupport::writeFile(fresh / "patch.cfg", testsupport::readFile(work / "patch.cfg"));
        Patcher::releaseEngineForTesting();
        auto engine = client();
        engine->run();

        EXPECT_EQ(engine->outcome(), c.lastIsMissing ? RunOutcome::downloadFailed : RunOutcome::succeeded);
        for (int i = 0; i < c.files; ++i) {
            const std::string name = testsupport::numbered("f", i) + ".txt";
            const std::string path = fresh / (testsupport::numbered("d", i % 3) + "/" + name);
            // With the target named twice, f0.txt must hold the later entry's text. Were the
            // renames of a batch done out of list order, the first content could end up on top.
            EXPECT_EQ(testsupport::readFile(path),
                      c.sameTwice && i == 0 ? std::string("the later entry") : "content of " + name);
        }
        // Checked after the failing case too: a batch that was cut off must not leave temporary
        // names in the tree.
        for (const std::string& left : testsupport::listTree(fresh.path()))
            EXPECT_EQ(left.find(FileInstaller::temporarySuffix), std::string::npos) << left;
    }
}
