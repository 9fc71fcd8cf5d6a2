// The single-instance lock, held and contested by real processes.
#include "appcore/InstanceLock.h"
#include "appcore/InstanceLockStartup.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::readFile;
using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

// A forked process that takes "patch.lck" in its directory and keeps it until
// told to go (or killed).
class LockHolder {
public:
    explicit LockHolder(const std::string& directory)
    {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char answer = 'x';
            if (::chdir(directory.c_str()) == 0) {
                try {
                    InstanceLock lock("patch.lck");
                    answer = lock.acquire() ? 'y' : 'n';
                    (void)!::write(ready[1], &answer, 1);
                    char byte;
                    while (::read(go[0], &byte, 1) > 0) {
                    }
                } catch (const platform::CFileException&) {
                    (void)!::write(ready[1], &answer, 1);
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        readyFd = ready[0];
        goFd = go[1];
    }

    ~LockHolder()
    {
        finish();
        if (readyFd >= 0)
            ::close(readyFd);
    }

    // The child's answer to acquire: 'y', 'n', 'x' (failure) or 0 when none came in time.
    char answer()
    {
        pollfd p = {readyFd, POLLIN, 0};
        if (readyFd < 0 || ::poll(&p, 1, 10000) != 1)
            return 0;
        char c = 0;
        return ::read(readyFd, &c, 1) == 1 ? c : 0;
    }

    // Lets the child go (or kills it) and reaps it, waiting at most ten seconds.
    bool finish(bool kill = false)
    {
        if (child <= 0)
            return false;
        if (kill)
            ::kill(child, SIGKILL);
        if (goFd >= 0) {
            ::close(goFd);
            goFd = -1;
        }
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(child, nullptr, WNOHANG) == child) {
                child = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        child = -1;
        return false;
    }

private:
    pid_t child = -1;
    int readyFd = -1;
    int goFd = -1;
};

} // namespace

TEST(InstanceLock, SecondProcessIsRefusedUntilTheFirstEnds)
{
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed" : "holder ends");
        TempDir dir;
        ScopedCwd cwd(dir.path());
        LockHolder holder(dir.path());
        ASSERT_EQ(holder.answer(), 'y');

        // The holder's file, with something in it: the refused process must
        // leave it as it is (it may empty only a lock it holds).
        testsupport::writeFile(dir / "patch.lck", "the holder's");
        InstanceLock lock("patch.lck");
        EXPECT_FALSE(lock.acquire());
        EXPECT_FALSE(lock.isHeld());
        EXPECT_EQ(readFile(dir / "patch.lck"), "the holder's");

        ASSERT_TRUE(holder.finish(killed));
        EXPECT_EQ(readFile(dir / "patch.lck"), "the holder's");
        EXPECT_TRUE(lock.acquire());
        EXPECT_TRUE(lock.isHeld());
        EXPECT_EQ(readFile(dir / "patch.lck"), "");
    }
}

TEST(InstanceLock, HolderRefusesAnotherProcess)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    InstanceLock lock("patch.lck");
    ASSERT_TRUE(lock.acquire());
    LockHolder other(dir.path());
    EXPECT_EQ(other.answer(), 'n');
    other.finish();
    lock.release();
    EXPECT_FALSE(lock.isHeld());
    LockHolder next(dir.path());
    EXPECT_EQ(next.answer(), 'y');
}

TEST(InstanceLock, LockInAnotherDirectoryIsIndependent)
{
    TempDir first, second;
    LockHolder holder(first.path());
    ASSERT_EQ(holder.answer(), 'y');
    ScopedCwd cwd(second.path());
    InstanceLock lock("patch.lck");
    EXPECT_TRUE(lock.acquire());
    EXPECT_TRUE(testsupport::exists(second / "patch.lck"));
}

