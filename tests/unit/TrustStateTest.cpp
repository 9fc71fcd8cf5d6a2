// The record of accepted lists: round trip with the keys, the records older
// programs wrote (no key), replacement through a new file, a failed write that
// leaves the old record, and a damaged file (what a power cut leaves too)
// refused rather than read as empty.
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

namespace {

const std::string header = "# the highest sequence of each signed patch list accepted here\n";
// Key ids as a list's Signature names them.
const std::string oldKey = "72a16a9e6c31ad09";
const std::string newKey = "9d1fa9d2897591ab";

} // namespace

TEST(TrustStateTest, RecordsTheHighestSequencePerList)
{
    TempDir dir;
    std::string file = dir / "patchlist.state";
    TrustState state(file);
    ASSERT_TRUE(state.load()); // missing: empty
    EXPECT_EQ(state.sequence("client.lst"), 0u);
    EXPECT_EQ(state.find("client.lst"), nullptr);
    ASSERT_TRUE(state.record("client.lst", 12, oldKey));
    ASSERT_TRUE(state.record("patcher list.lst", 3, oldKey));
    ASSERT_TRUE(state.record("client.lst", 13, newKey));

    TrustState again(file);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.sequence("client.lst"), 13u);
    ASSERT_NE(again.find("client.lst"), nullptr);
    EXPECT_EQ(again.find("client.lst")->keyId, newKey);
    EXPECT_EQ(again.sequence("patcher list.lst"), 3u);
    EXPECT_EQ(again.find("patcher list.lst")->keyId, oldKey);
    EXPECT_EQ(again.sequence("other"), 0u);
    EXPECT_EQ(again.find("other"), nullptr);
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"patchlist.state"});
    // Each key on the line after its sequence, which programs that record no
    // key read as a comment.
    EXPECT_EQ(testsupport::readFile(file), header + "13 client.lst\n#key " + newKey +
                                               " client.lst\n3 patcher list.lst\n#key " + oldKey +
                                               " patcher list.lst\n");
}

TEST(TrustStateTest, RecordsWithoutAKeyAreReadAndKeptAsTheyWere)
{
    TempDir dir;
    const std::string file = dir / "patchlist.state";
    // As programs that record no key wrote it.
    testsupport::writeFile(file, header + "9 client.lst\n4 patcher.lst\n");
    TrustState state(file);
    ASSERT_TRUE(state.load());
    ASSERT_NE(state.find("client.lst"), nullptr);
    EXPECT_EQ(state.find("client.lst")->sequence, 9u);
    EXPECT_EQ(state.find("client.lst")->keyId, "");
    ASSERT_TRUE(state.record("client.lst", 10, newKey));
    // The other record still names no key: it is written as it was read.
    EXPECT_EQ(testsupport::readFile(file),
              header + "10 client.lst\n#key " + newKey + " client.lst\n4 patcher.lst\n");
    TrustState again(file);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.find("patcher.lst")->keyId, "");
    EXPECT_EQ(again.find("client.lst")->keyId, newKey);

    // A later sequence line for the same list without its key line is a
    // record of no known key.
    testsupport::writeFile(file, header + "9 client.lst\n#key " + oldKey + " client.lst\n10 client.lst\n");
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.find("client.lst")->sequence, 10u);
    EXPECT_EQ(again.find("client.lst")->keyId, "");
}

TEST(TrustStateTest, NamesWithLineEndsAreNotRecorded)
{
    TempDir dir;
    TrustState state(dir / "s");
    EXPECT_FALSE(state.record("a\nb", 1, oldKey));
    EXPECT_FALSE(state.record("", 1, oldKey));
    // Nor a key id that is not one: it could not be read back.
    for (const std::string& key : {std::string(), oldKey.substr(1), oldKey + "0",
                                   std::string("0123456789ABCDEF"), std::string("0123456789abcde ")})
        EXPECT_FALSE(state.record("client.lst", 1, key)) << key;
    EXPECT_FALSE(testsupport::exists(dir / "s"));
}

TEST(TrustStateTest, DamagedFilesAreRefused)
{
    TempDir dir;
    const std::string key = "#key " + oldKey + " client.lst\n";
    const std::string damaged[] = {
        "x client.lst\n",
        "12\n",
        "12 client.lst",
        " 12 a\n",
        "99999999999999999999 a\n",
        "12 \n",
        // What a power cut can leave of a file whose content never reached the
        // disk: nothing, the blocks it was given still unwritten, or its start.
        "",
        std::string(4096, '\0'),
        header,
        header + "12 client.l",
        header + "12 client.lst\n#key " + oldKey.substr(0, 9),
        // A key line that names no list, another list, or a list whose
        // sequence it does not follow; a key id that is not one.
        header + key,
        header + "12 client.lst\n#key " + oldKey + " patcher.lst\n",
        header + "12 client.lst\n3 patcher.lst\n" + key,
        header + "12 client.lst\n" + key + key,
        header + "12 client.lst\n\n" + key,
        header + "12 client.lst\n#key " + oldKey + "\n",
        header + "12 client.lst\n#key " + oldKey + " \n",
        header + "12 client.lst\n#key " + oldKey + "client.lst\n",
        header + "12 client.lst\n#key 0123456789ABCDEF client.lst\n",
        header + "12 client.lst\n#key 0123456789abcdeg client.lst\n",
        header + "12 client.lst\n#key  " + oldKey + " client.lst\n",
        "#key " + oldKey + " client.lst\n12 client.lst\n",
    };
    for (size_t i = 0; i < std::size(damaged); ++i) {
        testsupport::writeFile(dir / "s", damaged[i]);
        TrustState state(dir / "s");
        EXPECT_FALSE(state.load()) << "case " << i;
    }
    testsupport::writeFile(dir / "s", "# comment\n\n7 a b\n#key " + oldKey + " a b\n#keys are below\n");
    TrustState state(dir / "s");
    ASSERT_TRUE(state.load());
    EXPECT_EQ(state.sequence("a b"), 7u);
    EXPECT_EQ(state.find("a b")->keyId, oldKey);
}

TEST(TrustStateTest, TheFileIsReplacedWholeAndAFailedWriteLeavesTheOldOne)
{
    TempDir dir;
    const std::string file = dir / "patchlist.state";
    TrustState state(file);
    ASSERT_TRUE(state.record("client.lst", 12, oldKey));
    const std::string before = testsupport::readFile(file);
    // A second name of the old file keeps it: the new record is a new file
    // renamed over the name, never the old one rewritten in place.
    ASSERT_EQ(::link(file.c_str(), (dir / "old").c_str()), 0);
    ASSERT_TRUE(state.record("patcher.lst", 3, newKey));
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
            state.record(std::string(100, 'n'), 1, oldKey);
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
