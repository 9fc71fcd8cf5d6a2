// The list writer against the list reader: what the writer accepts reads back
// as the same values, names and tags; what it refuses is written nowhere.
#include "patchcore/ListWriter.h"
#include "patchcore/PatchList.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Values the reader could take apart: white space at either end or inside,
// quotes, the closing mark, line ends, bytes above 127, a value longer than
// one input block.
const std::vector<std::string>& awkwardValues()
{
    // Built once and returned by reference. No value holds a zero byte or CR LF, and none that
    // needs quoting holds both kinds of quote; the writer refuses those, as a later test shows.
    // The last value is 140001 bytes long, with a space in the middle that forces quotes around
    // all of it.
    static const std::vector<std::string> values = {
        "plain",
        "",
        " leading space",
        "\tleading tab",
        "\vleading vertical tab",
        "\fleading form feed",
        "\nleading line end",
        "trailing space ",
        "trailing form feed\f",
        "inner\vvertical tab",
        "a b",
        "a\tb",
        "a\nb",
        "a\rb",
        "\r",
        "ends in CR\r",
        "a>b",
        ">",
        "\"",
        "'",
        "\"leading double",
        "'leading single",
        "trailing double\"",
        "it's here",
        "say \"hi\"",
        "inner\"and'both",
        "=",
        "x=y",
        "#not a comment",
        "<File Name=x>",
        "dir\\sub\\name.bin",
        "\x01\x7f\x80\xff",
        std::string(70000, 'x') + " " + std::string(70000, 'y'),
    };
    return values;
}

TEST(ListWriterTest, EveryAcceptedValueReadsBackTheSame)
{
    ListWriter writer;
    // An element with no attributes, which must read back with a count of zero. It takes index 0,
    // the shared element index 1, and the single ones start at index 2.
    ASSERT_TRUE(writer.openElement("Head"));
    writer.closeElement();
    // All values in one element, then each in an element of its own.
    ASSERT_TRUE(writer.openElement("Values"));
    const std::vector<std::string>& values = awkwardValues();
    // The index makes each attribute name unique. The reading loop builds the names in the same
    // way, so a value is compared with the one written under its own number.
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(writer.addAttribute(testsupport::numbered("V", static_cast<long long>(i)), values[i]))
            << testing::PrintToString(values[i]);
    writer.closeElement();
    // Alone in its element, each value stands directly before the closing mark, where a wrong end
    // would swallow the mark or lose bytes.
    for (const std::string& value : values) {
        ASSERT_TRUE(writer.openElement("One"));
        ASSERT_TRUE(writer.addAttribute("Value", value));
        writer.closeElement();
    }

    testsupport::TempDir dir;
    testsupport::writeFile(dir / "list", writer.text());
    PatchList list;
    ASSERT_TRUE(list.load(dir / "list"));
    // The exact count shows that values such as "<File Name=x>" or "a>b" did not end an element
    // early or start another.
    ASSERT_EQ(list.elements().size(), 2 + values.size());
    EXPECT_EQ(list.elements()[0]->getTag(), "Head");
    EXPECT_EQ(list.elements()[0]->attributeCount(), 0u);
    const Element& all = *list.elements()[1];
    EXPECT_EQ(all.getTag(), "Values");
    // Likewise, "a b" or "x=y" must not fall apart into further attributes.
    EXPECT_EQ(all.attributeCount(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Cut to 40 characters to keep the longest value out of the failure output.
        SCOPED_TRACE(testing::PrintToString(values[i].substr(0, 40)));
        std::string read;
        EXPECT_TRUE(all.getAttribute(testsupport::numbered("V", static_cast<long long>(i)), read));
        EXPECT_EQ(read, values[i]);
        const Element& one = *list.elements()[2 + i];
        EXPECT_EQ(one.getTag(), "One");
        EXPECT_EQ(one.attributeCount(), 1u);
        // Cleared so that the value read from the shared element cannot pass for this one.
        read.clear();
        EXPECT_TRUE(one.getAttribute("Value", read));
        EXPECT_EQ(read, values[i]);
    }
}

TEST(ListWriterTest, QuotesOnlyWhereTheReaderNeedsIt)
{
    // A value stays bare unless it is empty, starts with a quote or white space, or holds a space,
    // a line end or the closing mark inside. So "\vv" is quoted and "v\v" is not. Double quotes
    // are the usual choice; a value that holds a double quote gets single ones, as say "hi" does.
    const struct {
        std::string value;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"dir\\a.bin", "dir\\a.bin"},
        {"inner\"and'both", "inner\"and'both"},
        {"trailing'", "trailing'"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a>b", "\"a>b\""},
        {"\vv", "\"\vv\""},
        {"v\v", "v\v"},
        {"\"q\"", "'\"q\"'"},
        {"'q'", "\"'q'\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"a\rb", "\"a\rb\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        // Filled beforehand to show that quoteValue replaces the string and does not append to it.
        std::string out = "before";
        EXPECT_TRUE(ListWriter::quoteValue(c.value, out));
        EXPECT_EQ(out, c.written);
    }
}

TEST(ListWriterTest, RefusesWhatWouldReadBackDifferently)
{
    // The s suffix keeps the bytes after an embedded zero, where a plain literal would end. A CR
    // on its own is accepted; only CR followed by LF is refused, because the reader would drop the
    // CR.
    const std::string values[] = {
        "a\0b"s,          "\0"s,
        "line\r\nend",    // read as "line\nend"
        "\"both' quoted", // needs quoting and holds both quotes
        "both \" and '",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        std::string out = "before";
        EXPECT_FALSE(ListWriter::quoteValue(value, out));
        // On refusal the output string keeps its old content.
        EXPECT_EQ(out, "before");
        ListWriter writer;
        ASSERT_TRUE(writer.openElement("File"));
        EXPECT_FALSE(writer.addAttribute("Name", value));
        // The tag is still open at this point, so the text has no closing mark. A refused
        // attribute does not even leave the space that would separate it.
        EXPECT_EQ(writer.text(), "<File") << "a refused value writes nothing";
    }

    // A name is refused when it is empty, starts with white space or the closing mark, or holds
    // "=", a zero byte or CR LF. White space or a closing mark further in is allowed, as the next
    // test shows.
    const std::string names[] = {"", " Name", "\vName", ">Name", "Na=me", "Na\0me"s, "Na\r\nme"};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_FALSE(ListWriter::isWritableName(name));
        ListWriter writer;
        ASSERT_TRUE(writer.openElement("File"));
        // The value is harmless, so the name alone causes the refusal.
        EXPECT_FALSE(writer.addAttribute(name, "value"));
        EXPECT_EQ(writer.text(), "<File");
    }

    // Tags are stricter than names: a space, tab, line end or closing mark is refused at any
    // position, even the lone CR that a name may hold. "Comment" is refused as a word, not for its
    // characters.
    const std::string tags[] = {"",       "Comment", " File",  "\fFile", "Fi le",
                                "Fi\tle", "Fi\nle",  "Fi\rle", "Fi>le",  "Fi\0le"s};
    for (const std::string& tag : tags) {
        SCOPED_TRACE(testing::PrintToString(tag));
        EXPECT_FALSE(ListWriter::isWritableTag(tag));
        ListWriter writer;
        EXPECT_FALSE(writer.openElement(tag));
        // A refused tag leaves no opening mark behind, so the caller can go on with another
        // element.
        EXPECT_EQ(writer.text(), "");
    }
}

