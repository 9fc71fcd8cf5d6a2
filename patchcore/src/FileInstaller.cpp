#include "FileInstaller.h"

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
    if (!platform::queryFileStatus(target, status) && !status.directory)
        return status.permissions & 07777;
    if (hasMode)
        return mode;
    return platform::newFilePermissions();
}

void FileInstaller::fail(std::error_code error) const
{
    throw platform::CFileException(error, target);
}

platform::File& FileInstaller::createTemporary()
{
    discardTemporary();
    // One fixed name per target: a run that was killed half-way leaves its
    // temporary file behind, and the next update of the same file takes it over.
    std::string name = target + temporarySuffix;
    if (std::error_code error = file.tryOpen(name, platform::File::Access::write))
        fail(error);
    temporary = name;
    return file;
}

void FileInstaller::install()
{
    try {
        file.close();
    } catch (const platform::CFileException& e) {
        discardTemporary();
        fail(e.code());
    }
    if (std::error_code error = platform::setPermissions(temporary, permissionsFor()))
        fail(error);
    if (std::error_code error = platform::replaceFile(temporary, target))
        fail(error);
    temporary.clear();
}

void FileInstaller::installFrom(const std::string& source)
{
    unsigned permissions = permissionsFor();
    if (std::error_code error = platform::setPermissions(source, permissions))
        fail(error);
    std::error_code error = platform::replaceFile(source, target);
    if (!error)
        return;
    if (error != std::errc::cross_device_link)
        fail(error);
    // The target lies on another file system: copy beside it, then rename there.
    platform::File in;
    in.openOrThrow(source, platform::File::Access::read);
    platform::File& out = createTemporary();
    std::vector<char> buffer(64 * 1024);
    try {
        while (size_t n = in.read(buffer.data(), buffer.size()))
            out.write(buffer.data(), n);
    } catch (const platform::CFileException& e) {
        discardTemporary();
        fail(e.code());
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
    } catch (const platform::CFileException&) {
        // The file is being thrown away; a failed flush changes nothing.
    }
    platform::removeFile(temporary);
    temporary.clear();
}
