// Local files: name mapping, buffered writes, exclusive opens, moves and errors.
#include "platform/File.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::CFileException;
using platform::File;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Restores the umask a test changed.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so two of these objects must end in the reverse order of their making.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }

private:
    mode_t previous;
};

// The descriptor flags of the open descriptor whose target is path, or -1.
int descriptorFlagsOf(const std::string& path)
{
    // The links in /proc/self/fd hold absolute paths, so the path is resolved first; otherwise a
    // link on the way to the temporary folder would prevent a match.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return -1;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink() does not end its result with a zero, so the string is built from the length
        // returned. Numbers with no open descriptor make it fail and are skipped.
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == resolved)
            return ::fcntl(fd, F_GETFD);
    }
    return -1;
}

} // namespace

TEST(LocalName, MapsEveryBackslashAndNothingElse)
{
    // The mapping goes character by character: doubled separators are not joined, a trailing one
    // stays, and a drive letter has no special meaning, so C:\\x becomes C:/x.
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
    ASSERT_EQ(platform::createDirectory(dir / "sub", platform::IfExists::fail), std::error_code());
    File file;
    // tryOpen() answers with an error code, and an empty one means success. The name reaches the
    // file in sub because its backslashes are mapped to slashes.
    ASSERT_EQ(file.tryOpen(dir.path() + "\\sub\\f.txt", File::Access::write), std::error_code());
    file.write("xyz", 3);
    file.close();
    EXPECT_EQ(readFile(dir / "sub/f.txt"), "xyz");
    EXPECT_TRUE(platform::fileExists(dir.path() + "\\sub\\f.txt"));

    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(dir.path() + "\\sub", status), std::error_code());
    EXPECT_TRUE(status.directory);
    ASSERT_EQ(platform::queryFileStatus(dir.path() + "\\sub\\f.txt", status), std::error_code());
    EXPECT_FALSE(status.directory);
    EXPECT_EQ(status.size, 3);
    // Comparing with std::errc goes through the portable error condition, so the test does not
    // depend on the category of the code returned.
    EXPECT_EQ(platform::queryFileStatus(dir / "missing", status), std::errc::no_such_file_or_directory);
}