TEST(InstanceLock, StaleFileIsTakenAndEmptied)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    testsupport::writeFile(dir / "patch.lck", "left by an earlier run");
    {
        InstanceLock lock("patch.lck");
        EXPECT_TRUE(lock.acquire());
        // Once the lock is held the file is the lock's own: emptied.
        EXPECT_EQ(readFile(dir / "patch.lck"), "");
        testsupport::writeFile(dir / "patch.lck", "written meanwhile");
        EXPECT_TRUE(lock.acquire()); // already held: nothing done again
        EXPECT_EQ(readFile(dir / "patch.lck"), "written meanwhile");
    }
    // The destructor released it: the file stays and can be taken again.
    EXPECT_TRUE(testsupport::exists(dir / "patch.lck"));
    LockHolder next(dir.path());
    EXPECT_EQ(next.answer(), 'y');
    EXPECT_EQ(readFile(dir / "patch.lck"), "");
}

TEST(InstanceLock, ReleaseIsIdempotent)
{
    TempDir dir;
    InstanceLock lock(dir / "quillet.lck");
    lock.release();
    ASSERT_TRUE(lock.acquire());
    lock.release();
    lock.release();
    EXPECT_FALSE(lock.isHeld());
    EXPECT_TRUE(testsupport::exists(dir / "quillet.lck"));
    EXPECT_TRUE(lock.acquire());
}

TEST(InstanceLock, OtherFailuresRaise)
{
    TempDir dir;
    InstanceLock lock(dir / "absent/patch.lck");
    try {
        lock.acquire();
        ADD_FAILURE() << "no exception";
    } catch (const platform::CFileException& e) {
        EXPECT_EQ(e.cause(), platform::CFileException::fileNotFound);
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(e.fileName(), dir / "absent/patch.lck");
    }
    EXPECT_FALSE(lock.isHeld());
}

// Something planted under the lock's name: a link to a file elsewhere, a
// second name of such a file, a pipe, a device. The lock is refused with a
// message that says what to do, the thing is left as it is, and the file a
// link leads to is neither emptied nor written; nothing waits on a pipe.
TEST(InstanceLock, AnythingButAPlainFileOfItsOwnIsRefused)
{
    enum class Kind { symbolicLink, hardLink, pipe, device };
    const struct {
        const char* label;
        Kind kind;
    } cases[] = {
        {"symbolic link", Kind::symbolicLink},
        {"hard link", Kind::hardLink},
        {"pipe", Kind::pipe},
        {"device", Kind::device},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        TempDir outside;
        const std::string secret = outside / "secret.txt";
        testsupport::writeFile(secret, "not the lock's");
        ScopedCwd cwd(dir.path());
        const std::string lockName = dir / "patch.lck";
        switch (c.kind) {
        case Kind::symbolicLink:
            ASSERT_EQ(::symlink(secret.c_str(), lockName.c_str()), 0);
            break;
        case Kind::hardLink:
            ASSERT_EQ(::link(secret.c_str(), lockName.c_str()), 0);
            break;
        case Kind::pipe:
            ASSERT_EQ(::mkfifo(lockName.c_str(), 0644), 0);
            break;
        case Kind::device: {
            // A character device like /dev/null; only where devices may be made.
            struct stat null {};
            ASSERT_EQ(::stat("/dev/null", &null), 0);
            if (::mknod(lockName.c_str(), S_IFCHR | 0666, null.st_rdev) != 0)
                continue;
            break;
        }
        }
        InstanceLock lock("patch.lck");
        try {
            lock.acquire();
            ADD_FAILURE() << "no exception";
        } catch (const platform::CFileException& e) {
            EXPECT_EQ(e.code(), platform::fileError::notOwnFile);
            EXPECT_EQ(e.cause(), platform::CFileException::accessDenied);
            EXPECT_EQ(e.fileName(), "patch.lck");
        }
        EXPECT_FALSE(lock.isHeld());
        EXPECT_EQ(readFile(secret), "not the lock's");
        EXPECT_EQ(
            takeInstanceLock(lock),
            "Cannot use the lock file patch.lck: its name is taken by a link, a device, a pipe or a file "
            "with a second name. Please remove patch.lck from the installation folder and start again.");
    }
}
