// mkpatchlist against real folders: what it publishes loads as a patch list and
// matches the release, names survive the round trip, refusals write nothing,
// compressed copies are reproducible, and --verify finds what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <zlib.h>

#include "patchcore/Crc32.h"
#include "patchcore/FileEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "tests/support/PublisherFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Builds a release folder, runs mkpatchlist on it, and compares the server folder with the
// release: list entries through PatchList, contents byte by byte, and inodes to tell a hard link
// or a kept copy from a new file. The helpers here turn a list into plain records and a compressed
// copy back into its text. Two parameterised suites run one scenario per table row, one for names
// that must be refused and one for damage that --verify must report. Most failure checks pair the
// exit status with the message and, for refusals, with what the server folder holds.
uint32_t crcOf(const std::string& bytes)
{
    Crc32 crc;
    // update() continues from the value it is given and writes the new one back, so a fresh
    // checksum starts from 0.
    uint32_t value = 0;
    crc.update(bytes.data(), static_cast<int32_t>(bytes.size()), value);
    return value;
}

// Compressible text: lines that repeat with a counter.
std::string textOf(size_t lines)
{
    std::string text;
    // The counter wraps after 97 lines, which makes long texts compress well. A text of n + 1
    // lines begins with the whole text of n lines: textOf(5001) is textOf(5000) plus one line
    // numbered 5000 % 97 = 53.
    for (size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i % 97) + " of the sample release\n";
    return text;
}

// One File entry copied out of the list, so that it can be used after the PatchList is gone.
struct Listed {
    std::string name, path;
    // -1 stands for an attribute that was not read; the tests compare compressedSize with it to
    // tell that a file has no compressed copy.
    int32_t size = -1, compressedSize = -1;
    uint32_t crc = 0;
    std::string mode, suffix;
};

// Every "File" entry in document order; fails the test when the list does not load.
std::vector<Listed> loadList(const std::string& path)
{
    PatchList list;
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function that returns
    // the entries cannot do.
    EXPECT_TRUE(list.load(path)) << path;
    std::vector<Listed> entries;
    PatchListIterator cursor(list);
    while (FileEntry* entry = cursor.nextFile()) {
        Listed listed;
        EXPECT_TRUE(entry->getName(listed.name));
        EXPECT_TRUE(entry->getPath(listed.path));
        EXPECT_TRUE(entry->getSize(listed.size));
        EXPECT_TRUE(entry->getCrc(listed.crc));
        EXPECT_TRUE(entry->getAttribute("Mode", listed.mode));
        // These two results are not checked, because an entry without a compressed copy has
        // neither attribute; the defaults then stay.
        entry->getCompressedSize(listed.compressedSize);
        entry->getCompressedSuffix(listed.suffix);
        entries.push_back(listed);
        cursor.advance();
    }
    return entries;
}

std::string inflate(const std::string& path)
{
    // gzopen hands back a file without a gzip header as it is, so equal text alone does not prove
    // that a copy was compressed. The test of the copies therefore looks at the header bytes too.
    gzFile in = gzopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr) << path;
    if (!in)
        return {};
    std::string out;
    char buffer[4096];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    // gzread returns 0 at the end of the data and -1 on an error; both end the loop, and this
    // tells them apart.
    EXPECT_EQ(n, 0) << path;
    gzclose(in);
    return out;
}

// Two names with the same number are hard links to one file, provided they are on the same file
// system. A missing file gives 0, so two missing names would compare equal: check that one of them
// exists as well.
ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class PublisherTest : public testsupport::PublisherFixture {};