TEST(File, WritesOfManySizesArriveWholeAndInOrder)
{
    TempDir dir;
    // The size is no multiple of the blocks below, so the last write is a cut one. One round of
    // the sizes is 403099 bytes; two rounds and five more blocks leave 60709, which is what
    // remains for the 70000 step.
    const std::string data = testsupport::randomBytes(1'000'003, 7);
    // Small blocks, blocks straddling the buffer, and blocks larger than it.
    const size_t sizes[] = {1, 1024, 1000, 65536, 65535, 70000, 200000, 3};
    File file;
    ASSERT_EQ(file.tryOpen(dir / "out", File::Access::write), std::error_code());
    size_t pos = 0;
    for (size_t k = 0; pos < data.size(); ++k) {
        size_t n = std::min(sizes[k % std::size(sizes)], data.size() - pos);
        file.write(data.data() + pos, n);
        pos += n;
        // Checked straight after each write with no flush between, so length() has to include
        // bytes that are still in the buffer.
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
    ASSERT_EQ(file.tryOpen(dir / "out", File::Access::write), std::error_code());
    file.write("hello", 5);
    // The file stays open here, so what readFile sees must have come from the flush and not from a
    // close.
    file.flush();
    EXPECT_EQ(readFile(dir / "out"), "hello");
}

TEST(File, ReadDeliversTheFileThenZero)
{
    TempDir dir;
    const std::string data = testsupport::randomBytes(5000, 3);
    writeFile(dir / "in", data);
    File file;
    ASSERT_EQ(file.tryOpen(dir / "in", File::Access::read), std::error_code());
    // The length of a file opened for reading is known before the first read.
    EXPECT_EQ(file.length(), 5000);
    std::string got;
    char buffer[1024];
    size_t n;
    // A read may return less than was asked for, so the loop appends what came and stops at zero.
    // 5000 bytes need at least five reads of up to 1024.
    while ((n = file.read(buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    EXPECT_EQ(got, data);
    // Reading on past the end gives zero again, not an exception.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
}

TEST(File, WriteTruncatesAndCreateNewRefusesAnExistingName)
{
    TempDir dir;
    writeFile(dir / "f", "old content");
    File file;
    // Nothing is written between open and close: opening with write is enough to empty the file.
    ASSERT_EQ(file.tryOpen(dir / "f", File::Access::write), std::error_code());
    file.close();
    EXPECT_EQ(readFile(dir / "f"), "");

    // The same File is used again after its close and after a refused open. A refusal leaves it
    // closed and fit for the next tryOpen().
    std::error_code error = file.tryOpen(dir / "f", File::Access::createNew);
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(error.value(), EEXIST);
    EXPECT_FALSE(file.isOpen());
    try {
        file.openOrThrow(dir / "f", File::Access::createNew);
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        // Both ways of opening must report the same code; the throwing one adds the name.
        EXPECT_EQ(e.code(), error);
        EXPECT_EQ(e.fileName(), dir / "f");
    }
    ASSERT_EQ(file.tryOpen(dir / "g", File::Access::createNew), std::error_code());
    EXPECT_TRUE(testsupport::exists(dir / "g"));
}

TEST(File, OpenFailuresCarryCauseErrorAndName)
{
    TempDir dir;
    writeFile(dir / "plain", "x");
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0500), 0);
    struct Case {
        std::string name;
        File::Access access;
        int osError;
        CFileException::Cause cause;
    };
    // The middle row pair shows why the cause is tested beside the number: a missing folder counts
    // as fileNotFound, but a plain file used as a folder is badPath. Opening a folder for writing
    // is reported as accessDenied.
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
        std::error_code answer = file.tryOpen(c.name, c.access);
        EXPECT_EQ(answer.value(), c.osError) << c.name;
        // The code has to keep the system's own number and category, since errno values are
        // compared just above.
        EXPECT_EQ(answer.category(), std::system_category()) << c.name;
        EXPECT_FALSE(file.isOpen());
        try {
            file.openOrThrow(c.name, c.access);
            ADD_FAILURE() << "no exception for " << c.name;
        } catch (const CFileException& e) {
            EXPECT_EQ(e.code(), answer) << c.name;
            EXPECT_EQ(e.cause(), c.cause) << c.name;
            EXPECT_EQ(e.fileName(), c.name);
        }
    }
}

TEST(File, ErrorMessageIsNameColonSystemText)
{
    // The name appears as it was given, backslashes included; it is not mapped for the message.
    CFileException e(std::error_code(ENOENT, std::system_category()), "data\\x.dat");
    EXPECT_EQ(e.getErrorMessage(), "data\\x.dat: No such file or directory");
    CFileException full(std::make_error_code(std::errc::no_space_on_device), "tmpfile");
    EXPECT_EQ(full.getErrorMessage(), "tmpfile: No space left on device");
    // The name alone has 300 characters, so the text must be cut to 255, the length the check
    // expects.
    CFileException longName(std::error_code(EIO, std::system_category()), std::string(300, 'n'));
    EXPECT_EQ(longName.errorText().size(), 255u);
}

TEST(File, CauseFromTheSystemsError)
{
    // Several system errors share a cause: a file over the size limit and a used-up quota count as
    // diskFull like a full disk. EWOULDBLOCK stands for sharingViolation because that is how a
    // lock that does not wait is refused. What has no cause of its own becomes genericException.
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
    for (const Case& c : cases) {
        // The same number is tried in both standard categories. System calls are reported in the
        // system category, but std::make_error_code gives the generic one, and the cause must not
        // depend on which of them a code came from.
        EXPECT_EQ(CFileException(std::error_code(c.osError, std::system_category()), "f").cause(), c.cause)
            << c.osError;
        EXPECT_EQ(CFileException(std::error_code(c.osError, std::generic_category()), "f").cause(), c.cause)
            << c.osError;
        // In use is what another process's hold gives: here only the lock's refusal.
        EXPECT_EQ(platform::isFileInUse(std::error_code(c.osError, std::system_category())),
                  c.cause == CFileException::sharingViolation)
            << c.osError;
    }
}

TEST(File, FullDiskRaisesOnWriteOrClose)
{
    File file;
    // /dev/full can be opened and written to like a file, but the system answers each write with
    // "no space left".
    ASSERT_EQ(file.tryOpen("/dev/full", File::Access::write), std::error_code());
    bool raised = false;
    try {
        // 200 blocks of 1024 bytes are 204800 bytes. The error may come from a write that empties
        // the buffer or from the close, so both are in the try block and either is accepted.
        for (int i = 0; i < 200; ++i)
            file.write(std::string(1024, 'x').data(), 1024);
        file.close();
    } catch (const CFileException& e) {
        raised = true;
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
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
    ASSERT_EQ(file.tryOpen("/dev/full", File::Access::write), std::error_code());
    // Three bytes fit in the buffer, so this write succeeds and the error can first appear when
    // close() writes them out. The file must end up closed even though close() throws.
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
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending the
        // process. 97 blocks make 99328 bytes and 98 make 100352, so the limit falls inside a
        // block.
        struct rlimit limit = {100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child reports through its exit status: 0 for the expected exception, 1 when the open
        // failed, 2 when nothing was thrown and 3 for another error. It leaves with _exit(), so
        // the copied test program does not run its own ending a second time.
        int status = 1;
        File file;
        // An error code is true when there is an error, so the negation means that the file is
        // open.
        if (!file.tryOpen(name, File::Access::write)) {
            try {
                std::string block(1024, 'y');
                for (int i = 0; i < 1000; ++i)
                    file.write(block.data(), block.size());
                file.close();
                status = 2;
            } catch (const CFileException& e) {
                status =
                    (e.code() == std::errc::file_too_large && e.cause() == CFileException::diskFull) ? 0 : 3;
            }
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Checked before the exit status is read, which has a meaning only for a child that ended by
    // itself.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The part of the block that still fitted was written before the error came, so the file ends
    // exactly at the limit.
    EXPECT_EQ(readFile(name).size(), 100000u);
}

TEST(File, ExclusiveWriteRefusesASecondOpenerAndEmptiesOnlyWhatItLocked)
{
    TempDir dir;
    const std::string name = dir / "lock";
    writeFile(name, "stale");
    // holder and second are in one process, so the lock has to belong to the open file. A lock
    // owned by the process would let the second opener in.
    File holder;
    ASSERT_EQ(holder.tryOpen(name, File::Access::exclusiveWrite), std::error_code());
    // What an earlier file held goes once the lock is taken.
    EXPECT_EQ(readFile(name), "");
    holder.write("mine!", 5);
    // Puts the bytes on disk, where the check after the refusals can find them; left in the
    // buffer, a truncation by the second opener would go unseen.
    holder.flush();

    File second;
    std::error_code error = second.tryOpen(name, File::Access::exclusiveWrite);
    EXPECT_TRUE(error);
    EXPECT_EQ(CFileException(error, name).cause(), CFileException::sharingViolation);
    try {
        second.openOrThrow(name, File::Access::exclusiveWrite);
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.cause(), CFileException::sharingViolation);
        EXPECT_EQ(e.fileName(), name);
    }
    EXPECT_FALSE(second.isOpen());
    // The refused opener must not have truncated the holder's file.
    EXPECT_EQ(readFile(name), "mine!");

    holder.close();
    // Closing the holder gave up the lock. The second opener now takes it and empties the file, so
    // "mine!" is gone.
    EXPECT_EQ(second.tryOpen(name, File::Access::exclusiveWrite), std::error_code());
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
        // Reading needs a file that exists, so it gets r. The other accesses get a new name each,
        // as createNew would refuse one already used.
        const std::string name =
            access == File::Access::read ? dir / "r" : dir / testsupport::numbered("w", k++);
        File file;
        ASSERT_EQ(file.tryOpen(name, access), std::error_code());
        int flags = descriptorFlagsOf(name);
        // -1 means that no open descriptor leads to the name. It has to stop the test, because -1
        // has all bits set and would pass the flag check below.
        ASSERT_GE(flags, 0) << name;
        EXPECT_TRUE(flags & FD_CLOEXEC) << name;
    }
}

TEST(File, NewFilesGet0644LessTheUmask)
{
    TempDir dir;
    struct Case {
        // The expected mode is 0644 without the bits of the mask: 026 takes write from the group
        // and read from the others, which gives 0640. With mask 0 the result is 0644 and not 0666,
        // so the programs do not ask for more than that.
        mode_t mask;
        unsigned expected;
    } cases[] = {{022, 0644}, {077, 0600}, {0, 0644}, {026, 0640}};
    int k = 0;
    for (const Case& c : cases) {
        ScopedUmask mask(c.mask);
        EXPECT_EQ(platform::newFilePermissions(), c.expected);
        // Reading the mask must leave it as it was.
        EXPECT_EQ(platform::newFilePermissions(), c.expected);
        // umask() can be read only by setting it. Setting the same value again returns the one in
        // force and leaves it unchanged.
        EXPECT_EQ(::umask(c.mask), c.mask);
        for (File::Access access :
             {File::Access::write, File::Access::createNew, File::Access::exclusiveWrite}) {
            // The counter runs on over all masks, so each open creates its file. An existing file
            // would keep its old mode and show nothing about the mask.
            const std::string name = dir / testsupport::numbered("f", k++);
            File file;
            ASSERT_EQ(file.tryOpen(name, access), std::error_code());
            platform::FileStatus status;
            ASSERT_EQ(platform::queryFileStatus(name, status), std::error_code());
            EXPECT_EQ(status.permissions, c.expected) << std::oct << c.mask;
        }
    }
}

TEST(File, SetPermissions)
{
    TempDir dir;
    File file;
    ASSERT_EQ(file.tryOpen(dir / "f", File::Access::write), std::error_code());
    // Sets the mode through the open file; further down the same is done by name on the closed or
    // open file alike, and both are read back by name.
    file.setPermissions(0755);
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(dir / "f", status), std::error_code());
    EXPECT_EQ(status.permissions, 0755u);
    EXPECT_EQ(platform::setPermissions(dir / "f", 0600), std::error_code());
    ASSERT_EQ(platform::queryFileStatus(dir / "f", status), std::error_code());
    EXPECT_EQ(status.permissions, 0600u);
    EXPECT_EQ(platform::setPermissions(dir / "missing", 0600), std::errc::no_such_file_or_directory);
}

TEST(File, MoveFileNeverReplacesAnExistingTarget)
{
    TempDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    // A plain rename would replace b without a word. Here the move must be refused, with both
    // files unchanged.
    EXPECT_EQ(platform::moveFile(dir / "a", dir / "b"), std::errc::file_exists);
    EXPECT_EQ(readFile(dir / "a"), "A");
    EXPECT_EQ(readFile(dir / "b"), "B");

    ASSERT_EQ(platform::createDirectory(dir / "d", platform::IfExists::fail), std::error_code());
    // The target name is mapped as well, so the file arrives in folder d under the name moved.
    EXPECT_EQ(platform::moveFile(dir / "a", dir.path() + "\\d\\moved"), std::error_code());
    EXPECT_FALSE(testsupport::exists(dir / "a"));
    EXPECT_EQ(readFile(dir / "d/moved"), "A");
    EXPECT_EQ(platform::moveFile(dir / "missing", dir / "c"), std::errc::no_such_file_or_directory);
}

TEST(File, ReplaceFileRenamesOverTheTarget)
{
    TempDir dir;
    writeFile(dir / "new", "NEW");
    writeFile(dir / "old", "OLD");
    // The counterpart to moveFile(): an existing target is what this call is for, and the source
    // name is gone afterwards.
    EXPECT_EQ(platform::replaceFile(dir / "new", dir / "old"), std::error_code());
    EXPECT_EQ(readFile(dir / "old"), "NEW");
    EXPECT_FALSE(testsupport::exists(dir / "new"));
    EXPECT_EQ(platform::replaceFile(dir / "new", dir / "old"), std::errc::no_such_file_or_directory);
}

TEST(File, RemoveFile)
{
    TempDir dir;
    writeFile(dir / "sub/f", "x");
    EXPECT_EQ(platform::removeFile(dir.path() + "\\sub\\f"), std::error_code());
    EXPECT_FALSE(testsupport::exists(dir / "sub/f"));
    EXPECT_EQ(platform::removeFile(dir / "sub/f"), std::errc::no_such_file_or_directory);
    // Any error will do here, since a true error code means failure; the check after it shows that
    // the folder survived.
    EXPECT_TRUE(platform::removeFile(dir / "sub")) << "a folder is no file to delete";
    EXPECT_TRUE(testsupport::exists(dir / "sub"));
}

TEST(File, CreateDirectoryAnswers)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    using platform::IfExists;
    const std::error_code created;
    const std::error_code exists = std::make_error_code(std::errc::file_exists);
    // The rows run in order and build on one another: the first creates new, the second finds it
    // there, a later one accepts it, and the one for inner needs it as its parent. Moving a row
    // changes its answer. Accepting an existing name does not help when the parent is absent or is
    // a file.
    struct Case {
        std::string name;
        IfExists ifExists;
        std::error_code expected;
    } cases[] = {
        {dir / "new", IfExists::fail, created},
        {dir / "new", IfExists::fail, exists},
        {dir / "file", IfExists::fail, exists},
        // Accepting an existing name accepts a file too, as the system's "already exists" does.
        {dir / "new", IfExists::succeed, created},
        {dir / "file", IfExists::succeed, created},
        {dir.path() + "\\new\\inner", IfExists::fail, created},
        {dir / "absent/inner", IfExists::succeed, std::make_error_code(std::errc::no_such_file_or_directory)},
        {dir / "file/inner", IfExists::succeed, std::make_error_code(std::errc::not_a_directory)},
    };
    for (const Case& c : cases) {
        std::error_code answer = platform::createDirectory(c.name, c.ifExists);
        // The answer is the system's own number, comparable with the portable one.
        EXPECT_TRUE(answer == c.expected.default_error_condition()) << c.name << ": " << answer.message();
        // Success has no particular category to check, so the category counts only when there is
        // an error.
        EXPECT_TRUE(!answer || answer.category() == std::system_category()) << c.name;
    }
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(dir / "new/inner", status), std::error_code());
    EXPECT_TRUE(status.directory);
}

