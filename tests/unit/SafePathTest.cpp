/*
 * Checks that an entry's Path and Name are joined with a backslash into a local path, that there
 * is none when either is missing or the result breaks the rules of the system the test runs on,
 * and that a refusal carries the reason PathRules gives.
 */
#include <gtest/gtest.h>

#include "patchcore/PathRules.h"
#include "patchcore/src/install/SafePath.h"

namespace {

// A null argument leaves its attribute unset, which is a different input from an empty string: the
// cases below cover both.
FileEntry entry(const char* path, const char* name)
{
    FileEntry file;
    if (path)
        file.setAttribute("Path", path);
    if (name)
        file.setAttribute("Name", name);
    return file;
}

} // namespace

TEST(SafePathTest, AnEntryHasALocalPathOnlyWhenThisSystemsRulesAllowIt)
{
    EXPECT_EQ(SafePath::localPath(entry("data", "x.bin")), "data\\x.bin");
    EXPECT_EQ(SafePath::localPath(entry(".", "x")), ".\\x");
    EXPECT_EQ(SafePath::localPath(entry(nullptr, "x")), std::nullopt);
    EXPECT_EQ(SafePath::localPath(entry("data", nullptr)), std::nullopt);
    EXPECT_EQ(SafePath::localPath(entry("..", "x")), std::nullopt);
    EXPECT_EQ(SafePath::localPath(entry("", "x")), std::nullopt); // "\x"
    EXPECT_EQ(SafePath::localPath(entry("C:", "x")), std::nullopt);

    // A name only Windows refuses is refused exactly where the Windows rules apply.
    for (const char* name : {"aux.txt", "x.", "a?b"}) {
        SCOPED_TRACE(name);
        const bool windows = PathRules::local == PathRules::System::windows;
        EXPECT_EQ(SafePath::localPath(entry("data", name)).has_value(), !windows);
        // An empty reason means the path is allowed, so problem and localPath have to agree on
        // each name.
        EXPECT_EQ(SafePath::problem(std::string("data\\") + name).empty(), !windows);
    }
}

TEST(SafePathTest, ProblemIsTheRulesReason)
{
    EXPECT_EQ(SafePath::problem("data\\x.bin"), "");
    EXPECT_EQ(SafePath::problem("a\\..\\..\\x"), PathRules::problem("a\\..\\..\\x", PathRules::local));
}
