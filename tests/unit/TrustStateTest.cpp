// The record of accepted lists: round trip, replacement through a new file, a
// failed write that leaves the old record, and a damaged file (what a power cut
// leaves too) refused rather than read as empty.
#include "patchcore/TrustState.h"

#include <csignal>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

TEST(TrustStateTest, RecordsTheHighestSequencePerList)
{
    TempDir dir;
    std::string file = dir / "patchlist.state";
    TrustState state(file);
    ASSERT_TRUE(state.load()); // missing: empty
    EXPECT_EQ(state.sequence("client.lst"), 0u);
    ASSERT_TRUE(state.record("client.lst", 12));
    ASSERT_TRUE(state.record("patcher list.lst", 3));
    ASSERT_TRUE(state.record("client.lst", 13));

    TrustState again(file);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.sequence("client.lst"), 13u);
    EXPECT_EQ(again.sequence("patcher list.lst"), 3u);
    EXPECT_EQ(again.sequence("other"), 0u);
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"patchlist.state"});
}

TEST(TrustStateTest, NamesWithLineEndsAreNotRecorded)
{
    TempDir dir;
    TrustState state(dir / "s");
    EXPECT_FALSE(state.record("a\nb", 1));
    EXPECT_FALSE(state.record("", 1));
    EXPECT_FALSE(testsupport::exists(dir / "s"));
}

TEST(TrustStateTest, DamagedFilesAreRefused)
{
    TempDir dir;
    const std::string header = "# the highest sequence of each signed patch list accepted here\n";
    const std::string damaged[] = {
        "x client.lst\n", "12\n", "12 client.lst", " 12 a\n", "99999999999999999999 a\n", "12 \n",
        // What a power cut can leave of a file whose content never reached the
        // disk: nothing, the blocks it was given still unwritten, or its start.
        "", std::string(4096, '\0'), header, header + "12 client.l",
    };
    for (size_t i = 0; i < std::size(damaged); ++i) {
        testsupport::writeFile(dir / "s", damaged[i]);
        TrustState state(dir / "s");
        EXPECT_FALSE(state.load()) << "case " << i;
    }
    testsupport::writeFile(dir / "s", "# comment\n\n7 a b\n");
    TrustState state(dir / "s");
    ASSERT_TRUE(state.load());
    EXPECT_EQ(state.sequence("a b"), 7u);
}

TEST(TrustStateTest, TheFileIsReplacedWholeAndAFailedWriteLeavesTheOldOne)
{
    TempDir dir;
    const std::string file = dir / "patchlist.state";
    TrustState state(file);
    ASSERT_TRUE(state.record("client.lst", 12));
    const std::string before = testsupport::readFile(file);
    // A second name of the old file keeps it: the new record is a new file
    // renamed over the name, never the old one rewritten in place.
    ASSERT_EQ(::link(file.c_str(), (dir / "old").c_str()), 0);
    ASSERT_TRUE(state.record("patcher.lst", 3));
    EXPECT_EQ(testsupport::readFile(dir / "old"), before);
    ASSERT_EQ(::unlink((dir / "old").c_str()), 0);

    // The disk fills while the new record is written: in a child, so that the
    // limit and the ignored signal do not reach other tests.
    const std::string whole = testsupport::readFile(file);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {whole.size() + 8, whole.size() + 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 1;
        try {
            state.record(std::string(100, 'n'), 1);
        } catch (const platform::CFileException& e) {
            status = e.code() == std::errc::file_too_large && state.sequence(std::string(100, 'n')) == 0 ? 0 : 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testsupport::readFile(file), whole);
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"patchlist.state"});
    TrustState again(file);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.sequence("client.lst"), 12u);
    EXPECT_EQ(again.sequence("patcher.lst"), 3u);
}