TEST(File, NotOpenOperations)
{
    File file;
    char buffer[4];
    EXPECT_THROW(file.read(buffer, sizeof buffer), CFileException);
    EXPECT_THROW(file.write("x", 1), CFileException);
    EXPECT_THROW(file.length(), CFileException);
    // Flushing and closing without an open file do nothing, so cleanup code may call them freely.
    // Reading, writing and asking for the length have no sensible answer and throw.
    EXPECT_NO_THROW(file.flush());
    EXPECT_NO_THROW(file.close());
}

TEST(File, ReadingADirectoryRaises)
{
    TempDir dir;
    File file;
    // The system lets a folder be opened for reading, so the open succeeds and the error appears
    // with the first read.
    ASSERT_EQ(file.tryOpen(dir.path(), File::Access::read), std::error_code());
    char buffer[16];
    try {
        file.read(buffer, sizeof buffer);
        ADD_FAILURE() << "read of a directory answered";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
    }
}

TEST(NativeName, BackslashesStayPartOfTheName)
{
    TempDir dir;
    using platform::NativeName;
    // A NativeName is passed on unmapped. On this platform the backslash is an ordinary character,
    // so data\\main.dat is one name and no path.
    const NativeName flat{dir / "data\\main.dat"};
    File file;
    ASSERT_EQ(file.tryOpen(flat, File::Access::createNew), std::error_code());
    file.write("flat", 4);
    file.close();
    // One file in the top level, no folder "data".
    EXPECT_EQ(readFile(dir / "data\\main.dat"), "flat");
    EXPECT_FALSE(testsupport::exists(dir / "data"));
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(flat, status), std::error_code());
    EXPECT_TRUE(status.regular);
    EXPECT_EQ(status.size, 4);

    // The same services under the mapped name look for a folder "data".
    EXPECT_EQ(platform::queryFileStatus(dir / "data\\main.dat", status),
              std::errc::no_such_file_or_directory);
    // Creates one folder whose name has a backslash in it. With mapping the call would look for a
    // parent a and fail.
    ASSERT_EQ(platform::createDirectory(NativeName{dir / "a\\b"}, platform::IfExists::fail, 0700),
              std::error_code());
    ASSERT_EQ(platform::queryFileStatus(NativeName{dir / "a\\b"}, status), std::error_code());
    EXPECT_TRUE(status.directory);
    EXPECT_EQ(status.permissions, 0700u);
    EXPECT_FALSE(testsupport::exists(dir / "a"));

    // Both ends are native names here, so the rename stays in the top level as well.
    EXPECT_EQ(platform::replaceFile(flat, NativeName{dir / "x\\y"}), std::error_code());
    EXPECT_EQ(readFile(dir / "x\\y"), "flat");
    EXPECT_EQ(platform::removeFile(NativeName{dir / "x\\y"}), std::error_code());
    EXPECT_EQ(platform::removeFile(NativeName{dir / "x\\y"}), std::errc::no_such_file_or_directory);
}

