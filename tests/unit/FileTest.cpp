// Local files: name mapping, buffered writes, exclusive opens, moves and errors.
#include "platform/File.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::File;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Restores the umask a test changed.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// The descriptor flags of the open descriptor whose target is path, or -1.
int descriptorFlagsOf(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return -1;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == resolved)
            return ::fcntl(fd, F_GETFD);
    }
    return -1;
}

} // namespace

TEST(LocalName, MapsEveryBackslashAndNothingElse)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain.txt", "plain.txt"},
        {"a\\b\\c.dat", "a/b/c.dat"},
        {"\\\\double", "//double"},
        {"mixed/a\\b", "mixed/a/b"},
        {"trailing\\", "trailing/"},
        {"C:\\x", "C:/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::localName(c.in), c.out) << c.in;
}

TEST(File, BackslashNamesReachTheLocalFile)
{
    TempDir dir;
    ASSERT_EQ(platform::createDirectory(dir / "sub"), 0);
    File file;
    ASSERT_TRUE(file.open(dir.path() + "\\sub\\f.txt", File::Access::write));
    file.write("xyz", 3);
    file.close();
    EXPECT_EQ(readFile(dir / "sub/f.txt"), "xyz");
    EXPECT_TRUE(platform::fileExists(dir.path() + "\\sub\\f.txt"));

    platform::FileStatus status;
    ASSERT_TRUE(platform::getFileStatus(dir.path() + "\\sub", status));
    EXPECT_TRUE(status.directory);
    ASSERT_TRUE(platform::getFileStatus(dir.path() + "\\sub\\f.txt", status));
    EXPECT_FALSE(status.directory);
    EXPECT_EQ(status.size, 3);
    EXPECT_FALSE(platform::getFileStatus(dir / "missing", status));
}

TEST(File, WritesOfManySizesArriveWholeAndInOrder)
{
    TempDir dir;
    const std::string data = testsupport::randomBytes(1'000'003, 7);
    // Small blocks, blocks straddling the buffer, and blocks larger than it.
    const size_t sizes[] = {1, 1024, 1000, 65536, 65535, 70000, 200000, 3};
    File file;
    ASSERT_TRUE(file.open(dir / "out", File::Access::write));
    size_t pos = 0;
    for (size_t k = 0; pos < data.size(); ++k) {
        size_t n = std::min(sizes[k % std::size(sizes)], data.size() - pos);
        file.write(data.data() + pos, n);
        pos += n;
        EXPECT_EQ(file.length(), static_cast<int64_t>(pos));
    }
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile(dir / "out"), data);
}

TEST(File, FlushPutsBufferedBytesOnDisk)
{
    TempDir dir;
    File file;
    ASSERT_TRUE(file.open(dir / "out", File::Access::write));
    file.write("hello", 5);
    file.flush();
    EXPECT_EQ(readFile(dir / "out"), "hello");
}

