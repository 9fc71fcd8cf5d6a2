// An install onto a file that another program holds open (the client still
// running, a scanner reading it): tried again for a moment, then given up with
// the old file whole, no temporary file left, and a message that names the
// file and says what to do. A batch waits for its files in use once.
#include "patchcore/src/transfer/FailureDetail.h"
#include "patchcore/src/install/FileInstaller.h"
#include "patchcore/src/install/InstallBatch.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Clock = std::chrono::steady_clock;

// Holds a file open sharing nothing, as hold_file.exe does, from this process:
// the system checks sharing between handles, whoever owns them.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile() { release(); }
    bool held() const { return handle != INVALID_HANDLE_VALUE; }
    void release()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle;
};

std::unique_ptr<FileInstaller> prepared(const std::string& target, const std::string& content)
{
    auto installer = std::make_unique<FileInstaller>(target, FileEntry());
    installer->createTemporary().write(content.data(), content.size());
    return installer;
}

class FileInUseInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"client.exe", "a.dll", "b.dll", "c.dat"})
            writeFile(dir / name, std::string("old ") + name);
    }

    TempDir dir;
    testsupport::ScopedCwd cwd{dir.path()};
};

} // namespace

TEST_F(FileInUseInstallTest, AFileHeldForAMomentIsInstalledOnceItIsFree)
{
    HeldFile scanner("client.exe");
    ASSERT_TRUE(scanner.held());
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        scanner.release();
    });
    std::unique_ptr<FileInstaller> installer = prepared("client.exe", "new client");
    EXPECT_NO_THROW(installer->install());
    letGo.join();
    EXPECT_EQ(readFile(dir / "client.exe"), "new client");
    EXPECT_FALSE(testsupport::exists(dir / (std::string("client.exe") + FileInstaller::temporarySuffix)));
}

TEST_F(FileInUseInstallTest, AFileHeldThroughoutKeepsTheOldFileAndTellsTheUserToCloseTheProgram)
{
    HeldFile client("client.exe");
    ASSERT_TRUE(client.held());
    std::unique_ptr<FileInstaller> installer = prepared("client.exe", "new client");
    const Clock::time_point start = Clock::now();
    try {
        installer->install();
        FAIL() << "installed over a file in use";
    } catch (const platform::CFileException& e) {
        // Tried again for the whole wait, not given up at the first refusal.
        EXPECT_GE(Clock::now() - start, FileInstaller::inUseWait);
        EXPECT_EQ(e.fileName(), "client.exe");
        // wine answers the sharing violation (32) as Windows does.
        EXPECT_EQ(e.code(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()))
            << e.getErrorMessage();
        EXPECT_EQ(FailureDetail::adviceFor(e),
                  "client.exe is in use by another program, so the old file is kept. Close that program (for "
                  "example the client, if it is still running) and start again.");
    }
    installer.reset();
    client.release();
    EXPECT_EQ(readFile(dir / "client.exe"), "old client.exe");
    EXPECT_EQ(testsupport::listTree(dir.path()),
              (std::vector<std::string>{"a.dll", "b.dll", "c.dat", "client.exe"}));
}

// A running client holds many files: the batch waits for them together, then
// installs every file that is free and names the first that is not.
TEST_F(FileInUseInstallTest, ABatchWaitsForItsFilesInUseOnce)
{
    HeldFile exe("client.exe");
    HeldFile dll("b.dll");
    ASSERT_TRUE(exe.held() && dll.held());
    InstallBatch batch;
    for (const char* name : {"client.exe", "a.dll", "b.dll", "c.dat"})
        batch.add(prepared(name, std::string("new ") + name));
    const Clock::time_point start = Clock::now();
    try {
        batch.finish();
        FAIL() << "installed over a file in use";
    } catch (const platform::CFileException& e) {
        EXPECT_EQ(e.fileName(), "client.exe");
        EXPECT_TRUE(platform::isFileInUse(e.code())) << e.getErrorMessage();
    }
    // One wait for both held files, not one each.
    EXPECT_LT(Clock::now() - start, 2 * FileInstaller::inUseWait);
    exe.release();
    dll.release();
    EXPECT_EQ(readFile(dir / "client.exe"), "old client.exe");
    EXPECT_EQ(readFile(dir / "a.dll"), "new a.dll");
    EXPECT_EQ(readFile(dir / "b.dll"), "old b.dll");
    EXPECT_EQ(readFile(dir / "c.dat"), "new c.dat");
    EXPECT_EQ(testsupport::listTree(dir.path()),
              (std::vector<std::string>{"a.dll", "b.dll", "c.dat", "client.exe"}));
}
