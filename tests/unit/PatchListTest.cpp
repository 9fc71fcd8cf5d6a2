// Loading patch lists, walking them with a cursor, and the "File" accessors.
#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Loads patch lists and checks which elements they hold, in which order, and what a cursor finds
// in them. The helpers reduce a list to tags and visited names, so a case can be compared as a
// whole; the table of cases runs twice, once keeping everything and once keeping entries only. A
// cursor stays on what nextFile returned, so a walk has to call advance between calls. The last
// tests check the path and number accessors of FileEntry on entries built by hand or loaded from a
// file.
const std::string examplePath = QUILLET_SOURCE_DIR "/tests/fixtures/example-patchlist.txt";

// Reduces the list to its tags in document order, so that a mismatch prints readable text and not
// pointers.
std::vector<std::string> tags(const PatchList& list)
{
    std::vector<std::string> result;
    for (const auto& element : list.elements())
        result.push_back(element->getTag());
    return result;
}

std::vector<std::string> visitedNames(PatchList& list)
{
    std::vector<std::string> names;
    PatchListIterator it(list);
    while (FileEntry* entry = it.nextFile()) {
        // getName's answer is ignored, so the preset text stands in wherever it writes nothing.
        std::string name = "(none)";
        entry->getName(name);
        names.push_back(name);
        // nextFile would return the same entry again without this step, and the loop would not
        // end.
        it.advance();
    }
    return names;
}

// Shared by the LF and the CR LF load, which must give the same elements down to the last byte. A
// failed ASSERT leaves only this function and not the calling test, so nothing that relies on it
// should follow the call.
void checkExample(PatchList& list)
{
    // Asserted first, because the indexes below need all four elements.
    ASSERT_EQ(list.elements().size(), 4u);
    const auto& e = list.elements();

    EXPECT_EQ(e[0]->getTag(), "Comment");
    std::string text;
    EXPECT_TRUE(e[0]->getAttribute("Text", text));
    EXPECT_EQ(text, " files of the current release");
    EXPECT_EQ(e[0]->attributeCount(), 1u);

    // The tag alone is not enough: the loader has to create the derived class, and the cast gives
    // null for a plain Element that is tagged "Head".
    EXPECT_NE(dynamic_cast<HeadEntry*>(e[1].get()), nullptr);
    EXPECT_EQ(e[1]->attributeCount(), 0u);

    // These pointers are borrowed from the list, which keeps ownership of the elements.
    auto* first = dynamic_cast<FileEntry*>(e[2].get());
    auto* second = dynamic_cast<FileEntry*>(e[3].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    std::string s;
    int32_t n = 0;
    uint32_t crc = 0;
    EXPECT_TRUE(first->getFullPath(s));
    EXPECT_EQ(s, "data\\main.dat");
    EXPECT_TRUE(first->getSize(n));
    EXPECT_EQ(n, 1480);
    EXPECT_TRUE(first->getCrc(crc));
    EXPECT_EQ(crc, 3141u);
    EXPECT_TRUE(first->getCompressedSize(n));
    EXPECT_EQ(n, 812);
    EXPECT_TRUE(first->getCompressedSuffix(s));
    EXPECT_EQ(s, ".gz");

    // This entry has no compressed size or suffix. The accessors for them must answer false and
    // leave the values set just before each call.
    EXPECT_EQ(second->attributeCount(), 4u);
    EXPECT_TRUE(second->getFullPath(s));
    EXPECT_EQ(s, "docs\\en\\read me.txt");
    EXPECT_TRUE(second->getPath(s));
    EXPECT_EQ(s, "docs\\en");
    EXPECT_TRUE(second->getSize(n));
    EXPECT_EQ(n, 96);
    EXPECT_TRUE(second->getCrc(crc));
    EXPECT_EQ(crc, 27182u);
    s = "unchanged";
    EXPECT_FALSE(second->getCompressedSuffix(s));
    EXPECT_EQ(s, "unchanged");
    n = -5;
    EXPECT_FALSE(second->getCompressedSize(n));
    EXPECT_EQ(n, -5);

    // Addresses are compared, so the cursor must hand out the list's own elements and not copies.
    // The comment and the head in front of the first entry are passed over.
    PatchListIterator it(list);
    EXPECT_EQ(it.nextFile(), first);
    EXPECT_EQ(it.nextFile(), first) << "nextFile must not move past what it returns";
    it.advance();
    EXPECT_EQ(it.nextFile(), second);
    it.advance();
    EXPECT_EQ(it.nextFile(), nullptr);
}

TEST(PatchListTest, ExampleLoadsIntoFourElements)
{
    PatchList list;
    ASSERT_TRUE(list.load(examplePath));
    checkExample(list);
}

// A \r left behind would show in the comment's text, which checkExample compares exactly.
TEST(PatchListTest, ExampleWithCrLfLineEndsLoadsTheSame)
{
    std::string crlf;
    for (char ch : testsupport::readFile(examplePath))
        crlf += ch == '\n' ? "\r\n"s : std::string(1, ch);
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "list.txt", crlf);
    PatchList list;
    ASSERT_TRUE(list.load(dir / "list.txt"));
    checkExample(list);
}