TEST(File, ReadDeliversTheFileThenZero)
{
    TempDir dir;
    const std::string data = testsupport::randomBytes(5000, 3);
    writeFile(dir / "in", data);
    File file;
    ASSERT_TRUE(file.open(dir / "in", File::Access::read));
    EXPECT_EQ(file.length(), 5000);
    std::string got;
    char buffer[1024];
    size_t n;
    while ((n = file.read(buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    EXPECT_EQ(got, data);
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
}

TEST(File, WriteTruncatesAndCreateNewRefusesAnExistingName)
{
    TempDir dir;
    writeFile(dir / "f", "old content");
    File file;
    ASSERT_TRUE(file.open(dir / "f", File::Access::write));
    file.close();
    EXPECT_EQ(readFile(dir / "f"), "");

    CFileException error(CFileException::none, 0, "");
    EXPECT_FALSE(file.open(dir / "f", File::Access::createNew, &error));
    EXPECT_EQ(error.osError(), EEXIST);
    EXPECT_EQ(error.fileName(), dir / "f");
    ASSERT_TRUE(file.open(dir / "g", File::Access::createNew));
    EXPECT_TRUE(testsupport::exists(dir / "g"));
}

TEST(File, OpenFailuresCarryCauseErrnoAndName)
{
    TempDir dir;
    writeFile(dir / "plain", "x");
    ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0500), 0);
    struct Case {
        std::string name;
        File::Access access;
        int osError;
        CFileException::Cause cause;
    };
    std::vector<Case> cases = {
        {dir / "missing", File::Access::read, ENOENT, CFileException::fileNotFound},
        {dir / "nodir/x", File::Access::write, ENOENT, CFileException::fileNotFound},
        {dir / "plain/x", File::Access::read, ENOTDIR, CFileException::badPath},
        {dir.path(), File::Access::write, EISDIR, CFileException::accessDenied},
    };
    // root ignores directory permissions
    if (::geteuid() != 0)
        cases.push_back({dir / "locked/x", File::Access::write, EACCES, CFileException::accessDenied});
    for (const Case& c : cases) {
        File file;
        CFileException error(CFileException::none, 0, "");
        EXPECT_FALSE(file.open(c.name, c.access, &error)) << c.name;
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(error.osError(), c.osError) << c.name;
        EXPECT_EQ(error.cause(), c.cause) << c.name;
        EXPECT_EQ(error.fileName(), c.name);
        try {
            file.openOrThrow(c.name, c.access);
            ADD_FAILURE() << "no exception for " << c.name;
        } catch (const CFileException& e) {
            EXPECT_EQ(e.osError(), c.osError);
        }
    }
}

TEST(File, ErrorMessageIsNameColonSystemText)
{
    CFileException e(CFileException::fileNotFound, ENOENT, "data\\x.dat");
    EXPECT_EQ(e.getErrorMessage(), "data\\x.dat: No such file or directory");
    CFileException full(CFileException::diskFull, ENOSPC, "tmpfile");
    EXPECT_EQ(full.getErrorMessage(), "tmpfile: No space left on device");
    CFileException longName(CFileException::hardIO, EIO, std::string(300, 'n'));
    EXPECT_EQ(longName.errorText().size(), 255u);
}

TEST(File, CauseFromErrno)
{
    struct Case {
        int osError;
        CFileException::Cause cause;
    } cases[] = {
        {0, CFileException::none},
        {ENOENT, CFileException::fileNotFound},
        {ENOTDIR, CFileException::badPath},
        {ENAMETOOLONG, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles},
        {EACCES, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},
        {EWOULDBLOCK, CFileException::sharingViolation},
        {EIO, CFileException::hardIO},
        {ENOSPC, CFileException::diskFull},
        {EFBIG, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},
        {EINVAL, CFileException::genericException},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileException::causeFromErrno(c.osError), c.cause) << c.osError;
}

TEST(File, FullDiskRaisesOnWriteOrClose)
{
    File file;
    ASSERT_TRUE(file.open("/dev/full", File::Access::write));
    bool raised = false;
    try {
        for (int i = 0; i < 200; ++i)
            file.write(std::string(1024, 'x').data(), 1024);
        file.close();
    } catch (const CFileException& e) {
        raised = true;
        EXPECT_EQ(e.osError(), ENOSPC);
        EXPECT_EQ(e.cause(), CFileException::diskFull);
        EXPECT_EQ(e.fileName(), "/dev/full");
    }
    EXPECT_TRUE(raised);
    // The failure is reported once; closing afterwards neither throws nor leaks.
    EXPECT_NO_THROW(file.close());
    EXPECT_FALSE(file.isOpen());
}

TEST(File, BufferedBytesFailingAtCloseRaise)
{
    File file;
    ASSERT_TRUE(file.open("/dev/full", File::Access::write));
    file.write("abc", 3);
    EXPECT_THROW(file.close(), CFileException);
    EXPECT_FALSE(file.isOpen());
}

TEST(File, FileSizeLimitGivesACleanException)
{
    TempDir dir;
    const std::string name = dir / "big";
    // In a child: the limit and the ignored signal must not leak into other tests.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 1;
        File file;
        if (file.open(name, File::Access::write)) {
            try {
                std::string block(1024, 'y');
                for (int i = 0; i < 1000; ++i)
                    file.write(block.data(), block.size());
                file.close();
                status = 2;
            } catch (const CFileException& e) {
                status = (e.osError() == EFBIG && e.cause() == CFileException::diskFull) ? 0 : 3;
            }
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(name).size(), 100000u);
}

TEST(File, ExclusiveWriteRefusesASecondOpenerAndKeepsItsContent)
{
    TempDir dir;
    const std::string name = dir / "lock";
    writeFile(name, "stale");
    File holder;
    ASSERT_TRUE(holder.open(name, File::Access::exclusiveWrite));
    EXPECT_EQ(readFile(name), "");
    holder.write("mine", 4);
    holder.flush();

    File second;
    CFileException error(CFileException::none, 0, "");
    EXPECT_FALSE(second.open(name, File::Access::exclusiveWrite, &error));
    EXPECT_EQ(error.cause(), CFileException::sharingViolation);
    EXPECT_EQ(error.fileName(), name);
    EXPECT_FALSE(second.isOpen());
    // The refused opener must not have truncated the holder's file.
    EXPECT_EQ(readFile(name), "mine");

    holder.close();
    EXPECT_TRUE(second.open(name, File::Access::exclusiveWrite));
    EXPECT_EQ(readFile(name), "");
}

TEST(File, DescriptorsAreCloseOnExec)
{
    TempDir dir;
    writeFile(dir / "r", "x");
    const File::Access accesses[] = {File::Access::read, File::Access::write, File::Access::createNew,
                                     File::Access::exclusiveWrite};
    int k = 0;
    for (File::Access access : accesses) {
        const std::string name = access == File::Access::read ? dir / "r" : dir / ("w" + std::to_string(k++));
        File file;
        ASSERT_TRUE(file.open(name, access));
        int flags = descriptorFlagsOf(name);
        ASSERT_GE(flags, 0) << name;
        EXPECT_TRUE(flags & FD_CLOEXEC) << name;
    }
}

TEST(File, NewFilesGet0644LessTheUmask)
{
    TempDir dir;
    struct Case {
        mode_t mask;
        unsigned expected;
    } cases[] = {{022, 0644}, {077, 0600}, {0, 0644}, {026, 0640}};
    int k = 0;
    for (const Case& c : cases) {
        ScopedUmask mask(c.mask);
        EXPECT_EQ(platform::currentUmask(), static_cast<unsigned>(c.mask));
        // Reading it must leave it as it was.
        EXPECT_EQ(platform::currentUmask(), static_cast<unsigned>(c.mask));
        for (File::Access access :
             {File::Access::write, File::Access::createNew, File::Access::exclusiveWrite}) {
            const std::string name = dir / ("f" + std::to_string(k++));
            File file;
            ASSERT_TRUE(file.open(name, access));
            platform::FileStatus status;
            ASSERT_TRUE(platform::getFileStatus(name, status));
            EXPECT_EQ(status.permissions, c.expected) << std::oct << c.mask;
        }
    }
}

TEST(File, SetPermissions)
{
    TempDir dir;
    File file;
    ASSERT_TRUE(file.open(dir / "f", File::Access::write));
    file.setPermissions(0755);
    platform::FileStatus status;
    ASSERT_TRUE(platform::getFileStatus(dir / "f", status));
    EXPECT_EQ(status.permissions, 0755u);
    EXPECT_EQ(platform::setPermissions(dir / "f", 0600), 0);
    ASSERT_TRUE(platform::getFileStatus(dir / "f", status));
    EXPECT_EQ(status.permissions, 0600u);
    EXPECT_EQ(platform::setPermissions(dir / "missing", 0600), ENOENT);
}

TEST(File, MoveFileNeverReplacesAnExistingTarget)
{
    TempDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    EXPECT_FALSE(platform::moveFile(dir / "a", dir / "b"));
    EXPECT_EQ(readFile(dir / "a"), "A");
    EXPECT_EQ(readFile(dir / "b"), "B");

    ASSERT_EQ(platform::createDirectory(dir / "d"), 0);
    EXPECT_TRUE(platform::moveFile(dir / "a", dir.path() + "\\d\\moved"));
    EXPECT_FALSE(testsupport::exists(dir / "a"));
    EXPECT_EQ(readFile(dir / "d/moved"), "A");
    EXPECT_FALSE(platform::moveFile(dir / "missing", dir / "c"));
}

TEST(File, ReplaceFileRenamesOverTheTarget)
{
    TempDir dir;
    writeFile(dir / "new", "NEW");
    writeFile(dir / "old", "OLD");
    EXPECT_EQ(platform::replaceFile(dir / "new", dir / "old"), 0);
    EXPECT_EQ(readFile(dir / "old"), "NEW");
    EXPECT_FALSE(testsupport::exists(dir / "new"));
    EXPECT_EQ(platform::replaceFile(dir / "new", dir / "old"), ENOENT);
}

TEST(File, RemoveFile)
{
    TempDir dir;
    writeFile(dir / "sub/f", "x");
    EXPECT_TRUE(platform::removeFile(dir.path() + "\\sub\\f"));
    EXPECT_FALSE(testsupport::exists(dir / "sub/f"));
    EXPECT_FALSE(platform::removeFile(dir / "sub/f"));
    EXPECT_FALSE(platform::removeFile(dir / "sub"));
    EXPECT_TRUE(testsupport::exists(dir / "sub"));
}

TEST(File, CreateDirectoryAnswers)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    struct Case {
        std::string name;
        int expected;
    } cases[] = {
        {dir / "new", 0},
        {dir / "new", platform::errorAlreadyExists},
        {dir / "file", platform::errorAlreadyExists},
        {dir.path() + "\\new\\inner", 0},
        {dir / "absent/inner", ENOENT},
        {dir / "file/inner", ENOTDIR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::createDirectory(c.name), c.expected) << c.name;
    platform::FileStatus status;
    ASSERT_TRUE(platform::getFileStatus(dir / "new/inner", status));
    EXPECT_TRUE(status.directory);
}

TEST(File, NotOpenOperations)
{
    File file;
    char buffer[4];
    EXPECT_THROW(file.read(buffer, sizeof buffer), CFileException);
    EXPECT_THROW(file.write("x", 1), CFileException);
    EXPECT_THROW(file.length(), CFileException);
    EXPECT_NO_THROW(file.flush());
    EXPECT_NO_THROW(file.close());
}

TEST(File, ReadingADirectoryRaises)
{
    TempDir dir;
    File file;
    ASSERT_TRUE(file.open(dir.path(), File::Access::read));
    char buffer[16];
    try {
        file.read(buffer, sizeof buffer);
        ADD_FAILURE() << "read of a directory answered";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.osError(), EISDIR);
    }
}
