// Loading KEY=VALUE configuration files and looking keys up.
#include "patchcore/PatchConfig.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// Writes small configuration files to a temporary folder, loads them with PatchConfig and checks
// both the answer of load and what lookup finds afterwards. A failed load is not an empty one:
// entries completed before the failure can still be looked up, so failing cases list entries too.
// The table holds the rules for keys, values, comments and line ends. Separate tests compare LF
// with CR LF files, try paths that cannot be read and place a line end across a block boundary.
struct ConfigCase {
    const char* what;
    std::string content;
    bool loads;
    // Must be found even when loads is false, as A is in "A=1\nB=2", where only B is lost.
    std::vector<std::pair<std::string, std::string>> found;
    // Must not be found. Near misses of a stored key belong here, such as the same key without its
    // trailing blank.
    std::vector<std::string> absent;
};

// An unquoted value is complete only at its line end, a quoted one at its closing quote. Without a
// final line end B=2 is therefore dropped and the load fails, while B="2" is kept. Whitespace
// before a key is skipped, but blanks and line ends inside it stay, so BROKEN and the line C=3
// make one key, "BROKEN\nC". Only a CR directly before LF belongs to the line end: "z\r\r\n" gives
// "z\r".
const ConfigCase configCases[] = {
    // One line of the file each, followed by a line end.
    {"plain entry", "APPLICATION_NAME=Devu Zoza\n", true, {{"APPLICATION_NAME", "Devu Zoza"}}, {}},
    {"leading blanks",
     "   \t APPLICATION_NAME=Devu Zoza\n",
     true,
     {{"APPLICATION_NAME", "Devu Zoza"}},
     {" APPLICATION_NAME"}},
    {"blank before the =",
     "APPLICATION_NAME = Devu Zoza\n",
     true,
     {{"APPLICATION_NAME ", "Devu Zoza"}},
     {"APPLICATION_NAME"}},
    {"# inside a value",
     "APPLICATION_NAME=Devu Zoza # beta\n",
     true,
     {{"APPLICATION_NAME", "Devu Zoza # beta"}},
     {}},
    {"= inside a value", "BUGREPORT_URL=a=b\n", true, {{"BUGREPORT_URL", "a=b"}}, {}},
    {"empty quoted value", "KEY=\"\"\n", true, {{"KEY", ""}}, {}},
    {"double-quoted value", "KEY=\"a b\"\n", true, {{"KEY", "a b"}}, {}},
    {"apostrophes hold a double quote", "KEY='say \"hi\"'\n", true, {{"KEY", "say \"hi\""}}, {}},
    {"comment line", "#HTTP_SERVER=old\n", true, {}, {"HTTP_SERVER", "#HTTP_SERVER"}},

    // Values.
    {"trailing blanks stay", "KEY=v \t \n", true, {{"KEY", "v \t "}}, {}},
    {"blanks after the = are skipped", "KEY=  \t v\n", true, {{"KEY", "v"}}, {}},
    {"value starting with =", "KEY==b\n", true, {{"KEY", "=b"}}, {}},
    // An unquoted value ends at its own line end, also when it is empty: the
    // next line stays an entry of its own.
    {"= at the line end gives an empty value",
     "KEY=\nNEXT=1\nOTHER=2\n",
     true,
     {{"KEY", ""}, {"NEXT", "1"}, {"OTHER", "2"}},
     {}},
    {"empty report address keeps the server",
     "BUGREPORT_URL=\nHTTP_SERVER=patch.example.invalid\n",
     true,
     {{"BUGREPORT_URL", ""}, {"HTTP_SERVER", "patch.example.invalid"}},
     {}},
    {"blanks after = up to the line end give an empty value",
     "KEY= \t\v\f\nNEXT=1\n",
     true,
     {{"KEY", ""}, {"NEXT", "1"}},
     {}},
    {"= at a CR LF line end gives an empty value",
     "KEY=\r\nNEXT=1\r\n",
     true,
     {{"KEY", ""}, {"NEXT", "1"}},
     {}},
    {"empty value on the last line", "A=1\nB=\n", true, {{"A", "1"}, {"B", ""}}, {}},
    {"a quote on the next line is no value of the line before",
     "KEY=\n\"x\"=1\n",
     true,
     {{"KEY", ""}, {"\"x\"", "1"}},
     {}},
    {"quoted value over two lines", "KEY=\"a\nb\"\n", true, {{"KEY", "a\nb"}}, {}},
    {"text after a closing quote starts the next key",
     "A=\"x\"B=2\nC=\"y\" junk\nD=3\n",
     true,
     {{"A", "x"}, {"B", "2"}, {"C", "y"}, {"junk\nD", "3"}},
     {"D"}},
    {"bytes are kept as they are", "NAME=\xe9t\xe9 \x80\xff\n", true, {{"NAME", "\xe9t\xe9 \x80\xff"}}, {}},

    // Keys.
    {"# inside a key is ordinary", "A#B=1\n", true, {{"A#B", "1"}}, {}},
    {"keys are case-sensitive",
     "HTTP_SERVER=h\n",
     true,
     {{"HTTP_SERVER", "h"}},
     {"http_server", "Http_Server"}},
    {"the later of two entries wins", "K=1\nK=2\n", true, {{"K", "2"}}, {}},
    {"line without = joins the next line",
     "A=1\nBROKEN\nC=3\n",
     true,
     {{"A", "1"}, {"BROKEN\nC", "3"}},
     {"BROKEN", "C"}},

    // Comments and blank lines.
    {"comments and blank lines anywhere",
     "#first\n#second\n\n  \nA=1\n\n # indented\nB=2\n#last\n",
     true,
     {{"A", "1"}, {"B", "2"}},
     {}},
    {"comment as last line without line end", "A=1\n#last", true, {{"A", "1"}}, {}},
    {"empty file", "", true, {}, {"", "A"}},
    {"only whitespace and comments", " \n\t\r\n# c\n  # d\n\v\f", true, {}, {""}},

    // Line ends.
    {"CR LF line ends",
     "A=1\r\nB=\"x\r\ny\"\r\n#c\r\nC=3\r\n",
     true,
     {{"A", "1"}, {"B", "x\ny"}, {"C", "3"}},
     {}},
    {"lone CR stays in a value", "A=x\ry\r\nB=z\r\r\n", true, {{"A", "x\ry"}, {"B", "z\r"}}, {}},
    {"lone CR between entries is whitespace", "A=1\n\rB=2\n\r", true, {{"A", "1"}, {"B", "2"}}, {"\rB"}},

    // End of file.
    {"unquoted last line without line end", "A=1\nB=2", false, {{"A", "1"}}, {"B"}},
    {"quoted last line without line end", "A=1\nB=\"2\"", true, {{"A", "1"}, {"B", "2"}}, {}},
    {"unterminated quote", "A=1\nB=\"2\nC=3\n", false, {{"A", "1"}}, {"B", "C"}},
    {"key without = at the end", "A=1\nBROKEN\n", false, {{"A", "1"}}, {"BROKEN"}},
    {"nothing after the last = and no line end", "A=1\nB=", false, {{"A", "1"}}, {"B"}},
    {"only blanks after the last = and no line end", "A=1\nB= \t", false, {{"A", "1"}}, {"B"}},

    // NUL bytes end reading and fail the load.
    {"NUL between entries", "A=1\n\0B=2\n"s, false, {{"A", "1"}}, {"B"}},
    {"NUL inside a value", "A=1\nB=x\0y\n"s, false, {{"A", "1"}}, {"B"}},
    {"NUL at the end", "A=1\n\0"s, false, {{"A", "1"}}, {}},
    {"NUL in a comment", "#x\0\nA=1\n"s, false, {}, {"A"}},
};

