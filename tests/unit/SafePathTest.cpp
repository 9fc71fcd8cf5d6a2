#include <gtest/gtest.h>

#include "patchcore/src/SafePath.h"

TEST(SafePathTest, KeepsServerPathsInsideTheWorkingDirectory)
{
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"data\\x.bin", true},
        {".\\x", true},
        {"a\\b\\c\\d", true},
        {"..x\\y..", true}, // dots inside a name are ordinary
        {"a\\...\\b", true},
        {"", true},
        {"..", false},
        {"..\\..\\x", false},
        {"../x", false},
        {"a\\..\\..\\x", false},
        {"a/../x", false},
        {"a\\..", false},
        {"\\x", false},
        {"/etc/x", false},
        {"\\\\server\\share\\x", false},
        {"C:\\x", false},
        {"C:x", false},
        {"a\\b:c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePath::isInside(c.path), c.inside) << c.path;
}
