#include "FileInstaller.h"

#include <cerrno>
#include <vector>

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
    if (text.empty() || text.size() > 6)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return false;
        value = value * 8 + static_cast<unsigned>(c - '0');
    }
    // Only the permission bits: a list must not make a set-user-ID program.
    mode = value & 0777;
    return true;
}

unsigned FileInstaller::permissionsFor() const
{
    platform::FileStatus status;
    if (platform::getFileStatus(target, status) && !status.directory)
        return status.permissions & 07777;
    if (hasMode)
        return mode;
    return 0644 & ~platform::currentUmask();
}

void FileInstaller::fail(int osError) const
{
    throw CFileException(CFileException::causeFromErrno(osError), osError, target);
}

platform::File& FileInstaller::createTemporary()
{
    discardTemporary();
    // One fixed name per target: a run that was killed half-way leaves its
    // temporary file behind, and the next update of the same file takes it over.
    std::string name = target + temporarySuffix;
    CFileException error(CFileException::none, 0, target);
    if (!file.open(name, platform::File::Access::write, &error))
        fail(error.osError() ? error.osError() : EIO);
    temporary = name;
    return file;
}

void FileInstaller::install()
{
    try {
        file.close();
    } catch (const CFileException& e) {
        discardTemporary();
        fail(e.osError());
    }
    if (int error = platform::setPermissions(temporary, permissionsFor()))
        fail(error);
    if (int error = platform::replaceFile(temporary, target))
        fail(error);
    temporary.clear();
}

void FileInstaller::installFrom(const std::string& source)
{
    unsigned permissions = permissionsFor();
    if (int error = platform::setPermissions(source, permissions))
        fail(error);
    int error = platform::replaceFile(source, target);
    if (error == 0)
        return;
    if (error != EXDEV)
        fail(error);
    // The target lies on another file system: copy beside it, then rename there.
    platform::File in;
    in.openOrThrow(source, platform::File::Access::read);
    platform::File& out = createTemporary();
    std::vector<char> buffer(64 * 1024);
    try {
        while (size_t n = in.read(buffer.data(), buffer.size()))
            out.write(buffer.data(), n);
    } catch (const CFileException& e) {
        discardTemporary();
        fail(e.osError());
    }
    in.close();
    install();
    platform::removeFile(source);
}

void FileInstaller::discardTemporary()
{
    if (temporary.empty())
        return;
    try {
        file.close();
    } catch (const CFileException&) {
        // The file is being thrown away; a failed flush changes nothing.
    }
    platform::removeFile(temporary);
    temporary.clear();
}