TEST(PatchConfigTest, LoadsAsSpecified)
{
    testsupport::TempDir dir;
    for (const ConfigCase& c : configCases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir / "patch.cfg";
        testsupport::writeFile(name, c.content);
        // New for each case, since an entry left from an earlier file could make a key appear that
        // has to be absent.
        PatchConfig config;
        // Expected and not asserted, because the lookups below also have to run after a load that
        // was meant to fail.
        EXPECT_EQ(config.load(name), c.loads);
        for (const auto& [key, expected] : c.found) {
            // The preset value tells a stored empty value from a lookup that wrote nothing: for
            // "KEY=" the result must be "" and not "unset".
            std::string value = "unset";
            EXPECT_TRUE(config.lookup(key, value)) << testing::PrintToString(key);
            EXPECT_EQ(value, expected) << testing::PrintToString(key);
        }
        for (const std::string& key : c.absent) {
            std::string value = "unset";
            EXPECT_FALSE(config.lookup(key, value)) << testing::PrintToString(key);
            EXPECT_EQ(value, "unset") << "a failed lookup must leave the value alone";
        }
    }
}

// Loads the example file twice, once with each kind of line end. A \r that was not removed would
// show at the end of a value.
TEST(PatchConfigTest, CrLfFileReadsLikeLfFile)
{
    testsupport::TempDir dir;
    const std::string lf = testsupport::readFile(QUILLET_SOURCE_DIR "/tests/fixtures/example-patch.cfg");
    std::string crlf;
    // The fixture has to keep plain LF ends. A line already ending in \r\n would become \r\r\n
    // here, and the additional \r would stay in its value.
    for (char ch : lf)
        crlf += ch == '\n' ? "\r\n"s : std::string(1, ch);
    testsupport::writeFile(dir / "lf.cfg", lf);
    testsupport::writeFile(dir / "crlf.cfg", crlf);

    PatchConfig fromLf;
    PatchConfig fromCrLf;
    ASSERT_TRUE(fromLf.load(dir / "lf.cfg"));
    ASSERT_TRUE(fromCrLf.load(dir / "crlf.cfg"));
    // Both loads are compared with written-out values and not with each other, as two equally
    // wrong results would agree. The list has to follow the fixture when an entry there changes;
    // keys that are not listed are not checked.
    const std::pair<const char*, const char*> expected[] = {
        {"APPLICATION_NAME", "Devu Zoza"},
        {"QUILLETER_EXE", "Quillet.exe"},
        {"CLIENT_EXE", "client.exe"},
        {"PATCHER_EXE", "Patch.exe"},
        {"LATEST_CLIENT", "client.txt"},
        {"LATEST_PATCHER", "patcher.txt"},
        {"HTTP_SERVER", "patch.example.invalid"},
        {"HTTP_DIR", "/patch"},
        {"FTP_SERVER", "ftp.example.invalid"},
        {"FTP_DIR", "pub/patch"},
        {"BUGREPORT_URL", "http://report.example.invalid/report?subject=%s&body=%s"},
    };
    for (const auto& [key, value] : expected) {
        std::string a;
        std::string b;
        EXPECT_TRUE(fromLf.lookup(key, a)) << key;
        EXPECT_TRUE(fromCrLf.lookup(key, b)) << key;
        EXPECT_EQ(a, value);
        EXPECT_EQ(b, value);
    }
}