TEST(NativeName, HardLinksNameOneFile)
{
    TempDir dir;
    using platform::NativeName;
    writeFile(dir / "nested", "content");
    // Has the same content as nested but is a file of its own, so isSameFile() cannot pass by
    // comparing size or content.
    writeFile(dir / "other", "content");
    const NativeName link{dir / "data\\nested"};
    ASSERT_EQ(platform::createHardLink(NativeName{dir / "nested"}, link), std::error_code());
    // A name that is taken is refused, not replaced. The link still leads to nested, which the
    // comparison at the end confirms.
    EXPECT_EQ(platform::createHardLink(NativeName{dir / "other"}, link), std::errc::file_exists);
    EXPECT_EQ(platform::createHardLink(NativeName{dir / "missing"}, NativeName{dir / "l2"}),
              std::errc::no_such_file_or_directory);
    platform::FileStatus nested, linked, other;
    ASSERT_EQ(platform::queryFileStatus(NativeName{dir / "nested"}, nested), std::error_code());
    ASSERT_EQ(platform::queryFileStatus(link, linked), std::error_code());
    ASSERT_EQ(platform::queryFileStatus(NativeName{dir / "other"}, other), std::error_code());
    EXPECT_TRUE(platform::isSameFile(nested, linked));
    EXPECT_FALSE(platform::isSameFile(nested, other));
}

