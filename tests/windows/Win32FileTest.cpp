// The Win32 file services: the exclusive lock, moves that refuse an existing
// target, the one-step replacement, folders, the read-only attribute, and a
// file that another program holds open.
#include "platform/File.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using platform::CFileException;
using platform::File;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Holds a file open the way a running program or a scanner does: reading,
// sharing reads only (or nothing), so that nobody may delete or rename it
// meanwhile.
class HeldFile {
public:
    // OPEN_EXISTING never creates the file, so a wrong name leaves the handle invalid instead of
    // planting an empty file. The share argument decides what others may still do: FILE_SHARE_READ
    // lets them open it for reading, 0 refuses every further open.
    explicit HeldFile(const std::string& path, DWORD share = FILE_SHARE_READ)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr))
    {
    }
    // In the test below the holder is declared after its TempDir, so it is destroyed first and the
    // file is free again before the folder goes.
    ~HeldFile()
    {
        // CreateFileA reports failure as INVALID_HANDLE_VALUE, not as null, so a null test here
        // would pass a failed open to CloseHandle.
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    // To be asserted before a refusal is expected: if the open had failed, nothing would hold the
    // file and the replacement would simply succeed.
    bool held() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

// A code in the system category, equal only to the same Win32 number. Comparing with a std::errc
// value is looser: it goes through the category's mapping, so the tests use this function where
// the exact number matters and errc where only the meaning does.
std::error_code win32(DWORD number)
{
    return std::error_code(static_cast<int>(number), std::system_category());
}

} // namespace

// Only the separators change: a name that mixes both kinds comes out with backslashes throughout,
// and a drive prefix or an empty name passes through as it is.
TEST(Win32LocalName, SlashesBecomeBackslashes)
{
    EXPECT_EQ(platform::localName("a/b\\c.dat"), "a\\b\\c.dat");
    EXPECT_EQ(platform::localName("C:\\x"), "C:\\x");
    EXPECT_EQ(platform::localName(""), "");
}

// length() has to count bytes that write() took but has not yet handed to the system, and close()
// has to bring them to the disk before the file is read by name.
TEST(Win32File, WritesReadsAndCountsWhatWaitsInTheBuffer)
{
    TempDir dir;
    const std::string data = testsupport::randomBytes(200000, 3);
    File file;
    ASSERT_EQ(file.tryOpen(dir / "f.bin", File::Access::write), std::error_code());
    file.write(data.data(), 10);
    EXPECT_EQ(file.length(), 10);
    // The rest of the data, 199990 bytes after the first 10, so that the length must come to
    // 200000 across a small write and a large one.
    file.write(data.data() + 10, data.size() - 10);
    EXPECT_EQ(file.length(), static_cast<int64_t>(data.size()));
    file.close();
    EXPECT_EQ(readFile(dir / "f.bin"), data);

    File in;
    ASSERT_EQ(in.tryOpen(dir.path() + "\\f.bin", File::Access::read), std::error_code());
    // Ten bytes more than the file holds, so that the loop ends because read() finds the end of
    // the file and not because the buffer is full. Surplus bytes would show in the comparison too.
    std::string back(data.size() + 10, '\0');
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the pieces are added up until one returns
    // 0.
    for (size_t n; (n = in.read(back.data() + got, back.size() - got)) > 0;)
        got += n;
    back.resize(got);
    EXPECT_EQ(back, data);
    // Reading again at the end still answers 0.
    EXPECT_EQ(in.read(back.data(), 1), 0u);
}