struct LoadCase {
    const char* what;
    std::string content;
    bool loads;
    // Holds for failed loads too: elements read whole before the failure stay in the list, and the
    // unfinished one is left out.
    std::vector<std::string> tags;
    std::vector<std::string> visited; // names nextFile returns, in order
};

// Text between elements is skipped, and a quote in it opens nothing. A Comment tag takes the rest
// of its line, so the File markup inside it is mere text and only b is visited. A NUL ends reading
// and fails the load; a comment cut short by it is still kept, but nothing behind it is read.
const LoadCase loadCases[] = {
    {"empty file", "", true, {}, {}},
    {"only text and comments", "hello > = '\n# one\r\n#two\n", true, {"Comment", "Comment"}, {}},
    {"stray text between elements",
     "x<File Name=a>y\n>z=\"<File Name=b>",
     true,
     {"File", "File"},
     {"a", "b"}},
    {"lower-case file is a plain element", "<file Name=a><File Name=b>", true, {"file", "File"}, {"b"}},
    {"closing tag is a plain element", "<File Name=a></File>", true, {"File", "/File"}, {"a"}},
    {"duplicates are kept", "<File Name=a Path=p><File Name=a Path=p>", true, {"File", "File"}, {"a", "a"}},
    {"several heads and other tags",
     "<Head><Other x=1><Head PatchVersion=3 NumRecords=99>",
     true,
     {"Head", "Other", "Head"},
     {}},
    {"Comment tag", "<Comment <File Name=a>\n<File Name=b>", true, {"Comment", "File"}, {"b"}},
    {"last element not closed",
     "#c\n<Head>\n<File Name=a>\n<File Name=b",
     false,
     {"Comment", "Head", "File"},
     {"a"}},
    {"quote not closed", "<File Name=a><File Name='b>", false, {"File"}, {"a"}},
    {"lone < at the end", "<File Name=a><", false, {"File"}, {"a"}},
    {"comment at the end without line end", "<File Name=a>#end", true, {"File", "Comment"}, {"a"}},
    {"NUL between elements", "<File Name=a>\0<File Name=b>"s, false, {"File"}, {"a"}},
    {"NUL inside an element", "<File Name=a><File Name=\0b>"s, false, {"File"}, {"a"}},
    {"NUL in a comment", "<File Name=a>#x\0\n<File Name=b>"s, false, {"File", "Comment"}, {"a"}},
};

TEST(PatchListTest, LoadsAsSpecified)
{
    testsupport::TempDir dir;
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(dir / "list.txt", c.content);
        // A new list for each case, because load adds to what a list already holds.
        PatchList list;
        EXPECT_EQ(list.load(dir / "list.txt"), c.loads);
        EXPECT_EQ(tags(list), c.tags);
        EXPECT_EQ(visitedNames(list), c.visited);
    }
}

