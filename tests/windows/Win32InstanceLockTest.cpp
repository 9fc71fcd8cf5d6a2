// The single-instance lock over a Win32 handle that shares nothing: a second
// handle, in this process or another, is refused as a second instance is.
#include "appcore/InstanceLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// A lock file left with bytes in it is emptied by the instance that takes it;
// one refused meanwhile leaves the holder's file as it is.
TEST(Win32InstanceLock, TheHolderEmptiesTheFileAndASecondInstanceChangesNothing)
{
    TempDir dir;
    const std::string name = dir / "patch.lck";
    writeFile(name, "left by an earlier run");
    InstanceLock first(name);
    ASSERT_TRUE(first.acquire());
    InstanceLock second(name);
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isHeld());
    first.release();
    EXPECT_EQ(readFile(name), "");

    // The second instance takes it now: emptied again, and a third is refused.
    writeFile(name, "written between two runs");
    ASSERT_TRUE(second.acquire());
    InstanceLock third(name);
    EXPECT_FALSE(third.acquire());
    second.release();
    EXPECT_EQ(readFile(name), "");
}

// A second name (hard link) of a file elsewhere under the lock's name is
// refused, and the file it leads to is neither emptied nor written.
TEST(Win32InstanceLock, ASecondNameOfAFileElsewhereIsRefusedAndLeftAlone)
{
    TempDir dir;
    TempDir outside;
    writeFile(outside / "secret", "not the lock's");
    ASSERT_TRUE(CreateHardLinkA((dir / "patch.lck").c_str(), (outside / "secret").c_str(), nullptr));
    InstanceLock lock(dir / "patch.lck");
    try {
        lock.acquire();
        ADD_FAILURE() << "no exception";
    } catch (const platform::CFileException& e) {
        EXPECT_EQ(e.code(), platform::fileError::notOwnFile);
    }
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(readFile(outside / "secret"), "not the lock's");
}