// tryOpen returns the system's code and openOrThrow raises it as an exception with a cause and the
// file's name. One File serves all the attempts, as a failed open leaves it ready for the next.
TEST(Win32File, OpenFailuresCarryTheSystemsNumberAndCause)
{
    TempDir dir;
    writeFile(dir / "exists", "x");
    File file;
    EXPECT_EQ(file.tryOpen(dir / "missing", File::Access::read), win32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(file.tryOpen(dir / "missing", File::Access::read) == std::errc::no_such_file_or_directory);
    // A missing folder on the way has its own number (3, where a missing file is 2), so callers
    // can tell the two apart.
    EXPECT_EQ(file.tryOpen(dir / "no/such/folder/f", File::Access::write), win32(ERROR_PATH_NOT_FOUND));
    // createNew must refuse the existing name without emptying it, which the content check on the
    // next line shows.
    EXPECT_TRUE(file.tryOpen(dir / "exists", File::Access::createNew) == std::errc::file_exists);
    EXPECT_EQ(readFile(dir / "exists"), "x");

    try {
        file.openOrThrow(dir / "missing", File::Access::read);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.cause(), CFileException::fileNotFound);
        EXPECT_EQ(e.fileName(), dir / "missing");
        // FormatMessage's text, after the name.
        EXPECT_EQ(e.getErrorMessage().rfind(dir / "missing" + ": ", 0), 0u) << e.getErrorMessage();
        // The 2 is the length of ": ", so some text of the system's must follow the name.
        EXPECT_GT(e.getErrorMessage().size(), (dir / "missing").size() + 2);
    }
}