// Keeping only the entries reads exactly as much and fails exactly when a
// whole load does; it only leaves out what is not a "Head" or "File" element.
TEST(PatchListTest, KeepingOnlyEntriesDropsEverythingElseAndFailsAlike)
{
    testsupport::TempDir dir;
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(dir / "list.txt", c.content);
        PatchList list;
        EXPECT_EQ(list.load(dir / "list.txt", PatchList::Keep::entries), c.loads);
        // The expected tags come from the same rows with all but two tags filtered out: Comment,
        // Head, File becomes Head, File. The visited names need no such step, since the cursor
        // returns only file entries anyway.
        std::vector<std::string> kept;
        for (const std::string& tag : c.tags)
            if (tag == "Head" || tag == "File")
                kept.push_back(tag);
        EXPECT_EQ(tags(list), kept);
        EXPECT_EQ(visitedNames(list), c.visited);
    }
    // The example's four elements shrink to three, as its opening comment is dropped.
    PatchList example;
    ASSERT_TRUE(example.load(examplePath, PatchList::Keep::entries));
    EXPECT_EQ(tags(example), (std::vector<std::string>{"Head", "File", "File"}));
}

TEST(PatchListTest, UnreadableFileFailsAndAddsNothing)
{
    testsupport::TempDir dir;
    PatchList list;
    EXPECT_FALSE(list.load(dir / "missing.txt"));
    EXPECT_FALSE(list.load(dir.path()));
    EXPECT_TRUE(list.elements().empty());
}

// The first Head is the one appended by hand; the other four elements come from the file. Loading
// twice into one list would therefore keep both sets.
TEST(PatchListTest, LoadAppendsToWhatIsThere)
{
    PatchList list;
    list.append(std::make_unique<HeadEntry>());
    ASSERT_TRUE(list.load(examplePath));
    EXPECT_EQ(tags(list), (std::vector<std::string>{"Head", "Comment", "Head", "File", "File"}));
}

TEST(PatchListTest, ThousandsOfEntriesKeepDocumentOrder)
{
    testsupport::TempDir dir;
    // NumRecords is far below the 5000 entries that follow, so a load that took it as a limit
    // would stop too early.
    std::string content = "<Head NumRecords=1>\n";
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) {
        names.push_back(testsupport::numbered("f", i));
        content += "<File Name=" + names.back() + " Path=d Size=" + std::to_string(i) + ">\r\n";
        // Puts 50 comments between the entries, after numbers 0, 100 and so on up to 4900. They
        // end in LF and the entries in CR LF, so one file mixes both line ends.
        if (i % 100 == 0)
            content += "# block " + std::to_string(i) + "\n";
    }
    testsupport::writeFile(dir / "list.txt", content);
    PatchList list;
    ASSERT_TRUE(list.load(dir / "list.txt"));
    EXPECT_EQ(visitedNames(list), names);
}

TEST(PatchListTest, CursorWalksEveryElement)
{
    PatchList empty;
    // On an empty list the cursor starts at its end. Moving on from there must change nothing, and
    // both queries answer null.
    PatchListIterator none(empty);
    EXPECT_EQ(none.current(), nullptr);
    none.advance();
    EXPECT_EQ(none.current(), nullptr);
    EXPECT_EQ(none.nextFile(), nullptr);

    PatchList list;
    list.append(std::make_unique<Element>("Comment"));
    list.append(std::make_unique<HeadEntry>());
    list.append(std::make_unique<Element>("Other"));
    list.append(std::make_unique<FileEntry>());
    PatchListIterator it(list);
    EXPECT_EQ(it.current(), list.elements()[0].get());
    EXPECT_EQ(it.findTag("Other"), list.elements()[2].get());
    // Asking again gives the same element, because the search begins at the current one and does
    // not move past a match.
    EXPECT_EQ(it.findTag("Other"), list.elements()[2].get());
    EXPECT_EQ(it.findTag("Head"), nullptr) << "findTag never looks back";
    // The failed search has run the cursor to the end, so going through the list again takes a new
    // iterator, as below.
    EXPECT_EQ(it.current(), nullptr);
    it.advance();
    EXPECT_EQ(it.current(), nullptr);

    PatchListIterator again(list);
    EXPECT_EQ(again.nextFile(), list.elements()[3].get());
    EXPECT_EQ(again.nextFile(), list.elements()[3].get()) << "nextFile stays on what it returned";
    EXPECT_EQ(again.current(), list.elements()[3].get());
    again.advance();
    EXPECT_EQ(again.nextFile(), nullptr);
}

