/*
 * Checks how a FileInstaller puts new content in the place of an installed file without a moment
 * in which the target is half written. An installer is made for a target name and its FileEntry;
 * createTemporary() then hands out the file to write to, and install() renames it over the target.
 * installFrom() instead takes over a finished file that already has a name. An installer destroyed
 * before install() removes its temporary. The names are relative, so the tests that install first
 * make a temporary folder the current one, and several list the folder afterwards to show that
 * nothing else is left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "patchcore/src/install/FileInstaller.h"
#include "tests/support/TestSupport.h"

namespace {

// The permission bits with the set-id and sticky bits. A failed stat gives 0, so a missing file
// cannot pass for one with the expected mode.
unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(FileInstallerTest, ParsesOnlyOctalModes)
{
    // Bits above the nine for permissions are dropped, not refused: 4755 gives 0755 and 777777
    // gives 0777. Six digits are still accepted, seven are not, and a sign or blank spoils the
    // whole text.
    const struct {
        const char* text;
        bool ok;
        unsigned mode;
    } cases[] = {
        {"755", true, 0755}, {"0644", true, 0644},  {"4755", true, 0755}, {"777777", true, 0777},
        {"", false, 0},      {"8", false, 0},       {"75 5", false, 0},   {"rwx", false, 0},
        {"-755", false, 0},  {"1234567", false, 0},
    };
    for (const auto& c : cases) {
        unsigned mode = 0;
        EXPECT_EQ(FileInstaller::parseMode(c.text, mode), c.ok) << c.text;
        // What mode holds after a refusal is left open, so it is compared only for texts that
        // parse.
        if (c.ok) {
            EXPECT_EQ(mode, c.mode) << c.text;
        }
    }
}

TEST(FileInstallerTest, InstallReplacesInOneStepAndLeavesNoTemporary)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::writeFile(dir / "d/t.bin", "old");
    ::chmod((dir / "d/t.bin").c_str(), 0751);
    FileEntry entry;
    // The list says 600 but the target already has 0751, and 0751 is what must remain: the mode of
    // an existing file wins over the entry's.
    entry.setAttribute("Mode", "600");
    {
        FileInstaller installer("d\\t.bin", entry);
        platform::File& file = installer.createTemporary();
        file.write("new", 3);
        // Until the rename the old file is whole.
        EXPECT_EQ(testsupport::readFile(dir / "d/t.bin"), "old");
        installer.install();
    }
    EXPECT_EQ(testsupport::readFile(dir / "d/t.bin"), "new");
    EXPECT_EQ(modeOf(dir / "d/t.bin"), 0751u);
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"d/t.bin"});
}

TEST(FileInstallerTest, AbandonedInstallRemovesItsTemporary)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::writeFile(dir / "t.bin", "old");
    {
        // install() is not called, so the end of this block destroys the installer with its
        // temporary still pending.
        FileInstaller installer("t.bin", FileEntry());
        installer.createTemporary().write("partial", 7);
    }
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"t.bin"});
    EXPECT_EQ(testsupport::readFile(dir / "t.bin"), "old");
}

TEST(FileInstallerTest, FailedRenameNamesTheTargetAndKeepsIt)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    // Makes t a folder with something in it. A file cannot be renamed over a folder, so the rename
    // fails after the temporary was written well.
    testsupport::writeFile(dir / "t/inner", "old");
    FileInstaller installer("t", FileEntry());
    installer.createTemporary().write("x", 1);
    try {
        installer.install();
        FAIL() << "no exception";
    } catch (const platform::CFileException& e) {
        // The error has to carry the name the caller knows, not that of the temporary.
        EXPECT_EQ(e.fileName(), "t");
        EXPECT_TRUE(e.code());
    }
    EXPECT_EQ(testsupport::readFile(dir / "t/inner"), "old");
}

TEST(FileInstallerTest, TakesOverTheTemporaryThatAKilledRunLeftBehind)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::writeFile(dir / "t.bin", "old");
    // Exactly the name the installer will use for its own temporary. The leftover is longer than
    // the new content, so bytes kept from it would show up in t.bin.
    testsupport::writeFile(dir / (std::string("t.bin") + FileInstaller::temporarySuffix),
                           "half-written content of an earlier run");
    FileEntry entry;
    {
        FileInstaller installer("t.bin", entry);
        installer.createTemporary().write("new", 3);
        installer.install();
    }
    EXPECT_EQ(testsupport::readFile(dir / "t.bin"), "new");
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"t.bin"});
}

// A finished file is taken over only while it is still a plain file of the
// process's own: a link or a second name put in its place is refused, and
// neither the file it leads to nor the target changes.
TEST(FileInstallerTest, TakesOverOnlyAPlainFileOfItsOwn)
{
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        testsupport::TempDir dir;
        testsupport::TempDir outside;
        testsupport::ScopedCwd cwd(dir.path());
        testsupport::writeFile(dir / "t.bin", "old");
        testsupport::writeFile(outside / "secret", "outside");
        ::chmod((outside / "secret").c_str(), 0600);
        const std::string source = dir / "tmpfile";
        // Both kinds lead from tmpfile to the file outside. A hard link cannot cross file systems,
        // so the two temporary folders must lie on the same one.
        ASSERT_EQ(symbolic ? ::symlink((outside / "secret").c_str(), source.c_str())
                           : ::link((outside / "secret").c_str(), source.c_str()),
                  0);
        FileEntry entry;
        // Differs from the 0600 of the file outside on purpose: if the mode were set through the
        // link before the refusal, the last check would see it.
        entry.setAttribute("Mode", "755");
        FileInstaller installer("t.bin", entry);
        try {
            installer.installFrom("tmpfile");
            ADD_FAILURE() << "no exception";
        } catch (const platform::CFileException& e) {
            EXPECT_EQ(e.code(), platform::fileError::notOwnFile);
            EXPECT_EQ(e.fileName(), "t.bin");
        }
        EXPECT_EQ(testsupport::readFile(dir / "t.bin"), "old");
        EXPECT_EQ(testsupport::readFile(outside / "secret"), "outside");
        EXPECT_EQ(modeOf(outside / "secret"), 0600u);
    }
}
