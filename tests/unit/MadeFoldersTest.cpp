#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patchcore/src/install/MadeFolders.h"
#include "platform/File.h"
#include "tests/support/TestSupport.h"

// One object over a run's steps: a folder is made when it is missing at its
// first file, asked for once (what is taken away behind its back afterwards is
// not made again), and a folder that could not be made is asked for again.
TEST(MadeFoldersTest, MakesEachFolderOnceAndAsksAgainAfterAFailure)
{
    enum class Before { nothing, removeFolders, plantFile, removeFile };
    const struct {
        const char* label;
        Before before;
        const char* path;
        bool made;
        std::vector<std::string> folders; // which of a, a/b, a/c, x exist after the step
    } steps[] = {
        {"first file of a folder", Before::nothing, "a\\b", true, {"a", "a/b"}},
        {"a second file there", Before::nothing, "a\\b", true, {"a", "a/b"}},
        {"a sibling", Before::nothing, "a\\c", true, {"a", "a/b", "a/c"}},
        // Known now: not asked for again, so not made again either.
        {"after it was taken away", Before::removeFolders, "a\\b", true, {"a"}},
        {"a file in the way", Before::plantFile, "x\\y", false, {"a"}},
        {"the file gone", Before::removeFile, "x\\y", true, {"a", "x"}},
    };
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    MadeFolders made;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        switch (step.before) {
        case Before::nothing:
            break;
        case Before::removeFolders:
            ASSERT_EQ(platform::removeDirectory(platform::NativeName{platform::localName("a/b")}), std::error_code());
            ASSERT_EQ(platform::removeDirectory(platform::NativeName{platform::localName("a/c")}), std::error_code());
            break;
        case Before::plantFile:
            testsupport::writeFile(dir / "x", "in the way");
            break;
        case Before::removeFile:
            ASSERT_EQ(platform::removeFile("x"), std::error_code());
            break;
        }
        EXPECT_EQ(!made.createDirectories(step.path), step.made);
        for (const std::string folder : {"a", "a/b", "a/c", "x"}) {
            platform::FileStatus status;
            const bool isFolder = !platform::queryFileStatus(folder, status) && status.directory;
            const bool expected =
                std::find(step.folders.begin(), step.folders.end(), folder) != step.folders.end();
            EXPECT_EQ(isFolder, expected) << folder;
        }
    }
}