TEST(NativeName, LinksAreFollowedOnlyWhenAsked)
{
    TempDir dir;
    writeFile(dir / "target", "t");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    // Points to a name that does not exist, so following it fails while asking about the link
    // itself succeeds.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{dir / "link"}, status), std::error_code());
    EXPECT_TRUE(status.regular);
    // The last argument false asks about the link itself. It is neither a regular file nor a
    // folder, so both flags are off.
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{dir / "link"}, status, false),
              std::error_code());
    EXPECT_FALSE(status.regular);
    EXPECT_FALSE(status.directory);
    EXPECT_EQ(platform::queryFileStatus(platform::NativeName{dir / "dangling"}, status),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::queryFileStatus(platform::NativeName{dir / "dangling"}, status, false),
              std::error_code());
}

TEST(NativeName, ListDirectoryGivesEveryNameButTheDots)
{
    TempDir dir;
    writeFile(dir / "top/a", "");
    writeFile(dir / "top/b\\c", "");
    writeFile(dir / "top/sub/inner", "");
    // Put in beforehand to show that the list is emptied first and not added to; after the failed
    // call further down it must be empty too.
    std::vector<std::string> names = {"left over"};
    ASSERT_EQ(platform::listDirectory(platform::NativeName{dir / "top"}, names), std::error_code());
    // A folder is read in no particular order, so the names are sorted before comparing. sub is
    // listed, but inner is not: the listing does not go down into folders.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b\\c", "sub"}));
    EXPECT_EQ(platform::listDirectory(platform::NativeName{dir / "none"}, names),
              std::errc::no_such_file_or_directory);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(platform::listDirectory(platform::NativeName{dir / "top/a"}, names),
              std::errc::not_a_directory);
}

