#include "FileInstaller.h"

#include <thread>
#include <vector>

#include "patchcore/UnsignedNumber.h"

FileInstaller::FileInstaller(std::string target, const FileEntry& entry) : target(std::move(target))
{
    std::string text;
    if (entry.getAttribute("Mode", text))
        hasMode = parseMode(text, mode);
}

FileInstaller::~FileInstaller()
{
    discardTemporary();
}

bool FileInstaller::parseMode(const std::string& text, unsigned& mode)
{
    // One to six octal digits, leading zeros among them.
    if (text.size() > 6)
        return false;
    const std::optional<uint64_t> value =
        UnsignedNumber::parse(text, 0, 0777777, nullptr, UnsignedNumber::Radix::octal);
    if (!value)
        return false;
    // Only the permission bits: a list must not make a set-user-ID program.
    mode = static_cast<unsigned>(*value) & 0777;
    return true;
}

unsigned FileInstaller::permissionsFor() const
{
    // A link at the target lends nothing: its bits are not the installed file's.
    platform::FileStatus status;
    if (!platform::queryFileStatus(platform::NativeName{platform::localName(target)}, status, false) &&
        status.regular)
        return status.permissions & 07777;
    if (hasMode)
        return mode;
    return platform::newFilePermissions();
}

void FileInstaller::fail(std::error_code error) const
{
    throw platform::CFileException(error, target);
}

std::string FileInstaller::folder() const
{
    const std::string local = platform::localName(target);
    const size_t slash = local.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return local.substr(0, slash);
}

platform::File& FileInstaller::createTemporary()
{
    discardTemporary();
    takenFrom.clear();
    identity.reset();
    // One fixed name per target: a run that was killed half-way leaves its
    // temporary file behind, and the next update of the same file removes it.
    std::string name = temporaryName();
    if (std::error_code error = file.tryOpen(name, platform::File::Access::createFresh))
        fail(error);
    temporary = name;
    return file;
}

void FileInstaller::takeOver(const std::string& source)
{
    discardTemporary();
    takenFrom.clear();
    identity.reset();
    platform::File finished;
    if (std::error_code error = finished.tryOpen(source, platform::File::Access::ownExisting))
        fail(error);
    const platform::FileStatus sourceStatus = finished.status();
    const std::string name = temporaryName();
    std::error_code moved = platform::moveFile(source, name);
    if (moved == std::errc::file_exists) {
        // A leftover of a killed run, or a link put there: the name goes (never
        // what a link leads to). Whatever stays makes the move fail again.
        platform::removeFile(name);
        moved = platform::moveFile(source, name);
    }
    if (!moved) {
        // Closed before it is opened again: Windows refuses a second open for
        // writing while the first one holds the file.
        finished.close();
        takenFrom = source;
        // Opened again under its new name, and known again: what was moved is
        // the file that was checked, not one put under its name in between.
        temporary = name;
        if (std::error_code error = file.tryOpen(name, platform::File::Access::ownExisting))
            fail(error);
        const platform::FileStatus movedStatus = file.status();
        if (!platform::isSameFile(movedStatus, sourceStatus))
            fail(platform::fileError::notOwnFile);
        // The open file stays this one: prepare need not ask again.
        identity = movedStatus;
        return;
    }
    if (moved != std::errc::cross_device_link)
        fail(moved);
    // The target lies on another file system: copy beside it.
    platform::File& out = createTemporary();
    std::vector<char> buffer(64 * 1024);
    try {
        while (size_t n = finished.read(buffer.data(), buffer.size()))
            out.write(buffer.data(), n);
        finished.close();
    } catch (const platform::CFileException& e) {
        discardTemporary();
        fail(e.code());
    }
    platform::removeFile(source);
}

void FileInstaller::prepare()
{
    try {
        // On the open file: a name can be swapped for a link at any moment.
        file.setPermissions(permissionsFor());
        file.flush();
        if (!identity)
            identity = file.status();
    } catch (const platform::CFileException& e) {
        discardTemporary();
        fail(e.code());
    }
}

void FileInstaller::complete(std::chrono::steady_clock::time_point waitUntil)
{
    try {
        file.close();
    } catch (const platform::CFileException& e) {
        discardTemporary();
        fail(e.code());
    }
    std::error_code error;
    while ((error = platform::replaceFile(temporary, target)) && platform::isFileInUse(error) &&
           std::chrono::steady_clock::now() < waitUntil)
        std::this_thread::sleep_for(inUseRetryInterval);
    if (error) {
        // What could not be put in place is kept where it came from, unless
        // that name has been taken again since.
        if (!takenFrom.empty() && !platform::moveFile(temporary, takenFrom))
            temporary.clear();
        fail(error);
    }
    temporary.clear();
    // A rename moves whatever has the name: what is in place now must be the
    // file that was written, not a link put under the temporary name.
    platform::FileStatus installed;
    if (platform::queryFileStatus(platform::NativeName{platform::localName(target)}, installed, false) ||
        !identity || !platform::isSameFile(installed, *identity))
        fail(platform::fileError::notOwnFile);
}

void FileInstaller::install()
{
    prepare();
    try {
        // The content reaches the disk before the new name does: after a power
        // cut the target holds the old file or the new one, never an empty one.
        file.commit();
    } catch (const platform::CFileException& e) {
        discardTemporary();
        fail(e.code());
    }
    complete(std::chrono::steady_clock::now() + inUseWait);
    if (std::error_code error = platform::commitDirectory(folder()))
        fail(error);
}

void FileInstaller::installFrom(const std::string& source)
{
    takeOver(source);
    install();
}

void FileInstaller::keepTemporary()
{
    if (temporary.empty())
        return;
    try {
        file.close();
    } catch (const platform::CFileException&) {
        // A failed flush changes nothing: a file thrown away is gone, and of
        // one kept the next attempt checks every part.
    }
    temporary.clear();
}

void FileInstaller::discardTemporary()
{
    const std::string name = temporary;
    keepTemporary();
    if (!name.empty())
        platform::removeFile(name);
}