TEST_F(PublisherTest, ListDescribesEveryFileInByteOrderAndServesBothNames)
{
    const std::map<std::string, std::string> files = {
        {"client.sh", "#!/bin/sh\necho started\n"},
        {"empty", ""},
        {"abc", "abc"},
        {"data/main.dat", textOf(50)},
        {"data/Zeta.bin", testsupport::randomBytes(3000, 7)},
        {"data/sounds/bell.wav", testsupport::randomBytes(1500, 8)},
        {"docs/en/manual.txt", "manual"},
    };
    for (const auto& [name, content] : files)
        writeFile(release() + "/" + name, content);
    // One file is made executable and one private, so that the Mode column is shown to come from
    // each file and not from a constant.
    ASSERT_EQ(::chmod((release() + "/client.sh").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((release() + "/docs/en/manual.txt").c_str(), 0600), 0);

    auto result = publish();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::string listText = readFile(server() + "/client.lst");
    // rfind with position 0 looks only at the start of the text. An unsigned first publish has a
    // Head without attributes.
    EXPECT_EQ(listText.rfind("<Head>\n", 0), 0u) << listText;

    // name and path are as the list writes them, with backslashes and "." for the top folder;
    // source is the path in the release and the key into files.
    struct Expected {
        const char* name;
        const char* path;
        const char* source;
        const char* mode;
    };
    // Top-level files first, then folders; bytes compare unsigned ("Z" before "m").
    const Expected expected[] = {
        {"abc", ".", "abc", "644"},
        {"client.sh", ".", "client.sh", "755"},
        {"empty", ".", "empty", "644"},
        {"Zeta.bin", "data", "data/Zeta.bin", "644"},
        {"main.dat", "data", "data/main.dat", "644"},
        {"bell.wav", "data\\sounds", "data/sounds/bell.wav", "644"},
        {"manual.txt", "docs\\en", "docs/en/manual.txt", "600"},
    };
    auto entries = loadList(server() + "/client.lst");
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Expected& e = expected[i];
        const std::string& content = files.at(e.source);
        SCOPED_TRACE(e.source);
        EXPECT_EQ(entries[i].name, e.name);
        EXPECT_EQ(entries[i].path, e.path);
        EXPECT_EQ(entries[i].size, static_cast<int32_t>(content.size()));
        EXPECT_EQ(entries[i].crc, crcOf(content));
        EXPECT_EQ(entries[i].mode, e.mode);
        EXPECT_EQ(entries[i].compressedSize, -1);
        // On the server the backslash form is one file name in the top folder, not a path. For
        // path "data\sounds" and name "bell.wav" it is "data\sounds\bell.wav", beside the nested
        // data/sounds/bell.wav; a top-level file gets ".\abc".
        std::string flat = server() + "/" + entries[i].path + "\\" + entries[i].name;
        std::string nested = server() + "/" + e.source;
        EXPECT_EQ(readFile(nested), content);
        EXPECT_EQ(inodeOf(flat), inodeOf(nested)) << "the backslash name is a hard link";
    }
    // The known value of the checksum, as clients compute it.
    EXPECT_EQ(entries[0].crc, 3395655888u);

    auto check = verify();
    EXPECT_EQ(check.status, 0) << check.err;
    // The lock file stays (taking it over is safe only while it has one name),
    // and so does the release kept for --rollback.
    for (const std::string& name : testsupport::listTree(server()))
        if (name != ".mkpatchlist.lock" && name.rfind(".mkpatchlist.releases/", 0) != 0) {
            EXPECT_EQ(name.find(".mkpatchlist"), std::string::npos) << "temporary left: " << name;
        }
}

TEST_F(PublisherTest, NamesThatNeedQuotingRoundTrip)
{
    const char* names[] = {
        "read me.txt", "it's here.txt",        "say \"hi\" now",      "a>b", "'lead", "\"lead", "tab\there",
        "\vvertical",  "plain=equals#hash<lt", "\xff\xfe high bytes",
    };
    // Each file holds its own name as content, and all lie in a folder whose name has a space, so
    // the Path attribute needs quoting too.
    for (const char* name : names)
        writeFile(release() + "/my docs/" + name, name);
    writeFile(release() + "/it's/x", "x");

    auto result = publish();
    ASSERT_EQ(result.status, 0) << result.err;
    auto entries = loadList(server() + "/client.lst");
    std::map<std::string, std::string> found; // name -> path
    // Keyed by name alone, which loses nothing because no two files of this release share a name.
    for (const Listed& entry : entries)
        found[entry.name] = entry.path;
    for (const char* name : names) {
        // This must end the test before found[name] is used, since operator[] would add an empty
        // entry for a lost name.
        ASSERT_TRUE(found.count(name)) << "lost or mangled: " << name;
        EXPECT_EQ(found[name], "my docs");
    }
    EXPECT_EQ(found["x"], "it's");
    EXPECT_EQ(verify().status, 0);
}

// One name that cannot be published. relativePath holds the real bytes, while shownAs holds what
// the message prints: a line feed in the name appears there as a backslash and an "n".
struct RefusedCase {
    const char* label;
    const char* relativePath;
    const char* shownAs; // how the message names the file
};

class PublisherRefusalTest : public PublisherTest, public ::testing::WithParamInterface<RefusedCase> {};