TEST(File, CreateUniqueMakesPrivateNewFiles)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        File file;
        std::string path;
        ASSERT_EQ(file.tryCreateUnique(platform::NativeName{dir.path()}, ".tmp-", path), std::error_code());
        // rfind() with position 0 looks at the start alone, so this asks whether path begins with
        // the folder and the prefix. The rest of the name is chosen by the call and cannot be
        // foreseen.
        EXPECT_EQ(path.rfind(dir.path() + "/.tmp-", 0), 0u) << path;
        EXPECT_EQ(file.name(), path);
        file.write("x", 1);
        // The file is still open after commit(), and its bytes can already be read by name.
        file.commit();
        EXPECT_EQ(readFile(path), "x");
        platform::FileStatus status = file.status();
        EXPECT_TRUE(status.regular);
        EXPECT_EQ(status.permissions, 0600u);
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    // After sorting, equal names would be neighbours. unique() returns the end of the range just
    // when there were none.
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());

    File file;
    // A failed call must leave the caller's string alone, so it starts with a recognisable text.
    std::string path = "unchanged";
    EXPECT_EQ(file.tryCreateUnique(platform::NativeName{dir / "missing"}, ".tmp-", path),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(file.isOpen());
}

TEST(File, StatusCountsBufferedBytesAndCommitFailsOnAFullDisk)
{
    TempDir dir;
    File file;
    ASSERT_EQ(file.tryOpen(dir / "f", File::Access::write), std::error_code());
    file.write("abc", 3);
    // Nothing has been flushed yet, so the file on disk is still empty; status() has to add the
    // three bytes in the buffer.
    EXPECT_EQ(file.status().size, 3);
    EXPECT_TRUE(file.status().regular);
    file.close();
    EXPECT_THROW(file.status(), CFileException);
    EXPECT_THROW(file.commit(), CFileException);

    ASSERT_EQ(file.tryOpen("/dev/full", File::Access::write), std::error_code());
    // The write goes into the buffer and succeeds. commit() has to write the buffer out first, and
    // that is where the full disk shows.
    file.write("abc", 3);
    try {
        file.commit();
        ADD_FAILURE() << "commit on a full disk answered";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
        EXPECT_EQ(e.fileName(), "/dev/full");
    }
}

