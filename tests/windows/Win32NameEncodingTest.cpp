// Which names the ANSI code page cannot carry, as platform::isRepresentableName
// and the engine's path check see it. The answer depends on the process's
// code page: wine takes it from LANG and LC_ALL (el_GR.UTF-8 gives 1253,
// ja_JP.UTF-8 932, C.UTF-8 1252), so the Windows build's tests run this once
// in each (QUILLET_EXPECT_CODE_PAGE names the one a run is for).
//
// What wine answers, checked byte by byte: in 1252 every byte from 0x01 to
// 0xFF converts, the five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) included, each to the C1 control of the same number (as
// Windows does); so under 1252 no name is refused for its bytes. In 1253 the
// undefined 0xAA, 0xD2 and 0xFF are refused (Windows' own table may give them
// private-use characters instead, and take the name). In 932 a lead byte
// without its second byte (at the end, or before a byte no pair may end with)
// is refused, and so are the bytes 932 leaves undefined (0xA0, 0xFD to 0xFF).
#include "platform/NameEncoding.h"

#include "patchcore/src/install/SafePath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string allBytesButNul()
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

struct Row {
    std::string name;
    bool representable;
};

} // namespace

TEST(Win32NameEncoding, RunsInTheCodePageItWasStartedFor)
{
    const char* expected = std::getenv("QUILLET_EXPECT_CODE_PAGE");
    if (!expected || !*expected)
        GTEST_SKIP() << "no code page asked for; this process has " << GetACP();
    EXPECT_EQ(std::to_string(GetACP()), expected) << "LANG does not choose the code page any more";
}

TEST(Win32NameEncoding, RefusesOnlyWhatTheAnsiCodePageHasNoCharacterFor)
{
    std::vector<Row> rows = {{"", true}, {"data\\plain.txt", true}};
    switch (GetACP()) {
    case 1252:
        rows.push_back({"data\\caf\xE9.txt", true});
        rows.push_back({"\x81\x8D\x8F\x90\x9D", true});
        rows.push_back({allBytesButNul(), true});
        break;
    case 1253:
        rows.push_back({"data\\\xE1\xE2\xE3.txt", true}); // alpha beta gamma
        rows.push_back({"data\\\xAA.txt", false});
        rows.push_back({"x\xD2", false});
        rows.push_back({"\xFF", false});
        break;
    case 932:
        rows.push_back({"data\\\x82\xA0.txt", true}); // hiragana a
        rows.push_back({"data\\\x81", false});        // a lead byte at the end
        rows.push_back({"data\\\x81 x", false});      // a space cannot end a pair
        rows.push_back({"data\\\xFD", false});        // no character in 932
        break;
    default:
        GTEST_SKIP() << "no cases for code page " << GetACP();
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.size() < 40 ? row.name : "every byte");
        EXPECT_EQ(platform::isRepresentableName(row.name), row.representable);
        const std::string why = SafePath::problem(row.name);
        if (row.representable)
            EXPECT_EQ(why.find("code page"), std::string::npos) << why;
        else
            EXPECT_EQ(why, "it holds bytes that this computer's code page (the ANSI code page) has no character for");
    }
}
