// The detail under "Cannot open the configuration file ...": the folder looked
// in, and where and why reading stopped, for each way loading fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "appcore/ConfigFailure.h"
#include "patchcore/PatchConfig.h"
#include "tests/support/TestSupport.h"

// Files that fail to load are described in words, and the words are compared in full. Each case
// first proves that loading fails and then asks for the description by file name alone. The second
// test gives a name with a folder in it and expects that folder in the answer.
TEST(ConfigFailure, SaysTheFolderAndWhereReadingStopped)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    // Asked of the system after the change of directory, because the path it reports can differ
    // from the one used to get there, for example through a symbolic link.
    const std::string folder = std::filesystem::current_path().string();
    // The line numbers count from 1. The content with a NUL byte needs an explicit length, as a
    // plain literal would end at that byte.
    struct Case {
        const char* name;
        std::string content; // empty: no file
        std::string detail;
    } cases[] = {
        {"absent.cfg", "", "Looked for it in " + folder + ": there is no such file there."},
        {"unterminated.cfg", "A=1\n# note\nB=2",
         "Reading it in " + folder + " stopped at line 3: the last entry has no line end (add a new line after it)."},
        {"noequals.cfg", "A=1\r\nHTTP_SERVER\n\n", "Reading it in " + folder + " stopped at line 2: the entry \"HTTP_SERVER\" has no \"=\"."},
        {"nul.cfg", std::string("A=1\nB=2\nC=\0x\nD=4\n", 16), "Reading it in " + folder + " stopped at line 3: it holds a NUL byte there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty())
            testsupport::writeFile(dir / c.name, c.content);
        PatchConfig config;
        // The loaded object is not passed on: the description below gets just the name.
        EXPECT_FALSE(config.load(c.name)) << "each case is one that fails to load";
        EXPECT_EQ(describeConfigFailure(c.name), c.detail);
    }
}

TEST(ConfigFailure, AFileInAFolderIsLookedForThere)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    ::mkdir((dir / "conf").c_str(), 0755);
    // The backslash is taken as a folder separator. The folder exists, so the file is the one
    // thing missing.
    const std::string detail = describeConfigFailure("conf\\patch.cfg");
    EXPECT_EQ(detail, "Looked for it in " + (std::filesystem::current_path() / "conf").string() +
                          ": there is no such file there.");
}