// The order matters in exclusiveWrite: the lock is taken first and the content dropped after. An
// open that emptied the file at once would wipe the holder's bytes even though it was then
// refused.
TEST(Win32File, ExclusiveWriteSharesNothingAndEmptiesOnlyWhatItLocked)
{
    TempDir dir;
    writeFile(dir / "patch.lck", "left over");
    File first;
    ASSERT_EQ(first.tryOpen(dir / "patch.lck", File::Access::exclusiveWrite), std::error_code());
    // What an earlier file held goes once the lock is taken.
    EXPECT_EQ(first.length(), 0);

    first.write("mine", 4);
    // Brings the four bytes out of the buffer, so that they are in the file while the second open
    // is tried and damage from that attempt could be seen.
    first.flush();
    File second;
    const std::error_code refused = second.tryOpen(dir / "patch.lck", File::Access::exclusiveWrite);
    EXPECT_EQ(refused, win32(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(CFileException(refused, "patch.lck").cause(), CFileException::sharingViolation);
    EXPECT_FALSE(second.isOpen());
    // Not even a reader gets in, and the holder's content is left alone.
    File reader;
    EXPECT_EQ(reader.tryOpen(dir / "patch.lck", File::Access::read), win32(ERROR_SHARING_VIOLATION));
    first.close();
    // Read only after the holder has closed, since until then no reader gets in.
    EXPECT_EQ(readFile(dir / "patch.lck"), "mine");
    // The File that was refused can try again, and now gets the lock; "mine" is dropped as "left
    // over" was before.
    EXPECT_EQ(second.tryOpen(dir / "patch.lck", File::Access::exclusiveWrite), std::error_code());
    EXPECT_EQ(second.length(), 0);
}

// A second name (hard link) of a file elsewhere, put under one of the
// programs' own names: created afresh, only that name goes; taken over or
// locked, it is refused. The file elsewhere keeps its content.
TEST(Win32File, OwnFilesNeverLeadThroughASecondName)
{
    // The two modes that keep the existing file must refuse a second name, because what they write
    // would land in the file elsewhere. createFresh removes the name and makes a new file, so it
    // may go on.
    const struct {
        const char* label;
        File::Access access;
        bool refused;
    } cases[] = {
        {"created afresh", File::Access::createFresh, false},
        {"taken over", File::Access::ownExisting, true},
        {"locked", File::Access::exclusiveWrite, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        TempDir outside;
        writeFile(outside / "secret", "outside");
        // After this both names lead to one file, and a write through "own" would appear in
        // "secret". Hard links work only within one volume, so both temporary folders must lie on
        // the same one.
        ASSERT_TRUE(CreateHardLinkA((dir / "own").c_str(), (outside / "secret").c_str(), nullptr));
        File file;
        const std::error_code error = file.tryOpen(dir / "own", c.access);
        if (c.refused) {
            // A code of the platform layer's own rather than a Win32 number; as an exception its
            // cause is accessDenied.
            EXPECT_EQ(error, platform::fileError::notOwnFile);
            EXPECT_EQ(CFileException(error, "own").cause(), CFileException::accessDenied);
        } else {
            ASSERT_EQ(error, std::error_code());
            file.write("ours", 4);
            file.close();
            EXPECT_EQ(readFile(dir / "own"), "ours");
        }
        // Reached with the file never opened or already closed as well, so close() must accept
        // both. It comes before the outside file is read, so that nothing written is still waiting
        // in a buffer.
        file.close();
        EXPECT_EQ(readFile(outside / "secret"), "outside");
    }

    // The other side of the rule: a file with a single name is taken over.
    TempDir dir;
    writeFile(dir / "mine", "leftover");
    File own;
    ASSERT_EQ(own.tryOpen(dir / "mine", File::Access::ownExisting), std::error_code());
    own.write("ours", 4);
    own.close();
    // ownExisting neither empties the file nor appends: writing starts at the first byte, so
    // "ours" covers "left" and the "over" of "leftover" remains.
    EXPECT_EQ(readFile(dir / "mine"), "oursover");
    ASSERT_TRUE(CreateDirectoryA((dir / "folder").c_str(), nullptr));
    EXPECT_EQ(own.tryOpen(dir / "folder", File::Access::createFresh), std::errc::is_a_directory);
}

// A fresh create asks for the new name first and removes only what it finds
// there: a leftover goes, a read-only one or a folder stays and is refused, a
// missing folder is named as such.
TEST(Win32File, FreshCreateRemovesOnlyWhatItFinds)
{
    // What lies under the name before the open; noParent means that the folder meant to hold it
    // does not exist.
    enum class Planted { nothing, file, readOnlyFile, folder, noParent };
    const struct {
        const char* label;
        Planted planted;
        bool opened;
    } cases[] = {
        {"nothing", Planted::nothing, true},
        {"a leftover", Planted::file, true},
        {"a read-only leftover", Planted::readOnlyFile, false},
        {"a folder", Planted::folder, false},
        {"no folder to hold it", Planted::noParent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string name = c.planted == Planted::noParent ? dir / "missing\\own" : dir / "own";
        if (c.planted == Planted::file || c.planted == Planted::readOnlyFile)
            writeFile(name, "leftover");
        // Set only after the leftover is written, because the attribute would refuse that write.
        if (c.planted == Planted::readOnlyFile) {
            ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.planted == Planted::folder) {
            ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr));
        }
        File file;
        const std::error_code error = file.tryOpen(name, File::Access::createFresh);
        if (c.opened) {
            ASSERT_EQ(error, std::error_code());
            file.write("ours", 4);
            file.close();
            EXPECT_EQ(readFile(name), "ours");
            // The checks after this are for refused opens only.
            continue;
        }
        EXPECT_TRUE(error);
        EXPECT_FALSE(file.isOpen());
        if (c.planted == Planted::readOnlyFile) {
            // The refused leftover must be whole, neither removed nor emptied by the attempt.
            EXPECT_EQ(readFile(name), "leftover");
            // Windows does not delete a file while it is read-only, so the attribute is cleared
            // before the TempDir goes.
            SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        } else if (c.planted == Planted::folder) {
            EXPECT_EQ(error, std::errc::is_a_directory);
        } else {
            EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.value();
        }
    }
}

// commitAll gives one code for each file, in the order they were passed. The closed file gets an
// error in its own place and does not spoil the answers for the other two.
TEST(Win32File, CommitAllAnswersForEveryFileAndKnowsFilesAgain)
{
    TempDir dir;
    File a;
    File b;
    File closed;
    ASSERT_EQ(a.tryOpen(dir / "a", File::Access::createNew), std::error_code());
    ASSERT_EQ(b.tryOpen(dir / "b", File::Access::createNew), std::error_code());
    a.write("aa", 2);
    b.write("b", 1);
    const std::vector<std::error_code> errors = File::commitAll({&a, &b, &closed});
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], std::error_code());
    EXPECT_EQ(errors[1], std::error_code());
    EXPECT_TRUE(errors[2]);
    // Read while the File is still open: the commit has emptied its buffer, and createNew, unlike
    // exclusiveWrite, lets readers in.
    EXPECT_EQ(readFile(dir / "a"), "aa");

    platform::FileStatus byName;
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{platform::localName(dir / "a")}, byName, false),
              std::error_code());
    EXPECT_TRUE(byName.regular);
    // Compares the status found by name with the one taken from the open file: the same file is
    // recognised either way, and a different file in the same folder is not.
    EXPECT_TRUE(platform::isSameFile(byName, a.status()));
    EXPECT_FALSE(platform::isSameFile(byName, b.status()));
    EXPECT_EQ(platform::commitDirectory(dir.path()), std::error_code());
    EXPECT_TRUE(platform::commitDirectory(dir / "absent"));
}