TEST(ListWriterTest, AcceptedNamesAndTagsReadBackTheSame)
{
    const std::string names[] = {"Name", "a b", "trailing ", "\"quoted\"", "#", "x>y", "\x80", "a\rb"};
    // "=" is allowed here although a name may not hold it, and "#tag" must come back as an
    // element, not as a comment.
    const std::string tags[] = {"File", "#tag", "x=y", "\"q\"", "a\vb", "\xff"};
    ListWriter writer;
    for (const std::string& tag : tags) {
        ASSERT_TRUE(writer.openElement(tag)) << testing::PrintToString(tag);
        // Each value is built from its name, so a mix-up between attributes would show. The space
        // in it forces quoting, and for the name "quoted" with its own double quotes the value
        // goes into single ones.
        for (const std::string& name : names)
            ASSERT_TRUE(writer.addAttribute(name, name + " value")) << testing::PrintToString(name);
        writer.closeElement();
    }

    testsupport::TempDir dir;
    testsupport::writeFile(dir / "list", writer.text());
    PatchList list;
    ASSERT_TRUE(list.load(dir / "list"));
    ASSERT_EQ(list.elements().size(), std::size(tags));
    for (size_t i = 0; i < std::size(tags); ++i) {
        const Element& element = *list.elements()[i];
        EXPECT_EQ(element.getTag(), tags[i]);
        // The count is checked as well as the lookups, since a name split in two would leave an
        // extra attribute that no lookup asks for.
        EXPECT_EQ(element.attributeCount(), std::size(names));
        for (const std::string& name : names) {
            std::string value;
            EXPECT_TRUE(element.getAttribute(name, value)) << testing::PrintToString(name);
            EXPECT_EQ(value, name + " value");
        }
    }
}

} // namespace
