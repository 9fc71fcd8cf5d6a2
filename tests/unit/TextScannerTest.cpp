// The byte input (block reads, CR LF, put-back, NUL) and the scanner's reads.
#include "patchcore/TextInput.h"
#include "patchcore/src/list/TextScanner.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TextInputFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace std::string_literals;

namespace {

using testsupport::drain;
using TextInputTest = testsupport::TextInputFile;

// One input serves all the cases in turn, so the end reached in one must not leak into the next.
TEST_F(TextInputTest, LineEndsArriveAsTheyWouldInTextMode)
{
    const struct {
        std::string content;
        std::string delivered;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb", "a\rb"},                 // a lone CR stays
        {"a\r\r\nb", "a\r\nb"},           // only the CR right before the LF goes
        {"a\n\rb", "a\n\rb"},             // LF CR is no pair
        {"ends in CR\r", "ends in CR\r"}, // CR as the very last byte
        {"\r\n", "\n"},
        {"", ""},
        {"\x80\xff\x01\x7f", "\x80\xff\x01\x7f"}, // bytes are not decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        open(c.content);
        EXPECT_EQ(drain(input), c.delivered);
        EXPECT_EQ(input.get(), -1) << "end of input must stay the end";
        // get answers -1 both at a real end and after a failure; only failed tells them apart.
        EXPECT_FALSE(input.failed());
    }
}

// Whether a CR is dropped depends on the byte after it, which may not be loaded yet. With block -
// 1 filler bytes at offsets 0 to block - 2, the CR is the last byte of the first block and the LF
// the first of the second.
TEST_F(TextInputTest, BlockBoundariesDoNotChangeWhatIsRead)
{
    const size_t block = TextInput::blockSize;
    const struct {
        const char* what;
        std::string content;
        std::string delivered;
    } cases[] = {
        {"CR LF split over two blocks", std::string(block - 1, 'x') + "\r\ny",
         std::string(block - 1, 'x') + "\ny"},
        {"lone CR at the end of a block", std::string(block - 1, 'x') + "\ry",
         std::string(block - 1, 'x') + "\ry"},
        {"CR ending a file of exactly one block", std::string(block - 1, 'x') + "\r",
         std::string(block - 1, 'x') + "\r"},
        {"CR LF right after a block", std::string(block, 'x') + "\r\n", std::string(block, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.content);
        EXPECT_EQ(drain(input), c.delivered);
    }
}

// The odd 123 bytes leave a partly filled last block after five full ones, so a short final read
// is covered too.
TEST_F(TextInputTest, LargeInputIsDeliveredWhole)
{
    // Random bytes without NUL or CR pass through unchanged, over many blocks.
    std::string content = testsupport::randomBytes(5 * TextInput::blockSize + 123, 7);
    for (char& ch : content) {
        // A NUL would end the input early and a CR before an LF would be dropped, and either would
        // make the delivered text differ from content. Line feeds can stay, as they pass
        // unchanged.
        if (ch == '\0' || ch == '\r')
            ch = 'z';
    }
    open(content);
    EXPECT_EQ(drain(input), content);
    EXPECT_FALSE(input.failed());
}

TEST_F(TextInputTest, PutBackGivesTheCharacterOnceMore)
{
    open("ab\r\nc");
    EXPECT_EQ(input.get(), 'a');
    input.unget('a');
    EXPECT_EQ(input.get(), 'a');
    EXPECT_EQ(input.get(), 'b');
    EXPECT_EQ(input.get(), '\n');
    // What goes back is the delivered character, not the two bytes it came from: the CR LF returns
    // as a single line feed, and 'c' follows it.
    input.unget('\n');
    EXPECT_EQ(input.get(), '\n');
    EXPECT_EQ(input.get(), 'c');
    EXPECT_EQ(input.get(), -1);
    input.unget(-1);
    EXPECT_EQ(input.get(), -1) << "putting back the end must not bring a character back";
    // A real character can still be put back after the end was reached. It is delivered once, and
    // then the end returns.
    input.unget('c');
    EXPECT_EQ(input.get(), 'c');
    EXPECT_EQ(input.get(), -1);
}

TEST_F(TextInputTest, NulEndsTheInputAndMarksItFailed)
{
    // The s suffix keeps the bytes from the NUL on; a plain literal turned into a std::string
    // would stop there and the case would hold no NUL at all. In "a\r\0\n" the CR is not directly
    // before the LF, so it is delivered before the input fails.
    const struct {
        const char* what;
        std::string content;
        std::string before;
    } cases[] = {
        {"NUL in the middle", "ab\0cd"s, "ab"},
        {"NUL first", "\0abc"s, ""},
        {"NUL after a CR", "a\r\0\n"s, "a\r"},
        {"NUL in a later block", std::string(TextInput::blockSize + 5, 'x') + "\0tail"s,
         std::string(TextInput::blockSize + 5, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.content);
        EXPECT_EQ(drain(input), c.before);
        EXPECT_TRUE(input.failed());
        EXPECT_EQ(input.get(), -1) << "nothing after the NUL may be delivered";
    }
}

TEST_F(TextInputTest, MissingFileDoesNotOpen)
{
    EXPECT_FALSE(input.open(dir / "missing.txt"));
    // A caller that reads in spite of the failed open gets the end at once.
    EXPECT_EQ(input.get(), -1);
}

TEST(TextScannerBlockTest, ReadsRunAcrossBlocks)
{
    // The delimiter, or a CR LF, lands just before, on and just after a block boundary.
    testsupport::TempDir dir;
    const size_t block = TextInput::blockSize;
    // Unquoted, the CR sits at offset at - 1, the LF at at and the delimiter at at + 2; an opening
    // quote moves each one further. So the CR LF is split over two blocks at at = block unquoted
    // and at at = block - 1 quoted, while at = block - 2 puts the unquoted delimiter first in the
    // second block.
    for (size_t at = block - 2; at <= block + 1; ++at) {
        for (const bool quoted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "at " << at << (quoted ? " quoted" : ""));
            std::string text(at - 1, 'a');
            text[at / 2] = '\r'; // a lone CR inside the run
            text += "\r\nb";
            // The cut drops only the CR of the CR LF. The lone one at at / 2 lies within the first
            // at - 1 characters and has to come through.
            const std::string expected = text.substr(0, at - 1) + "\nb";
            const std::string content = quoted ? "\"" + text + "\"rest" : text + "=rest";
            testsupport::writeFile(dir / "scan.txt", content);
            TextInput input;
            ASSERT_TRUE(input.open(dir / "scan.txt"));
            TextScanner scanner(input);
            std::string out;
            EXPECT_EQ(scanner.readValue("=", out), quoted ? '"' : '=');
            EXPECT_EQ(out, expected);
            // The remainder is read from the input itself, not through the scanner, so this fails
            // if the scanner took anything beyond the delimiter or closing quote.
            EXPECT_EQ(drain(input), "rest");
        }
    }
}

// One scanner operation on an input, what it answers, what it leaves in out
// (which starts as "junk") and what remains unread.
enum class Op { skipSpaceKeep, skipSpaceTake, skipSpaceInLine, skipChars, readUntil, readValue };

struct ScanCase {
    const char* what;
    std::string input;
    Op op;
    // A set of single characters, not a sequence: with " \t\n\r>" the first of the five to appear
    // ends the text.
    std::string delimiters; // readUntil, readValue
    int count;              // skipChars
    // The character that stopped the operation as a value from 0 to 255, so that byte 0xa0 is 160
    // and cannot be taken for the -1 of the end. For skipChars it is the count dropped, or -1 if
    // the input ended first: asking 3 of "ab" gives -1, asking 2 gives 2.
    int result;
    std::string out;
    std::string rest;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScanCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.what;
}

class TextScannerTest : public ::testing::TestWithParam<ScanCase> {};

// Runs one operation on a fresh file and compares three things: the answer, the text left in out
// and the unread rest. The rest shows whether the stopping character was consumed, which the
// answer alone cannot.
TEST_P(TextScannerTest, ReadsAsSpecified)
{
    const ScanCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string name = dir / "scan.txt";
    testsupport::writeFile(name, c.input);
    TextInput input;
    ASSERT_TRUE(input.open(name));
    TextScanner scanner(input);

    // A starting value that is not empty separates an operation that clears out from one that
    // never touches it: readUntil on "  \n" must leave "", the skip operations must leave "junk".
    std::string out = "junk";
    int result = 0;
    switch (c.op) {
    case Op::skipSpaceKeep:
        // With false the character found is reported but stays unread: " \t\n\v\f\rx!" answers 'x'
        // and leaves "x!". With true it leaves "!".
        result = scanner.skipSpace(false);
        break;
    case Op::skipSpaceTake:
        result = scanner.skipSpace(true);
        break;
    case Op::skipSpaceInLine:
        result = scanner.skipSpaceInLine();
        break;
    case Op::skipChars:
        result = scanner.skipChars(c.count);
        break;
    case Op::readUntil:
        result = scanner.readUntil(c.delimiters, out);
        break;
    case Op::readValue:
        result = scanner.readValue(c.delimiters, out);
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(drain(input), c.rest);
}

// Reaching the end is no reason to discard text: an unterminated "'abc\n" answers -1 yet leaves
// "abc\n" in out. A quote counts as one only at the start of a value, so in "v a=l#\"" it is
// ordinary text.
const ScanCase scanCases[] = {
    // skipSpace: the fixed whitespace class, nothing more.
    {"all six whitespace characters", " \t\n\v\f\rx!", Op::skipSpaceKeep, "", 0, 'x', "junk", "x!"},
    {"take consumes the character", " \t\n\v\f\rx!", Op::skipSpaceTake, "", 0, 'x', "junk", "!"},
    {"only whitespace", " \r\n\t ", Op::skipSpaceKeep, "", 0, -1, "junk", ""},
    {"empty input", "", Op::skipSpaceTake, "", 0, -1, "junk", ""},
    {"no-break space is no whitespace", "\xa0x", Op::skipSpaceKeep, "", 0, 0xa0, "junk", "\xa0x"},
    {"byte 0x85 is no whitespace", "\x85", Op::skipSpaceTake, "", 0, 0x85, "junk", ""},
    {"a lone CR is whitespace", "\r\rk", Op::skipSpaceKeep, "", 0, 'k', "junk", "k"},

    // skipSpaceInLine: the same class, but a line feed stops it and stays.
    {"stops at a line feed", " \t\v\f\r\nx", Op::skipSpaceInLine, "", 0, '\n', "junk", "\nx"},
    {"stops at a CR LF", " \r\nx", Op::skipSpaceInLine, "", 0, '\n', "junk", "\nx"},
    {"stops at text", "  x\n", Op::skipSpaceInLine, "", 0, 'x', "junk", "x\n"},
    {"line feed right away", "\n", Op::skipSpaceInLine, "", 0, '\n', "junk", "\n"},
    {"only blanks", " \t", Op::skipSpaceInLine, "", 0, -1, "junk", ""},

    // skipChars
    {"drops n characters", "abcd", Op::skipChars, "", 3, 3, "junk", "d"},
    {"CR LF counts as one", "\r\nb", Op::skipChars, "", 1, 1, "junk", "b"},
    {"end on the last one", "ab", Op::skipChars, "", 3, -1, "junk", ""},
    {"exactly to the end", "ab", Op::skipChars, "", 2, 2, "junk", ""},

    // readUntil: leading whitespace skipped, delimiter consumed, not stored.
    {"key up to =", "  key = v\n", Op::readUntil, "=", 0, '=', "key ", " v\n"},
    {"line breaks inside", "a\nb=c", Op::readUntil, "=", 0, '=', "a\nb", "c"},
    {"end before a delimiter", " abc", Op::readUntil, "=", 0, -1, "abc", ""},
    {"only whitespace clears out", "  \n", Op::readUntil, "=", 0, -1, "", ""},
    {"first of several delimiters", "name>rest", Op::readUntil, " \t\n\r>", 0, '>', "name", "rest"},
    {"delimiter right away", "  >x", Op::readUntil, " >", 0, '>', "", "x"},
    {"CR LF ends a line", "a b\r\nc", Op::readUntil, "\n", 0, '\n', "a b", "c"},
    {"lone CR stays in the text", "a\rb\n", Op::readUntil, "\n", 0, '\n', "a\rb", ""},
    {"vertical tab is no delimiter", "a\vb c", Op::readUntil, " \t\n\r>", 0, ' ', "a\vb", "c"},

    // readValue: quoted or as readUntil.
    {"double quotes", "  \"a b\"c", Op::readValue, "\n", 0, '"', "a b", "c"},
    {"apostrophes hold a double quote", "'say \"hi\"'\n", Op::readValue, "\n", 0, '\'', "say \"hi\"", "\n"},
    {"double quotes hold an apostrophe", "\"it's\"", Op::readValue, " >", 0, '"', "it's", ""},
    {"quoted text spans lines", "\"a\r\nb\"", Op::readValue, "\n", 0, '"', "a\nb", ""},
    {"everything literal inside quotes", "\"x> =#<\ty\">", Op::readValue, " \t\n\r>", 0, '"', "x> =#<\ty",
     ">"},
    {"empty quotes", "\"\"\n", Op::readValue, "\n", 0, '"', "", "\n"},
    {"unterminated quote", "'abc\n", Op::readValue, "\n", 0, -1, "abc\n", ""},
    {"unquoted up to the delimiter", "  v a=l#\"\nz", Op::readValue, "\n", 0, '\n', "v a=l#\"", "z"},
    {"unquoted ended by >", "x>y", Op::readValue, " \t\n\r>", 0, '>', "x", "y"},
    {"unquoted runs to the end", "abc", Op::readValue, "\n", 0, -1, "abc", ""},
    {"nothing left", " \n ", Op::readValue, "\n", 0, -1, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextScannerTest, ::testing::ValuesIn(scanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique within the suite. Every other character becomes an
                             // underscore, so "unquoted ended by >" turns into
                             // "unquoted_ended_by__", and two labels that differ only in
                             // punctuation would collide.
                             std::string name;
                             // The cast to unsigned char is needed because isalnum is undefined
                             // for negative values other than EOF, which a plain char can hold.
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