// Both attempts use the same object, so the lookup at the end covers what either of them might
// have left behind.
TEST(PatchConfigTest, UnreadableFileFailsAndStoresNothing)
{
    testsupport::TempDir dir;
    PatchConfig config;
    EXPECT_FALSE(config.load(dir / "missing.cfg"));
    EXPECT_FALSE(config.load(dir.path())) << "a directory is no configuration file";
    std::string value;
    EXPECT_FALSE(config.lookup("", value));
}

TEST(PatchConfigTest, LargeValueAcrossBlocks)
{
    // A value longer than one read block, with a CR LF ending on the boundary.
    testsupport::TempDir dir;
    // "KEY=" takes 4 bytes and the value 65531, so the \r is byte 65535, the last one of the first
    // 64 KiB, and the \n is the first byte after it. Changing the key's length means changing the
    // 5 as well.
    const std::string value(64 * 1024 - 5, 'v');
    testsupport::writeFile(dir / "big.cfg", "KEY=" + value + "\r\nNEXT=1\r\n");
    PatchConfig config;
    ASSERT_TRUE(config.load(dir / "big.cfg"));
    std::string read;
    EXPECT_TRUE(config.lookup("KEY", read));
    // A \r judged without the byte that follows it would be kept as a lone CR and make the value
    // one byte too long.
    EXPECT_EQ(read, value);
    // Shows that reading goes on correctly behind the boundary, with the \n taken as part of the
    // line end before.
    EXPECT_TRUE(config.lookup("NEXT", read));
    EXPECT_EQ(read, "1");
}

} // namespace
