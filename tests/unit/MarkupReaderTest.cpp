// The markup reading steps and Element: tags, attributes, comments, numbers.
#include "patchcore/Element.h"
#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/src/list/MarkupReader.h"
#include "patchcore/TextInput.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TextInputFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using testsupport::drain;
using MarkupTest = testsupport::TextInputFile;

// Outside an element, text, blanks, quotes, = and > are all skipped, and only < or # stops the
// search. The mark is answered but left unread, because readTag must still see it to tell an
// element from a comment. At the end of input the answer is -1 with nothing left.
TEST_F(MarkupTest, SkipToMarkupStopsBeforeTheMark)
{
    const struct {
        std::string content;
        int result;
        // What drain still finds after the call, which pins how far the step read as well as what
        // it answered.
        std::string rest;
    } cases[] = {
        {"text > = ' \"\n#c", '#', "#c"},
        {"\r\n  <File>", '<', "<File>"},
        {"#", '#', "#"},
        {"no marks at all\n", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        open(c.content);
        EXPECT_EQ(skipToMarkup(input), c.result);
        EXPECT_EQ(drain(input), c.rest);
    }
}

// A refusal eats leading blanks but not the character that is no mark: " \n\tx" leaves "x". An
// empty input, or one of blanks alone, is refused in the same way.
TEST_F(MarkupTest, ReadTagRefusesWhatIsNoMark)
{
    const struct {
        std::string content;
        std::string rest;
    } cases[] = {
        {"x<File>", "x<File>"}, {" \n\tx", "x"}, {">", ">"}, {"", ""}, {"  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        open(c.content);
        // A value no reading could produce here, so the check below shows that a refusal leaves
        // the caller's tag untouched.
        std::string tag = "before";
        EXPECT_FALSE(readTag(input, tag));
        EXPECT_EQ(tag, "before");
        EXPECT_EQ(drain(input), c.rest);
    }
}

// The answer is the character that ended the value, and that character is consumed: "Name=v
// Path=p" answers the blank and leaves "Path=p". After a closing quote the > is still unread, so a
// caller has to read on to learn whether the element ends. Blanks after = are skipped, but one
// before it stays in the name, as in "Size ". At the end of input the answer is -1, with name and
// value holding what was read so far.
TEST_F(MarkupTest, ReadAttributeAnswersWhatEndedTheValue)
{
    const struct {
        std::string content;
        int result;
        std::string name;
        std::string value;
        std::string rest;
    } cases[] = {
        {" Name=v>x", '>', "Name", "v", "x"},
        {"Name=v Path=p", ' ', "Name", "v", "Path=p"},
        {"Name='a b'>", '\'', "Name", "a b", ">"},
        {"Name=\"a\"", '"', "Name", "a", ""},
        {"Size =\n 5\t", '\t', "Size ", "5", ""},
        {"Name=v", -1, "Name", "v", ""},
        {"Name", -1, "Name", "", ""},
        {"Name='v", -1, "Name", "v", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        open(c.content);
        std::string name;
        std::string value;
        EXPECT_EQ(readAttribute(input, name, value), c.result);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
        // Must come last, since draining uses up the input.
        EXPECT_EQ(drain(input), c.rest);
    }
}

// One element read as the loader reads it: readTag, then readBody.
struct ElementCase {
    // Also becomes the test's name, so labels must still differ once everything but letters and
    // digits has turned into underscores.
    const char* what;
    std::string content;
    // Blanks around the tag are dropped but a slash is kept: "</File>" gives "/File" and "<File/>"
    // gives "File/".
    std::string tag;
    bool closed; // readBody's answer
    // The complete set, not a selection: the test compares its size too. An attribute cut off by
    // the end of input is not in it.
    std::map<std::string, std::string> attributes;
    std::string rest;
};

// Each content must begin with its own < or #, because the test expects skipToMarkup to answer the
// first character. In the rows that end early, an attribute counts only once something has ended
// its value: "<File Name=a" stores none, while "<File Name=a " stores Name and still reports the
// element as not closed. The 0xFF row guards against taking that byte for the -1 that means end of
// input.
const ElementCase elementCases[] = {
    {"no attributes", "<File>x", "File", true, {}, "x"},
    {"whitespace around the tag", "< File >x", "File", true, {}, "x"},
    {"slash belongs to the tag", "<File/>", "File/", true, {}, ""},
    {"quoted values", "<File Name=\"a b\" Path='c'>", "File", true, {{"Name", "a b"}, {"Path", "c"}}, ""},
    {"no space after a closing quote",
     "<File Name=\"a\"Path=\"b\">",
     "File",
     true,
     {{"Name", "a"}, {"Path", "b"}},
     ""},
    {"unquoted value closes the element", "<File Name=a>x", "File", true, {{"Name", "a"}}, "x"},
    {"unquoted value then blank", "<File Name=a >x", "File", true, {{"Name", "a"}}, "x"},
    {"blank before = belongs to the name", "<File Size =5>", "File", true, {{"Size ", "5"}}, ""},
    {"later value wins", "<File Name=a Name=b>", "File", true, {{"Name", "b"}}, ""},
    {"element over three lines",
     "<File\nName=a\r\nPath=b\n>x",
     "File",
     true,
     {{"Name", "a"}, {"Path", "b"}},
     "x"},
    {"> inside quotes", "<File Name=\"x>y\">", "File", true, {{"Name", "x>y"}}, ""},
    {"apostrophe inside double quotes", "<File Name=\"it's\">", "File", true, {{"Name", "it's"}}, ""},
    {"empty unquoted value", "<File Name=>x", "File", true, {{"Name", ""}}, "x"},
    {"empty value before blank and >", "<File Name= >x", "File", true, {{"Name", ""}}, "x"},
    {"# and < are ordinary inside", "<File Name=a#b<c>", "File", true, {{"Name", "a#b<c"}}, ""},
    {"empty name", "<File =v>", "File", true, {{"", "v"}}, ""},
    {"line end inside a name", "<File Na\nme=v>", "File", true, {{"Na\nme", "v"}}, ""},
    {"vertical tab does not end a tag", "<File\vName=a>", "File\vName=a", true, {}, ""},
    {"byte 0xFF starts a name", "<\xffTag \xffName=v>", "\xffTag", true, {{"\xffName", "v"}}, ""},
    {"other tags read alike", "</File>", "/File", true, {}, ""},
    {"lower-case tag", "<file Name=a>", "file", true, {{"Name", "a"}}, ""},

    // End of input before the element is closed.
    {"unterminated quote", "<File Name=\"a", "File", false, {}, ""},
    {"unquoted value at the end", "<File Name=a", "File", false, {}, ""},
    {"no > after the last value", "<File Name=a ", "File", false, {{"Name", "a"}}, ""},
    {"no > after a quoted value", "<File Name='a'\n", "File", false, {{"Name", "a"}}, ""},
    {"name without =", "<File Name", "File", false, {}, ""},
    {"nothing after the tag", "<File", "File", false, {}, ""},
    {"only <", "<", "", false, {}, ""},

    // Comments: "Text" is the rest of the line.
    {"# comment", "# files\nrest", "Comment", true, {{"Text", " files"}}, "rest"},
    {"# at the end", "#", "Comment", true, {{"Text", ""}}, ""},
    {"comment with CR LF", "#a b\r\nrest", "Comment", true, {{"Text", "a b"}}, "rest"},
    {"comment keeps markup", "#<File Name=x>\n", "Comment", true, {{"Text", "<File Name=x>"}}, ""},
    {"Comment tag", "<Comment note>\nx", "Comment", true, {{"Text", "note>"}}, "x"},
    {"Comment tag closed at once", "<Comment>\nx", "Comment", true, {{"Text", ">"}}, "x"},
    {"Comment tag ended by a line end",
     "<Comment\nnext line\nx",
     "Comment",
     true,
     {{"Text", "next line"}},
     "x"},
    {"Comment tag at the end", "<Comment", "Comment", true, {{"Text", ""}}, ""},
    {"comment of 255 characters",
     "#" + std::string(255, 'c') + "\nx",
     "Comment",
     true,
     {{"Text", std::string(255, 'c')}},
     "x"},
    {"longer comment keeps 255 and skips the rest of its line",
     "#" + std::string(255, 'c') + "<File Name=x>\n<Head>",
     "Comment",
     true,
     {{"Text", std::string(255, 'c')}},
     "<Head>"},
    {"very long comment at the end",
     "#" + std::string(100000, 'c'),
     "Comment",
     true,
     {{"Text", std::string(255, 'c')}},
     ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ElementCase. A failing case is then reported by its label.
void PrintTo(const ElementCase& c, std::ostream* os)
{
    *os << c.what;
}

// Has no state of its own; each row runs as a separate test, so a fatal failure in one does not
// hide the others.
class ElementReadTest : public ::testing::TestWithParam<ElementCase> {};

// The order of the steps matters: the tag from readTag goes into the Element before readBody runs,
// and a Comment's body is read as the rest of a line, not as attributes.
TEST_P(ElementReadTest, ReadsAsSpecified)
{
    const ElementCase& c = GetParam();
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "list.txt", c.content);
    TextInput input;
    ASSERT_TRUE(input.open(dir / "list.txt"));

    ASSERT_EQ(skipToMarkup(input), c.content[0]);
    // For a lone < the tag must come back empty, which a tag that started out empty could not
    // prove.
    std::string tag = "unset";
    ASSERT_TRUE(readTag(input, tag));
    EXPECT_EQ(tag, c.tag);
    Element element(tag);
    EXPECT_EQ(element.readBody(input), c.closed);
    // The loop below looks up expected names only, so a surplus attribute would show nowhere but
    // in this count.
    EXPECT_EQ(element.attributeCount(), c.attributes.size());
    for (const auto& [name, value] : c.attributes) {
        std::string read;
        EXPECT_TRUE(element.getAttribute(name, read)) << testing::PrintToString(name);
        EXPECT_EQ(read, value);
    }
    // Reading must stop right behind the element, or the next one in a list would lose its
    // beginning.
    EXPECT_EQ(drain(input), c.rest);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "# comment" becomes
// "__comment".
INSTANTIATE_TEST_SUITE_P(Cases, ElementReadTest, ::testing::ValuesIn(elementCases),
                         [](const ::testing::TestParamInfo<ElementCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A failed lookup leaves the output as it was, setting a name again replaces its value without
// adding an entry, and a copy shares nothing with its source.
TEST(ElementTest, AttributesAreSetReplacedAndCopied)
{
    Element element("File");
    std::string out = "untouched";
    EXPECT_FALSE(element.getAttribute("Name", out));
    EXPECT_EQ(out, "untouched");

    element.setAttribute("Name", "a");
    element.setAttribute("Name", "b");
    EXPECT_EQ(element.attributeCount(), 1u);
    EXPECT_TRUE(element.getAttribute("Name", out));
    EXPECT_EQ(out, "b");
    EXPECT_FALSE(element.getAttribute("name", out)) << "names are case-sensitive";

    // Both a replacement and an addition are made on the copy, so either kind of shared storage
    // would show in the original.
    Element copy(element);
    copy.setAttribute("Name", "c");
    copy.setAttribute("Path", "p");
    EXPECT_TRUE(element.getAttribute("Name", out));
    EXPECT_EQ(out, "b");
    EXPECT_FALSE(element.getAttribute("Path", out));
    EXPECT_EQ(copy.getTag(), "File");

    // Held as Element pointers, the entries are also destroyed through the base class, which
    // relies on its virtual destructor.
    std::unique_ptr<Element> head = std::make_unique<HeadEntry>();
    // Built from a plain Element, the entry must take over the attributes along with the tag.
    std::unique_ptr<Element> file = std::make_unique<FileEntry>(copy);
    EXPECT_EQ(head->getTag(), "Head");
    EXPECT_EQ(file->getTag(), "File");
    EXPECT_TRUE(file->getAttribute("Path", out));
    EXPECT_EQ(out, "p");
}

// The attributes share one packed store, each length written before its
// text: lengths that take one, two and three bytes, names of any byte, and
// replacements by longer and shorter values must leave every other one whole.
TEST(ElementTest, EveryAttributeStaysWholeThroughReplacements)
{
    // The lengths sit on edges: 127 is the largest that fits in seven bits, 128 the first that
    // does not, and 16384 the first that needs more than fourteen. The s suffix keeps the text
    // behind the NUL byte, which a plain literal would lose on conversion to a string.
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"Name", "a"},
        {"", "empty name"},
        {"Empty", ""},
        {"\xff\x80High", std::string(127, '\x81')},
        {std::string(128, 'n'), std::string(128, 'v')},
        {"Long", std::string(16384, '\xfe')},
        {"Nul\0inside"s, "v\0v"s},
    };
    Element element("File");
    for (const auto& [name, value] : attributes)
        element.setAttribute(name, value);
    // Each in turn replaced, by a much longer value and then a shorter one.
    for (size_t i = 0; i < attributes.size(); ++i) {
        // Growing first and shrinking afterwards moves the neighbours' data both ways. The short
        // value stays in place for the following rounds.
        for (const std::string& replacement : {std::string(20000, 'r'), std::string("s")}) {
            element.setAttribute(attributes[i].first, replacement);
            EXPECT_EQ(element.attributeCount(), attributes.size());
            for (size_t j = 0; j < attributes.size(); ++j) {
                std::string out;
                ASSERT_TRUE(element.getAttribute(attributes[j].first, out)) << i << " " << j;
                // Entries before i have ended on "s", entry i holds the current replacement, and
                // later ones are still original. With i = 2, entries 0 and 1 read "s" and entries
                // 3 to 6 their first values.
                EXPECT_EQ(out, j < i ? "s" : j == i ? replacement : attributes[j].second) << i << " " << j;
            }
        }
    }
    std::string out;
    // "Nul" is what the stored name would shrink to if it were compared as a C string; "Nam" is an
    // ordinary prefix of "Name".
    EXPECT_FALSE(element.getAttribute("Nul", out)) << "a name is compared whole";
    EXPECT_FALSE(element.getAttribute("Nam", out));
}

// Leading white space and one sign are accepted, then decimal digits up to the first other
// character, so "0x1F" gives 0. Values out of range stop at the nearest limit: "4294967296" gives
// the maximum, not the 0 that cutting it to 32 bits would leave.
TEST(ElementTest, IntAttributeTakesTheLeadingInteger)
{
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    const struct {
        std::string text;
        int32_t value;
    } cases[] = {
        {"1480", 1480},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {" \t\v\f\r\n-42", -42},
        {"+7", 7},
        {"- 5", 0},
        {"0x1F", 0},
        {"007", 7},
        {"2147483647", max},
        {"-2147483648", min},
        {"2147483648", max},
        {"-2147483649", min},
        {"4294967296", max},
        {"99999999999999999999999", max},
        {"-99999999999999999999999", min},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Element element("File");
        element.setAttribute("Size", c.text);
        int32_t out = -77;
        // The answer says only that the attribute exists. Text without digits, such as "abc",
        // still answers true and writes 0 over the -77.
        EXPECT_TRUE(element.getIntAttribute("Size", out));
        EXPECT_EQ(out, c.value);
    }
    Element empty("File");
    int32_t out = -77;
    EXPECT_FALSE(empty.getIntAttribute("Size", out));
    EXPECT_EQ(out, -77);
}

// Unlike the signed reading, text without digits leaves the output alone, though the answer is
// still true. A minus sign negates modulo 2^32, so "-1" gives the maximum and "-4294967295" gives
// 1. A magnitude that does not fit gives the maximum whatever its sign, as "-4294967296" shows.
TEST(ElementTest, UnsignedAttributeReadsLikeScanfLu)
{
    // Differs from every number the rows can yield, so finding it afterwards means nothing was
    // written.
    constexpr uint32_t keep = 123456;
    constexpr uint32_t max = std::numeric_limits<uint32_t>::max();
    const struct {
        std::string text;
        uint32_t value;
    } cases[] = {
        {"3141", 3141},   {"4294967295", max}, {"4294967296", max},  {"99999999999999999999999", max},
        {"-1", max},      {"-4294967295", 1},  {"-4294967296", max}, {"+12", 12},
        {" \n\t12x", 12}, {"0x1F", 0},         {"007", 7},           {"abc", keep},
        {"", keep},       {"+", keep},         {"-", keep},          {"- 1", keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Element element("File");
        element.setAttribute("CRC", c.text);
        uint32_t out = keep;
        EXPECT_TRUE(element.getUnsignedAttribute("CRC", out));
        EXPECT_EQ(out, c.value);
    }
    Element empty("File");
    uint32_t out = keep;
    // Here false means the attribute is absent; an unreadable number cannot be told from the
    // answer, only from the unchanged output.
    EXPECT_FALSE(empty.getUnsignedAttribute("CRC", out));
    EXPECT_EQ(out, keep);
}

} // namespace