// Publishes a good release first, then adds the bad name and expects the second publish to change
// nothing.
TEST_P(PublisherRefusalTest, RefusesAndLeavesTheServerFolderAsItWas)
{
    writeFile(release() + "/good.txt", "good");
    ASSERT_EQ(publish().status, 0);
    auto before = testsupport::listTree(server());
    std::string listBefore = readFile(server() + "/client.lst");

    // The good file changes along with the bad one being added, so a publish that copied files
    // before it checked the names would show up in good.txt.
    writeFile(release() + "/good.txt", "changed");
    writeFile(release() + "/" + GetParam().relativePath, "bad");
    auto result = publish({"--gzip"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(GetParam().shownAs), std::string::npos) << result.err;
    // The tree comparison covers names, temporary ones included; the two checks after it cover the
    // contents of the list and the file.
    EXPECT_EQ(testsupport::listTree(server()), before);
    EXPECT_EQ(readFile(server() + "/client.lst"), listBefore);
    EXPECT_EQ(readFile(server() + "/good.txt"), "good");

    // Into a folder that does not exist yet, nothing is created at all.
    EXPECT_EQ(publish({}, work / "fresh").status, 1);
    EXPECT_FALSE(fs::exists(work / "fresh"));
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, PublisherRefusalTest,
                         ::testing::Values(RefusedCase{"LineFeed", "line\nfeed", "line\\nfeed"},
                                           RefusedCase{"CarriageReturn", "dir/car\rriage", "dir/car\\rriage"},
                                           RefusedCase{"Backslash", "back\\slash", "back\\slash"},
                                           RefusedCase{"BothQuotes", "say \"it's\"", "say \"it's\""},
                                           RefusedCase{"FolderWithLineEnd", "fol\nder/file", "fol\\nder"},
                                           RefusedCase{"FolderWithBackslash", "a\\b/file", "a\\b"},
                                           // Every client refuses a ":" (a drive or a stream on Windows).
                                           RefusedCase{"Colon", "a:b", "cannot publish a:b: its name holds \":\""},
                                           RefusedCase{"FolderWithColon", "c:d/file", "cannot publish c:d:"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A release may be meant for Linux clients only: what Windows clients refuse is
// published, with a warning that names the file and why.
TEST_F(PublisherTest, WarnsOfNamesWindowsClientsRefuse)
{
    writeFile(release() + "/aux.txt", "a");
    writeFile(release() + "/data/x.", "b");
    // A refused folder name is reported once for the folder, not for each file in it.
    writeFile(release() + "/con/inside.txt", "c");
    writeFile(release() + "/data/ok.txt", "d");
    writeFile(release() + "/data/caf\xc3\xa9.txt", "e");
    // A byte that is not valid UTF-8. Together with the accented name it makes the two names
    // outside ASCII that the last warning counts, and data/caf... sorts before it.
    writeFile(release() + "/data/\xff.bin", "f");
    auto result = publish();
    ASSERT_EQ(result.status, 0) << result.err;
    // All six files are listed: the warnings leave nothing out of the release.
    EXPECT_EQ(loadList(server() + "/client.lst").size(), 6u);
    for (const std::string& warning : {
             std::string("  warning: Windows clients will refuse aux.txt (their update stops there): \"aux.txt\" is a "
                         "device name on Windows\n"),
             std::string("  warning: Windows clients will refuse data/x. (their update stops there): \"x.\" ends in "
                         "a dot, which Windows drops from a name\n"),
             std::string("  warning: Windows clients will refuse every file in con/ (their update stops there): "
                         "\"con\" is a device name on Windows\n"),
             std::string("  warning: 2 names hold bytes outside ASCII (the first: data/caf\xc3\xa9.txt); Windows "
                         "clients take them in their ANSI code page, where they may stand for other characters or be "
                         "refused\n"),
         })
        EXPECT_NE(result.out.find(warning), std::string::npos) << warning << result.out;
    // A name that Windows takes is not mentioned at all.
    EXPECT_EQ(result.out.find("ok.txt"), std::string::npos) << result.out;
}

TEST_F(PublisherTest, SystemFailuresNameThePlaceAndTheSystemsReason)
{
    writeFile(release() + "/data/main.dat", "main");
    writeFile(work / "plain", "a file where a folder belongs");
    // Two ways in which a file blocks the server folder: it has the folder's own name, or it
    // stands where a parent folder should be, which the system reports as "Not a directory".
    struct Case {
        std::string target;
        std::string message;
    } cases[] = {
        {work / "plain",
         "mkpatchlist: cannot create the folder " + (work / "plain") + ": something else has that name\n"},
        {work / "plain/server",
         "mkpatchlist: cannot create the folder " + (work / "plain/server") + ": Not a directory\n"},
    };
    for (const Case& c : cases) {
        auto result = publish({}, c.target);
        EXPECT_EQ(result.status, 1) << c.target;
        // The whole error output is compared, so a further line or a changed wording fails here
        // too.
        EXPECT_EQ(result.err, c.message + "mkpatchlist: the patch list was not written\n");
    }

    // A folder of the release where the server holds a file.
    writeFile(server() + "/data", "in the way");
    // The same conflict one level down: the server folder itself is fine, but the release needs
    // data as a folder there. The file in the way must survive.
    auto result = publish();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot create the folder " + server() + "/data: something else has that name"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(server() + "/data"), "in the way");
}

TEST_F(PublisherTest, LinksInTheReleaseAreSkippedNotFollowed)
{
    writeFile(release() + "/real.txt", "real");
    // The link points to a regular file inside the release, so a walk that followed links would
    // list two files.
    ASSERT_EQ(::symlink("real.txt", (release() + "/alias.txt").c_str()), 0);
    auto result = publish();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("skipped alias.txt (not a regular file)"), std::string::npos) << result.out;
    auto entries = loadList(server() + "/client.lst");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "real.txt");
}

TEST_F(PublisherTest, RefusesFilesTooLargeForTheList)
{
    writeFile(release() + "/small", "s");
    std::string big = release() + "/big.bin";
    writeFile(big, "");
    // Sparse: one byte past what a signed 32-bit size holds, at no disk cost.
    ASSERT_EQ(::truncate(big.c_str(), 2147483648LL), 0);
    auto result = publish();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("big.bin"), std::string::npos) << result.err;
    // Sizes are checked before the server folder is made, so the small file next to the large one
    // is not published either.
    EXPECT_FALSE(fs::exists(server()));
}

// Covers three contents: text that compresses well, noise that does not, and a mix whose copy
// depends on the margin asked for.
TEST_F(PublisherTest, CompressedCopiesAreReproducibleAndOfferedOnlyWhenWorthIt)
{
    const std::string text = textOf(20000);
    const std::string noise = testsupport::randomBytes(100000, 3);
    // About half text, half noise: saves well under 60 percent.
    const std::string mixed = textOf(2000) + testsupport::randomBytes(100000, 4);
    writeFile(release() + "/data/main.dat", text);
    writeFile(release() + "/data/noise.bin", noise);
    writeFile(release() + "/mixed.bin", mixed);

    ASSERT_EQ(publish({"--gzip"}).status, 0);
    // A second, empty server folder makes the tool compress everything again, so equal copies come
    // from two separate runs and not from one that was kept.
    ASSERT_EQ(publish({"--gzip"}, work / "second").status, 0);
    auto entries = loadList(server() + "/client.lst");
    ASSERT_EQ(entries.size(), 3u);
    std::map<std::string, Listed> byName;
    for (const Listed& e : entries)
        byName[e.name] = e;

    const Listed& main = byName["main.dat"];
    ASSERT_GT(main.compressedSize, 0);
    EXPECT_EQ(main.suffix, ".gz");
    std::string copy = readFile(server() + "/data/main.dat.gz");
    EXPECT_EQ(static_cast<int32_t>(copy.size()), main.compressedSize);
    EXPECT_EQ(copy, readFile(work / "second/data/main.dat.gz")) << "copies differ between runs";
    EXPECT_EQ(readFile(server() + "/client.lst"), readFile(work / "second/client.lst"));
    // gzip header: deflate, no flags (no name), time stamp 0.
    ASSERT_GE(copy.size(), 10u);
    // The length is given because the header holds zero bytes: built from the literal alone, the
    // string would end after the third byte.
    EXPECT_EQ(copy.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(inflate(server() + "/data/main.dat.gz"), text);
    EXPECT_EQ(inodeOf(server() + "/data\\main.dat.gz"), inodeOf(server() + "/data/main.dat.gz"));

    EXPECT_EQ(byName["noise.bin"].compressedSize, -1) << "an incompressible file gets no copy";
    EXPECT_FALSE(fs::exists(server() + "/data/noise.bin.gz"));
    EXPECT_GT(byName["mixed.bin"].compressedSize, 0);

    // The mixed file has about 60,000 bytes of text in 160,000, so it could save at most some 37
    // percent: enough for the default margin, as seen above, but not for 60. The text file passes
    // both.
    ASSERT_EQ(publish({"--gzip", "--min-saving", "60", "--suffix", ".z"}, work / "third").status, 0);
    for (const Listed& e : loadList(work / "third/client.lst")) {
        if (e.name == "main.dat") {
            EXPECT_EQ(e.suffix, ".z");
        }
        if (e.name == "mixed.bin") {
            EXPECT_EQ(e.compressedSize, -1) << "saves less than the margin asked for";
        }
    }
    EXPECT_EQ(inflate(work / "third/data/main.dat.z"), text);
    EXPECT_EQ(verify(work / "third").status, 0);
}

TEST_F(PublisherTest, UpToDateCopyIsKeptAndChangedContentGetsANewOne)
{
    writeFile(release() + "/data/main.dat", textOf(5000));
    writeFile(release() + "/other.txt", textOf(3000));
    ASSERT_EQ(publish({"--gzip"}).status, 0);
    // The inode serves as the identity of a copy: the same number after the next publish means
    // that the file was kept, another that it was made anew.
    ino_t mainCopy = inodeOf(server() + "/data/main.dat.gz");
    ino_t otherCopy = inodeOf(server() + "/other.txt.gz");
    // Guards the comparison below: a missing copy would give 0, and any later copy would then look
    // like a new one.
    ASSERT_NE(mainCopy, 0u);

    const std::string changed = textOf(5001);
    writeFile(release() + "/data/main.dat", changed);
    ASSERT_EQ(publish({"--gzip"}).status, 0);
    EXPECT_EQ(inodeOf(server() + "/other.txt.gz"), otherCopy) << "unchanged copy was remade";
    EXPECT_NE(inodeOf(server() + "/data/main.dat.gz"), mainCopy);
    EXPECT_EQ(inflate(server() + "/data/main.dat.gz"), changed);
    // The backslash name must move to the new copy as well; a link left on the old one would serve
    // the old text.
    EXPECT_EQ(inflate(server() + "/data\\main.dat.gz"), changed);
    EXPECT_EQ(verify().status, 0);

    // A recorded copy that no longer gives back its file is remade, not trusted.
    std::string damaged = readFile(server() + "/other.txt.gz");
    // The length stays the same, so the damage is found only by looking into the copy and not by
    // its size.
    damaged[damaged.size() / 2] ^= 0x55;
    {
        std::string path = server() + "/other.txt.gz";
        // Removing the name first puts the damaged bytes into a new file; the backslash name keeps
        // the intact copy it was linked to.
        fs::remove(path);
        writeFile(path, damaged);
    }
    ASSERT_EQ(publish({"--gzip"}).status, 0);
    // other.txt itself did not change, so a tool that compared only the release file with its
    // record would have kept the damaged copy.
    EXPECT_EQ(inflate(server() + "/other.txt.gz"), textOf(3000));
    EXPECT_EQ(verify().status, 0);
}

// One way to harm a published folder. apply is a plain function pointer, so the lambdas in the
// table cannot capture anything and get the server folder as their argument.
struct Damage {
    const char* label;
    const char* victim; // the name reported
    void (*apply)(const std::string& server);
};

// Flips the lowest bit of the middle byte and keeps the length. The file must exist and not be
// empty, or there is no byte to flip.
void flipByte(const std::string& path)
{
    std::string content = readFile(path);
    content[content.size() / 2] ^= 0x01;
    // "r+b" writes into the existing file, so its hard link under the other name shows the same
    // damage.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// The victim is the name with backslashes even where the nested file is the one harmed, since
// --verify reports files as the list names them.
const Damage damages[] = {
    {"ChangedByte", "data\\main.dat", [](const std::string& s) { flipByte(s + "/data/main.dat"); }},
    {"MissingNested", "data\\main.dat", [](const std::string& s) { fs::remove(s + "/data/main.dat"); }},
    {"MissingBackslashName", "data\\main.dat",
     [](const std::string& s) { fs::remove(s + "/data\\main.dat"); }},
    {"MissingCopy", "data\\main.dat.gz",
     [](const std::string& s) {
         // Both names of the compressed copy go, while the plain file under both of its names
         // stays.
         fs::remove(s + "/data/main.dat.gz");
         fs::remove(s + "/data\\main.dat.gz");
     }},
    {"TruncatedCopy", "data\\main.dat.gz",
     [](const std::string& s) { fs::resize_file(s + "/data/main.dat.gz", 100); }},
    {"DamagedCopy", "data\\main.dat.gz", [](const std::string& s) { flipByte(s + "/data/main.dat.gz"); }},
    {"ExtraBytes", ".\\top.txt",
     [](const std::string& s) {
         // Appending keeps the old bytes intact, so the file is wrong only by what follows them.
         std::FILE* f = std::fopen((s + "/top.txt").c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
     }},
};

class VerifyTest : public PublisherTest, public ::testing::WithParamInterface<Damage> {};

// aux.dat is the control: it is never harmed and must not be named in the report.
TEST_P(VerifyTest, ReportsTheDamagedFileAndFails)
{
    writeFile(release() + "/data/main.dat", textOf(4000));
    writeFile(release() + "/data/aux.dat", textOf(100));
    writeFile(release() + "/top.txt", "top");
    ASSERT_EQ(publish({"--gzip"}).status, 0);
    // The folder has to pass before the damage, so that the failure afterwards can only come from
    // it.
    ASSERT_EQ(verify().status, 0);

    GetParam().apply(server());
    auto result = verify();
    EXPECT_EQ(result.status, 1);
    // The colon ends the name: without it, a report about data\main.dat.gz would also satisfy a
    // search for data\main.dat.
    EXPECT_NE(result.err.find(std::string(GetParam().victim) + ":"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("aux.dat"), std::string::npos) << "intact file reported";
}

INSTANTIATE_TEST_SUITE_P(Damages, VerifyTest, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PublisherTest, VerifyFailsOnAMissingOrIncompleteList)
{
    // The folder exists but holds no list, so what fails is the missing list and not a missing
    // folder.
    fs::create_directories(server());
    EXPECT_EQ(verify().status, 1);
    // The text breaks off inside the File entry, before its closing ">", like a list whose upload
    // stopped halfway.
    writeFile(server() + "/client.lst", "<Head>\n<File Name=a Path=. Size=1 CRC=1");
    EXPECT_EQ(verify().status, 1);
    // A list that points outside its folder is reported, not followed.
    writeFile(work / "outside", "x");
    // Three ways out of the folder: ".." as the path, ".." inside the name, and a path that goes
    // down one level and up two, which ends one above the start.
    for (const char* entry :
         {"<File Name=outside Path=.. Size=1 CRC=0>\n", "<File Name=..\\outside Path=. Size=1 CRC=0>\n",
          "<File Name=outside Path=data\\..\\.. Size=1 CRC=0>\n"}) {
        writeFile(server() + "/client.lst", entry);
        auto result = verify();
        EXPECT_EQ(result.status, 1) << entry;
        EXPECT_NE(result.err.find("outside the server folder"), std::string::npos) << result.err;
    }
}

TEST_F(PublisherTest, CommandLineErrorsExitWithOne)
{
    writeFile(release() + "/a", "a");
    // Among these are too few arguments, an unknown option, a saving that is no number or is out
    // of range, a server folder inside the release, a list name with a folder in it, and a list
    // name that a release file already has.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {release(), server()},
        {"--bogus", release(), server(), "l"},
        {"--min-saving", "abc", release(), server(), "l"},
        {"--min-saving", "100", release(), server(), "l"},
        {"--verify", server()},
        {work / "no-such-release", server(), "l"},
        {release(), release() + "/inside", "l"},
        {release(), server(), "sub/list"},
        {release(), server(), "a"},
        {"--gzip", "--suffix", "", release(), server(), "l"},
    };
    for (const auto& args : wrong) {
        auto result = mkpatchlist(args);
        // The arguments are quoted and joined only to tell in a failure message which row it was.
        std::string shown;
        for (const auto& a : args)
            shown += "'" + a + "' ";
        EXPECT_EQ(result.status, 1) << shown;
        EXPECT_NE(result.err.find("mkpatchlist: "), std::string::npos) << shown;
    }
    // Checked once after the loop: none of the refused command lines may have created the server
    // folder.
    EXPECT_FALSE(fs::exists(server()));
    // Asking for help is not an error: it exits with 0 and writes to the standard output, where
    // the errors above go to the error output.
    auto help = mkpatchlist({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--verify"), std::string::npos);
}

} // namespace