// The accesses for the programs' own files, against whatever a hostile account
// may have put under the name first. Nothing is ever written through a link or
// a second name, and nothing outside loses its content or its mode.
TEST(File, OwnFilesNeverLeadThroughWhatIsPlantedAtTheName)
{
    enum class Planted { nothing, plainFile, symbolicLink, danglingLink, hardLink, pipe, folder, otherUsers };
    enum class Expect { opened, notOwnFile, exists, isFolder };
    // The accesses follow different rules. createFresh puts a new file in the place of what is
    // there, links and pipes included, and gives up only on a folder. createNew refuses any name
    // that is taken, even by a dangling link. ownExisting and exclusiveWrite keep the file they
    // find, and therefore refuse one that is a link, has a second name or is no plain file.
    const struct {
        const char* label;
        File::Access access;
        Planted planted;
        Expect expect;
    } cases[] = {
        {"fresh over nothing", File::Access::createFresh, Planted::nothing, Expect::opened},
        {"fresh over a leftover", File::Access::createFresh, Planted::plainFile, Expect::opened},
        {"fresh over a link", File::Access::createFresh, Planted::symbolicLink, Expect::opened},
        {"fresh over a dangling link", File::Access::createFresh, Planted::danglingLink, Expect::opened},
        {"fresh over a hard link", File::Access::createFresh, Planted::hardLink, Expect::opened},
        {"fresh over a pipe", File::Access::createFresh, Planted::pipe, Expect::opened},
        {"fresh over a folder", File::Access::createFresh, Planted::folder, Expect::isFolder},
        {"new over a link", File::Access::createNew, Planted::symbolicLink, Expect::exists},
        {"new over a dangling link", File::Access::createNew, Planted::danglingLink, Expect::exists},
        {"own plain file", File::Access::ownExisting, Planted::plainFile, Expect::opened},
        {"own over a link", File::Access::ownExisting, Planted::symbolicLink, Expect::notOwnFile},
        {"own over a hard link", File::Access::ownExisting, Planted::hardLink, Expect::notOwnFile},
        {"own over a pipe", File::Access::ownExisting, Planted::pipe, Expect::notOwnFile},
        {"own over a folder", File::Access::ownExisting, Planted::folder, Expect::isFolder},
        {"own over another user's file", File::Access::ownExisting, Planted::otherUsers, Expect::notOwnFile},
        {"lock over a leftover", File::Access::exclusiveWrite, Planted::plainFile, Expect::opened},
        {"lock over a link", File::Access::exclusiveWrite, Planted::symbolicLink, Expect::notOwnFile},
        {"lock over a dangling link", File::Access::exclusiveWrite, Planted::danglingLink,
         Expect::notOwnFile},
        {"lock over a hard link", File::Access::exclusiveWrite, Planted::hardLink, Expect::notOwnFile},
        {"lock over a pipe", File::Access::exclusiveWrite, Planted::pipe, Expect::notOwnFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // New folders for each row, so that neither a planted object nor a changed mode carries
        // over to the next.
        TempDir dir;
        TempDir outside;
        const std::string secret = outside / "secret";
        writeFile(secret, "outside");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const std::string name = dir / "own";
        switch (c.planted) {
        case Planted::nothing:
            break;
        case Planted::plainFile:
            writeFile(name, "leftover");
            break;
        case Planted::symbolicLink:
            ASSERT_EQ(::symlink(secret.c_str(), name.c_str()), 0);
            break;
        case Planted::danglingLink:
            // The target does not exist. An open that followed the link would create it, which the
            // check for made-through-the-link below would notice.
            ASSERT_EQ(::symlink((outside / "made-through-the-link").c_str(), name.c_str()), 0);
            break;
        case Planted::hardLink:
            ASSERT_EQ(::link(secret.c_str(), name.c_str()), 0);
            break;
        case Planted::pipe:
            // Nobody reads from this pipe, so a plain open for writing would wait for ever. The
            // row passes only if the answer comes at once.
            ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
            break;
        case Planted::folder:
            ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
            break;
        // Without the right to change the owner, the row cannot be set up. The continue belongs to
        // the loop, not to the switch, and goes on with the next row.
        case Planted::otherUsers:
            writeFile(name, "another user's");
            // Only a privileged test can give a file away.
            if (::chown(name.c_str(), 12345, 12345) != 0)
                continue;
            break;
        }

        File file;
        std::error_code error = file.tryOpen(name, c.access);
        switch (c.expect) {
        case Expect::opened:
            ASSERT_EQ(error, std::error_code());
            file.write("ours", 4);
            // 0640 differs from the 0600 of the file outside, so a change that went through a link
            // would show in that file's mode.
            file.setPermissions(0640);
            file.close();
            break;
        case Expect::notOwnFile:
            EXPECT_EQ(error, platform::fileError::notOwnFile);
            // The program's own error code has no errno value, yet it must still lead to a cause
            // that callers know: accessDenied.
            EXPECT_EQ(CFileException(error, name).cause(), CFileException::accessDenied);
            break;
        case Expect::exists:
            EXPECT_EQ(error, std::errc::file_exists);
            break;
        case Expect::isFolder:
            EXPECT_EQ(error, std::errc::is_a_directory);
            break;
        }
        EXPECT_FALSE(file.isOpen() && c.expect != Expect::opened);

        // Checked for each row that was set up, whether the open was expected to succeed or not.
        EXPECT_EQ(readFile(secret), "outside");
        struct stat st {};
        ASSERT_EQ(::stat(secret.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(testsupport::exists(outside / "made-through-the-link"));
        if (c.expect == Expect::opened) {
            // A plain file of one name now, holding what was written (a
            // taken-over file keeps what was there beyond it; the lock was
            // emptied once taken).
            ASSERT_EQ(::lstat(name.c_str(), &st), 0);
            // The status comes from lstat(), so a link left at the name would show as a link and
            // not as the file behind it. A link count of 1 shows in the same way that the planted
            // hard link is no longer at this name.
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            // ownExisting does not empty the file: "ours" covers the first four characters of
            // "leftover" and "over" stays. createFresh starts with a new file and exclusiveWrite
            // empties the old one, so both leave "ours".
            const std::string expected = c.access == File::Access::ownExisting ? "oursover" : "ours";
            EXPECT_EQ(readFile(name), expected);
        }
    }
}

TEST(File, CommitAllAnswersForEveryFile)
{
    TempDir dir;
    std::vector<std::unique_ptr<File>> files;
    // Plain pointers for the call; files keeps the ownership, so it has to live until commitAll()
    // has returned.
    std::vector<File*> pointers;
    for (int i = 0; i < 40; ++i) {
        files.push_back(std::make_unique<File>());
        ASSERT_EQ(files.back()->tryOpen(dir / testsupport::numbered("f", i), File::Access::createNew),
                  std::error_code());
        // Left in the buffer: commitAll writes it out first.
        files.back()->write("content", 7);
        pointers.push_back(files.back().get());
    }
    // Entry 40 cannot be written out, and entry 41 below was never opened. Both stand at the end
    // among good files to show that one failure neither ends the call nor spoils the answers of
    // the others.
    File full;
    ASSERT_EQ(full.tryOpen("/dev/full", File::Access::write), std::error_code());
    full.write("x", 1);
    pointers.push_back(&full);
    File closed;
    pointers.push_back(&closed);

    const std::vector<std::error_code> errors = File::commitAll(pointers);
    // The answers stand in the order of the pointers, one for each, so errors[i] belongs to
    // files[i]. The sizes must match before the indexing below.
    ASSERT_EQ(errors.size(), pointers.size());
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(errors[i], std::error_code()) << i;
        EXPECT_EQ(readFile(dir / testsupport::numbered("f", i)), "content");
    }
    EXPECT_EQ(errors[40], std::errc::no_space_on_device);
    EXPECT_EQ(errors[41], std::errc::bad_file_descriptor);
    EXPECT_TRUE(File::commitAll({}).empty());

    // A folder is committed separately from the files in it. The errors tell a missing folder from
    // a name that is a plain file.
    EXPECT_EQ(platform::commitDirectory(dir.path()), std::error_code());
    EXPECT_EQ(platform::commitDirectory(dir / "absent"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::commitDirectory(dir / "f1"), std::errc::not_a_directory);
    // A native name is taken as it stands: "a\\b" is one folder here.
    ASSERT_EQ(::mkdir((dir / "a\\b").c_str(), 0755), 0);
    EXPECT_EQ(platform::commitDirectory(platform::NativeName{dir / "a\\b"}), std::error_code());
    EXPECT_EQ(platform::commitDirectory(dir / "a\\b"), std::errc::no_such_file_or_directory);
}

TEST(File, ReadNoFollowNeverWaitsOnAPipeNorFollowsALink)
{
    TempDir dir;
    writeFile(dir / "plain", "content");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    // The target is relative, so it is looked up in the folder of the link and not in the current
    // one.
    ASSERT_EQ(::symlink("plain", (dir / "link").c_str()), 0);

    File file;
    ASSERT_EQ(file.tryOpen(platform::NativeName{dir / "plain"}, File::Access::readNoFollow), std::error_code());
    EXPECT_TRUE(file.status().regular);
    char buffer[16];
    EXPECT_EQ(file.read(buffer, sizeof buffer), 7u);

    // A pipe without a writer: Access::read would wait here for ever.
    ASSERT_EQ(file.tryOpen(platform::NativeName{dir / "pipe"}, File::Access::readNoFollow), std::error_code());
    EXPECT_FALSE(file.status().regular);
    file.close();

    // The link leads to a good file and is refused all the same, with the error the system gives
    // for a link that must not be followed.
    EXPECT_EQ(file.tryOpen(platform::NativeName{dir / "link"}, File::Access::readNoFollow),
              std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(file.isOpen());
}

TEST(File, SetPermissionsByNativeNameIgnoresTheUmask)
{
    TempDir dir;
    // Takes away the rights of group and others. The folder asked for with 0755 therefore comes
    // out as 0700, while setPermissions() afterwards gives the full 0755.
    ScopedUmask mask(077);
    std::string folder = dir / "back\\slash";
    ASSERT_EQ(platform::createDirectory(platform::NativeName{folder}, platform::IfExists::fail, 0755),
              std::error_code());
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{folder}, status), std::error_code());
    EXPECT_EQ(status.permissions, 0700u) << "the umask applies to the new folder";
    EXPECT_EQ(platform::setPermissions(platform::NativeName{folder}, 0755), std::error_code());
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{folder}, status), std::error_code());
    EXPECT_EQ(status.permissions, 0755u);
    // Shows that the backslash stayed part of one name: no folder back with a slash in it was
    // made.
    EXPECT_FALSE(platform::fileExists(dir / "back/slash"));
}