// nextFile returns FileEntry pointers, so an element tagged "File" must be usable as one even when
// it was appended as a plain Element, and its attributes must survive. The move hands ownership to
// the list and leaves plain null.
TEST(PatchListTest, AppendedFileElementIsVisitedAsFileEntry)
{
    auto plain = std::make_unique<Element>("File");
    plain->setAttribute("Name", "n");
    plain->setAttribute("Path", "p");
    PatchList list;
    list.append(std::move(plain));
    PatchListIterator it(list);
    FileEntry* entry = it.nextFile();
    ASSERT_NE(entry, nullptr);
    std::string full;
    EXPECT_TRUE(entry->getFullPath(full));
    EXPECT_EQ(full, "p\\n");
}

// The joining backslash is added without looking at the parts: "a\" and "b" give two in a row, and
// an empty path gives "\b". An empty attribute counts as present; only a missing one makes the
// call fail.
TEST(FileEntryTest, FullPathJoinsPathAndName)
{
    const struct {
        const char* what;
        const char* path; // nullptr: absent
        const char* name;
        bool present;
        std::string full;
    } cases[] = {
        {"both", "data\\sounds", "bell.wav", true, "data\\sounds\\bell.wav"},
        {"path ending in a backslash", "a\\", "b", true, "a\\\\b"},
        {"empty path", "", "b", true, "\\b"},
        {"empty name", "a", "", true, "a\\"},
        {"no name", "a", nullptr, false, ""},
        {"no path", nullptr, "b", false, ""},
        {"neither", nullptr, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileEntry entry;
        if (c.path)
            entry.setAttribute("Path", c.path);
        if (c.name)
            entry.setAttribute("Name", c.name);
        std::string full = "previous";
        EXPECT_EQ(entry.getFullPath(full), c.present);
        // The two accessors differ on failure: getFullPath empties its output, while getPath below
        // leaves the previous text in place.
        EXPECT_EQ(full, c.full);
        std::string path = "previous";
        EXPECT_EQ(entry.getPath(path), c.path != nullptr);
        EXPECT_EQ(path, c.path ? c.path : "previous");
    }
}

// 3395655888 is above 2147483647, the largest signed value, so reading it through a signed number
// would change it. The text goes through a loaded file here and not through setAttribute.
TEST(FileEntryTest, CrcReadsAsAnUnsignedNumber)
{
    const struct {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"0x1F", 0}, {"4294967295", 4294967295u}, {"3395655888", 3395655888u},
        {"", 99}, // present but no number: unchanged
        {"x1", 99},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::writeFile(dir / "list.txt", "<File CRC=\"" + c.text + "\">");
        PatchList list;
        ASSERT_TRUE(list.load(dir / "list.txt"));
        PatchListIterator it(list);
        FileEntry* entry = it.nextFile();
        ASSERT_NE(entry, nullptr);
        uint32_t crc = 99;
        // True says only that the attribute is there, not that a number was read, so a caller has
        // to preset a value for text such as "x1".
        EXPECT_TRUE(entry->getCrc(crc));
        EXPECT_EQ(crc, c.crc);
    }
}

} // namespace

// A sequence is one to nineteen digits, leading zeros among them: any such
// number fits in 64 bits, and a longer text is refused even when it would fit.
TEST(HeadEntryTest, SequenceIsNineteenDigitsAtMost)
{
    const struct {
        std::string text;
        bool read;
        uint64_t sequence;
    } cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"007", true, 7},
        {"9999999999999999999", true, 9999999999999999999u},
        {"0000000000000000001", true, 1},
        {"00000000000000000001", false, 0},
        {"18446744073709551615", false, 0},
        {"", false, 0},
        {"-9", false, 0},
        {"+9", false, 0},
        {" 9", false, 0},
        {"9 ", false, 0},
        {"0x9", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HeadEntry head;
        head.setAttribute("Sequence", c.text);
        uint64_t sequence = 42;
        EXPECT_EQ(head.getSequence(sequence), c.read);
        EXPECT_EQ(sequence, c.read ? c.sequence : 42u) << "a refused sequence leaves the value alone";
    }
}