// moveFile and replaceFile differ only in what they do with an existing target. The refused move
// must leave both files as they were, as the replacement that follows still needs its source.
TEST(Win32File, MoveRefusesAnExistingTargetAndReplaceTakesItsPlace)
{
    TempDir dir;
    writeFile(dir / "tmpfile", "new");
    writeFile(dir / "target", "old");
    const std::error_code refused = platform::moveFile(dir / "tmpfile", dir / "target");
    EXPECT_TRUE(refused == std::errc::file_exists) << refused.value() << " " << refused.message();
    EXPECT_EQ(readFile(dir / "target"), "old");

    EXPECT_EQ(platform::replaceFile(dir / "tmpfile", dir / "target"), std::error_code());
    EXPECT_EQ(readFile(dir / "target"), "new");
    EXPECT_FALSE(testsupport::exists(dir / "tmpfile"));

    writeFile(dir / "tmpfile", "moved");
    EXPECT_EQ(platform::moveFile(dir / "tmpfile", dir / "fresh"), std::error_code());
    EXPECT_EQ(readFile(dir / "fresh"), "moved");
    EXPECT_EQ(platform::removeFile(dir / "fresh"), std::error_code());
    // Removing a name that is already gone is reported, not passed over as success.
    EXPECT_TRUE(platform::removeFile(dir / "fresh") == std::errc::no_such_file_or_directory);
}

// The replacement is refused whether the holder shares reads or nothing, and both files survive,
// so the caller can try again with the same temporary file.
TEST(Win32File, AFileInUseIsNotReplacedAndStaysWhole)
{
    for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{0}}) {
        SCOPED_TRACE(share == 0 ? "sharing nothing" : "sharing reads");
        TempDir dir;
        writeFile(dir / "client.exe", "running");
        writeFile(dir / "tmpfile", "update");
        HeldFile holder(dir / "client.exe", share);
        ASSERT_TRUE(holder.held());
        const std::error_code error = platform::replaceFile(dir / "tmpfile", dir / "client.exe");
        // A holder that does not share deletion makes the rename a sharing
        // violation (32), on Windows and under wine alike.
        EXPECT_EQ(error, win32(ERROR_SHARING_VIOLATION)) << error.value() << " " << error.message();
        EXPECT_TRUE(platform::isFileInUse(error));
        EXPECT_EQ(CFileException(error, "client.exe").cause(), CFileException::sharingViolation);
        EXPECT_EQ(readFile(dir / "tmpfile"), "update");
        // The holder itself still reads the old file whole.
        if (share != 0) {
            // With a share of 0 a second open for reading would be refused as well, so only the
            // holder that shares reads lets the test look at the content here.
            EXPECT_EQ(readFile(dir / "client.exe"), "running");
        }
    }
}