TEST(File, UniqueFoldersArePrivateAndRemovedOnlyWhenEmpty)
{
    TempDir dir;
    std::string first, second;
    // The same prefix is used twice in one folder, so the two names can differ only in the part
    // that the call adds.
    ASSERT_EQ(platform::createUniqueDirectory(platform::NativeName{dir.path()}, ".stage-", first),
              std::error_code());
    ASSERT_EQ(platform::createUniqueDirectory(platform::NativeName{dir.path()}, ".stage-", second),
              std::error_code());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir.path() + "/.stage-", 0), 0u) << first;
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{first}, status), std::error_code());
    EXPECT_TRUE(status.directory);
    EXPECT_EQ(status.permissions, 0700u);

    writeFile(first + "/inside", "x");
    // Removal is not recursive: a folder with something in it stays, and the caller has to delete
    // the content first.
    EXPECT_EQ(platform::removeDirectory(platform::NativeName{first}), std::errc::directory_not_empty);
    ASSERT_EQ(platform::removeFile(platform::NativeName{first + "/inside"}), std::error_code());
    EXPECT_EQ(platform::removeDirectory(platform::NativeName{first}), std::error_code());
    EXPECT_FALSE(platform::fileExists(first));
    // A link to a folder is not taken for the folder. The call is refused, and the folder behind
    // the link stays where it is, although it is empty and could have been removed.
    ASSERT_EQ(::symlink(second.c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(platform::removeDirectory(platform::NativeName{dir / "link"}), std::errc::not_a_directory);
    EXPECT_TRUE(platform::fileExists(second));
}
