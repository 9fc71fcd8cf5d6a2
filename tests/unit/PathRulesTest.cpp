#include <gtest/gtest.h>

#include <string>

#include "patchcore/PathRules.h"

namespace {

using System = PathRules::System;

struct Row {
    std::string path;
    const char* posix;   // a part of the reason, or nullptr when the path may be used
    const char* windows; // the same under the Windows rules
};

void expectRows(const Row* begin, const Row* end)
{
    for (const Row* row = begin; row != end; ++row) {
        for (System system : {System::posix, System::windows}) {
            const char* expected = system == System::posix ? row->posix : row->windows;
            const std::string why = PathRules::problem(row->path, system);
            SCOPED_TRACE((system == System::posix ? "posix: " : "windows: ") + row->path);
            if (expected == nullptr)
                EXPECT_EQ(why, "");
            else
                EXPECT_NE(why.find(expected), std::string::npos) << why;
        }
    }
}

} // namespace

TEST(PathRulesTest, KeepsServerPathsInsideTheWorkingDirectoryOnBothSystems)
{
    const char* outside = "out of the installation";
    const char* absolute = "absolute path";
    const char* colon = "\":\"";
    const char* slash = "second folder separator";
    const Row rows[] = {
        {"data\\x.bin", nullptr, nullptr},
        {".\\x", nullptr, nullptr},
        {"a\\b\\c\\d", nullptr, nullptr},
        {"..x\\y..", nullptr, "ends in a dot"}, // dots inside a name are ordinary
        {"a\\...\\b", nullptr, "ends in a dot"},
        {"", nullptr, nullptr},
        {"a\\\\b", nullptr, nullptr}, // an empty Path's separator doubled, as getFullPath makes it
        {"..", outside, outside},
        {"..\\..\\x", outside, outside},
        {"../x", outside, slash},
        {"a\\..\\..\\x", outside, outside},
        {"a/../x", outside, slash},
        {"a\\..", outside, outside},
        {"\\x", absolute, absolute},
        {"/etc/x", absolute, absolute},
        {"\\\\server\\share\\x", absolute, absolute},
        {"C:\\x", colon, colon},
        {"C:x", colon, colon},
        {"a\\b:c", colon, colon},
        {"a\\b:stream:$DATA", colon, colon},
        // The system would see "..": the check must see what the system sees.
        {std::string("..\0\\x", 4), "NUL", "NUL"},
        {std::string("a\\x\0y", 5), "NUL", "NUL"},
    };
    expectRows(std::begin(rows), std::end(rows));
}

TEST(PathRulesTest, RefusesWhatWindowsTakesForAnotherFileOrCannotHold)
{
    const char* device = "device name on Windows";
    const char* cannotHold = "which Windows names cannot hold";
    const Row rows[] = {
        // Device names in any component, any case, with or without an extension.
        {".\\aux", nullptr, device},
        {".\\aux.txt", nullptr, device},
        {".\\Com1", nullptr, device},
        {"data\\nul.dat", nullptr, device},
        {"CON\\x.bin", nullptr, device},
        {"a\\b\\prn.tar.gz", nullptr, device},
        {"data\\lpt9", nullptr, device},
        {"data\\NUL .txt", nullptr, device}, // spaces before the extension are dropped
        {"data\\conin$", nullptr, device},
        {"data\\CONOUT$", nullptr, device},
        {"data\\com\xB9", nullptr, device}, // COM and a superscript 1 in the Latin-1 code pages
        {"data\\LPT\xB3.log", nullptr, device},
        // Names that only look like them.
        {"data\\com10", nullptr, nullptr},
        {"data\\com0", nullptr, nullptr},
        {"data\\lpt", nullptr, nullptr},
        {"data\\auxiliary.txt", nullptr, nullptr},
        {"data\\my.aux", nullptr, nullptr},
        {"data\\con-fig", nullptr, nullptr},
        {"data\\x.con", nullptr, nullptr},
        {"data\\com\xB4", nullptr, nullptr},
        // Windows drops a final dot or space: the list would name another file.
        {"data\\x.", nullptr, "ends in a dot"},
        {"data\\x ", nullptr, "ends in a space"},
        {"data.\\x", nullptr, "ends in a dot"},
        {"data \\x", nullptr, "ends in a space"},
        {"data\\ x", nullptr, nullptr},
        {"data\\.x", nullptr, nullptr},
        {".\\.\\x", nullptr, nullptr},
        // "/" is a separator of its own on Windows; the list's is "\".
        {"data/x", nullptr, "second folder separator"},
        {"data\\x/y", nullptr, "second folder separator"},
        // Characters no Windows name holds.
        {"data\\a<b", nullptr, cannotHold},
        {"data\\a>b", nullptr, cannotHold},
        {"data\\a\"b", nullptr, cannotHold},
        {"data\\a|b", nullptr, cannotHold},
        {"data\\a?b", nullptr, cannotHold},
        {"d*\\x", nullptr, cannotHold},
        {"data\\a\x01" "b", nullptr, "control character 0x01"},
        {"data\\a\tb", nullptr, "control character 0x09"},
        {"data\\a\x1F", nullptr, "control character 0x1f"},
        {"data\\a\x7F" "b", nullptr, nullptr},
        // Bytes above ASCII are the code page's business (the system's check), not these rules'.
        {"data\\caf\xE9.txt", nullptr, nullptr},
        {"data\\\xE6\x97\xA5\xE6\x9C\xAC.txt", nullptr, nullptr},
    };
    expectRows(std::begin(rows), std::end(rows));
}

TEST(PathRulesTest, ReasonNamesTheComponentAndWhatWindowsDoesWithIt)
{
    EXPECT_EQ(PathRules::problem("data\\Aux.txt", System::windows), "\"Aux.txt\" is a device name on Windows");
    EXPECT_EQ(PathRules::problem("read me \\x", System::windows),
              "\"read me \" ends in a space, which Windows drops from a name");
    EXPECT_EQ(PathRules::problem("a\\b?", System::windows), "\"b?\" holds \"?\", which Windows names cannot hold");
    EXPECT_EQ(PathRules::problem("a/b", System::windows),
              "it holds \"/\", which Windows takes as a second folder separator");
}