// isFileInUse tells whether waiting or closing a program can help. Only two Win32 numbers count; a
// default error_code, which means success, does not.
TEST(Win32File, InUseIsASharingViolationOrAMappedFile)
{
    const struct {
        std::error_code error;
        bool inUse;
    } cases[] = {
        {win32(ERROR_SHARING_VIOLATION), true},
        {win32(ERROR_USER_MAPPED_FILE), true},
        // A read-only file or a denied access: closing a program changes nothing.
        {win32(ERROR_ACCESS_DENIED), false},
        {win32(ERROR_FILE_NOT_FOUND), false},
        {win32(ERROR_ALREADY_EXISTS), false},
        {platform::fileError::notOwnFile, false},
        {std::error_code(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isFileInUse(c.error), c.inUse) << c.error.value() << " " << c.error.message();
}

// A program's own .exe while it runs: Windows refuses the rename as a denied
// access (5), which replaceFile tells apart from a read-only file by an open
// for writing, refused as a sharing violation.
TEST(Win32File, ARunningProgramIsInUse)
{
    TempDir dir;
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::string holder = self;
    // The + 1 keeps the backslash: "C:\t\tests.exe" gives "C:\t\" and then "C:\t\hold_file.exe".
    // The helper must therefore lie beside the test program.
    holder = holder.substr(0, holder.find_last_of('\\') + 1) + "hold_file.exe";
    // A copy is run, so that the replacement is aimed at a file in the temporary folder and the
    // helper itself stays untouched. TRUE makes the copy fail if the target exists.
    ASSERT_TRUE(CopyFileA(holder.c_str(), (dir / "running.exe").c_str(), TRUE)) << holder;
    writeFile(dir / "other", "x");
    // The first word stands for the program's own name, as the whole line becomes its command
    // line. It is a plain std::string because CreateProcessA takes a writable buffer.
    std::string line = "running.exe other ready release 30";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The child starts in the temporary folder, so the bare names in its command line mean files
    // there.
    ASSERT_TRUE(CreateProcessA((dir / "running.exe").c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.path().c_str(), &startup, &process));
    // Up to 200 waits of 50 ms, ten seconds in all. The file "ready" shows that the child is
    // running; before that the replacement could be tried too early.
    for (int i = 0; i < 200 && !testsupport::exists(dir / "ready"); ++i)
        Sleep(50);
    ASSERT_TRUE(testsupport::exists(dir / "ready"));

    writeFile(dir / "tmpfile", "update");
    // The system's own answer, under wine as on Windows.
    EXPECT_FALSE(MoveFileExA((dir / "tmpfile").c_str(), (dir / "running.exe").c_str(), MOVEFILE_REPLACE_EXISTING));
    // Asked for at once, before another system call can set a new value.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    // The same two names as in the direct call above, but the answer is now 32 where the system
    // said 5, which is what lets isFileInUse recognise a running program.
    const std::error_code error = platform::replaceFile(dir / "tmpfile", dir / "running.exe");
    EXPECT_EQ(error, win32(ERROR_SHARING_VIOLATION)) << error.value() << " " << error.message();
    EXPECT_TRUE(platform::isFileInUse(error));
    EXPECT_EQ(readFile(dir / "running.exe"), readFile(holder));
    EXPECT_EQ(readFile(dir / "tmpfile"), "update");

    // This file lets the child end; the wait that follows keeps the test from leaving while
    // running.exe is still in use.
    writeFile(dir / "release", "");
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    // CreateProcessA hands over two handles, and the caller has to close both.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

// A denied access that no program causes stays one. Windows refuses a
// read-only target so too, but wine replaces it: a folder in the way stands
// for it here.
TEST(Win32File, ADeniedAccessIsNoFileInUse)
{
    TempDir dir;
    ASSERT_EQ(platform::createDirectory(dir / "target", platform::IfExists::fail), std::error_code());
    writeFile(dir / "tmpfile", "new");
    const std::error_code error = platform::replaceFile(dir / "tmpfile", dir / "target");
    // replaceFile must pass the 5 on unchanged here. Turned into a sharing violation, it would
    // tell the user to close a program when none is the cause.
    EXPECT_EQ(error, win32(ERROR_ACCESS_DENIED)) << error.value() << " " << error.message();
    EXPECT_FALSE(platform::isFileInUse(error));
    EXPECT_EQ(readFile(dir / "tmpfile"), "new");
}

// IfExists decides whether an existing folder is an error or a success.
TEST(Win32File, CreateDirectoryAnswers183ForAnExistingName)
{
    TempDir dir;
    EXPECT_EQ(platform::createDirectory(dir / "d", platform::IfExists::fail), std::error_code());
    EXPECT_EQ(platform::createDirectory(dir / "d", platform::IfExists::fail), win32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(win32(ERROR_ALREADY_EXISTS).value(), 183);
    EXPECT_TRUE(platform::createDirectory(dir / "d", platform::IfExists::fail) == std::errc::file_exists);
    EXPECT_EQ(platform::createDirectory(dir / "d", platform::IfExists::succeed), std::error_code());
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(dir / "d", status), std::error_code());
    EXPECT_TRUE(status.directory);
    // Only the last part of a name is created: "a" does not exist, so "a/b" is refused and not
    // built up level by level.
    EXPECT_EQ(platform::createDirectory(dir / "a/b", platform::IfExists::fail), win32(ERROR_PATH_NOT_FOUND));
}

// Windows keeps a single read-only bit, so just two modes can be read back: 0644 for a writable
// file and 0444 for a read-only one. Other modes are reduced to one of these.
TEST(Win32File, PermissionsMapToTheReadOnlyAttribute)
{
    TempDir dir;
    writeFile(dir / "f", "abc");
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(dir / "f", status), std::error_code());
    EXPECT_EQ(status.size, 3);
    EXPECT_EQ(status.permissions, 0644u);
    EXPECT_EQ(platform::setPermissions(dir / "f", 0444), std::error_code());
    ASSERT_EQ(platform::queryFileStatus(dir / "f", status), std::error_code());
    EXPECT_EQ(status.permissions, 0444u);
    // Windows then refuses writers; wine maps the attribute to the Unix mode,
    // which a test run as root passes anyway, so that is not checked here.
    EXPECT_EQ(platform::setPermissions(dir / "f", 0755), std::error_code());
    ASSERT_EQ(platform::queryFileStatus(dir / "f", status), std::error_code());
    // The execute bits of 0755 have nowhere to be kept; what counts is that the owner may write,
    // so it reads back as 0644.
    EXPECT_EQ(status.permissions, 0644u);
    EXPECT_EQ(platform::newFilePermissions(), 0644u);

    File open;
    ASSERT_EQ(open.tryOpen(dir / "g", File::Access::write), std::error_code());
    // Set through the open file instead of its name. 0400 has no write bit, so the file becomes
    // read-only and reads back as 0444.
    open.setPermissions(0400);
    open.close();
    ASSERT_EQ(platform::queryFileStatus(dir / "g", status), std::error_code());
    EXPECT_EQ(status.permissions, 0444u);
    EXPECT_TRUE(platform::queryFileStatus(dir / "none", status) == std::errc::no_such_file_or_directory);
}

TEST(Win32File, ReadNoFollowReadsAPlainFile)
{
    TempDir dir;
    writeFile(dir / "plain", "content");
    File file;
    ASSERT_EQ(file.tryOpen(dir / "plain", File::Access::readNoFollow), std::error_code());
    EXPECT_TRUE(file.status().regular);
    char buffer[16];
    // Asks for 16 bytes and gets the 7 of "content": a short file gives a short count, not an
    // error.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 7u);
    file.close();
    EXPECT_TRUE(file.tryOpen(dir / "none", File::Access::readNoFollow) == std::errc::no_such_file_or_directory);
}

// Names wrapped in NativeName are passed in the system's own form, so the folder's name goes
// through localName first. Names made by appending to it must then use a backslash.
TEST(Win32File, UniqueFoldersAndTheirRemoval)
{
    TempDir dir;
    const std::string local = platform::localName(dir.path());
    std::string first, second;
    ASSERT_EQ(platform::createUniqueDirectory(platform::NativeName{local}, ".stage-", first), std::error_code());
    // The same folder and prefix a second time must give a new name, not the one already taken.
    ASSERT_EQ(platform::createUniqueDirectory(platform::NativeName{local}, ".stage-", second), std::error_code());
    EXPECT_NE(first, second);
    // A search that may match only at position 0, which makes it a test of the beginning: the new
    // folder lies directly in the given one and its name starts with the prefix.
    EXPECT_EQ(first.rfind(local + "\\.stage-", 0), 0u) << first;
    platform::FileStatus status;
    ASSERT_EQ(platform::queryFileStatus(platform::NativeName{first}, status), std::error_code());
    EXPECT_TRUE(status.directory);

    writeFile(first + "\\inside", "x");
    // removeDirectory does not delete what is inside; the folder must be emptied first, as the
    // next lines do.
    EXPECT_TRUE(platform::removeDirectory(platform::NativeName{first}) == std::errc::directory_not_empty);
    ASSERT_EQ(platform::removeFile(first + "\\inside"), std::error_code());
    EXPECT_EQ(platform::removeDirectory(platform::NativeName{first}), std::error_code());
    EXPECT_FALSE(platform::fileExists(first));

    EXPECT_EQ(platform::setPermissions(platform::NativeName{second}, 0755), std::error_code());
    writeFile(dir / "f", "abc");
    EXPECT_EQ(platform::setPermissions(platform::NativeName{local + "\\f"}, 0444), std::error_code());
    // Set by the native name and read back by the ordinary one: both must lead to the same file.
    ASSERT_EQ(platform::queryFileStatus(dir / "f", status), std::error_code());
    EXPECT_EQ(status.permissions, 0444u);
    EXPECT_EQ(platform::setPermissions(platform::NativeName{local + "\\f"}, 0644), std::error_code());
}
