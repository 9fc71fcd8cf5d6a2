#include "tools/ListFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "patchcore/ListWriter.h"
#include "tools/Printable.h"
#include "tools/TempName.h"

namespace {

bool addAttribute(ListWriter& writer, const char* name, const std::string& value, std::string& error)
{
    if (writer.addAttribute(name, value))
        return true;
    error =
        std::string("the ") + name + " value '" + printable(value) + "' cannot be written in a patch list";
    return false;
}

} // namespace

bool ListFile::render(const std::vector<ReleaseFile>& files, const std::string& suffix, std::string& text,
                      std::string& error)
{
    ListWriter writer;
    writer.openElement("Head");
    writer.closeElement();
    for (const ReleaseFile& file : files) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", file.mode);
        writer.openElement("File");
        if (!addAttribute(writer, "Name", file.name, error) ||
            !addAttribute(writer, "Path", file.listPath(), error) ||
            !addAttribute(writer, "Size", std::to_string(file.size), error) ||
            !addAttribute(writer, "CRC", std::to_string(file.crc), error) ||
            !addAttribute(writer, "Mode", mode, error))
            return false;
        if (file.compressedSize >= 0 &&
            (!addAttribute(writer, "CompressedSize", std::to_string(file.compressedSize), error) ||
             !addAttribute(writer, "CompressedSuffix", suffix, error)))
            return false;
        writer.closeElement();
    }
    text = writer.text();
    return true;
}

bool ListFile::writeAtomically(const std::string& directory, const std::string& name, const std::string& text,
                               std::string& error)
{
    std::string temporary;
    int fd = TempName::create(directory, temporary);
    if (fd < 0) {
        error = "cannot create a temporary file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write " + temporary);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0)
        return fail("cannot set the permissions of " + temporary);
    if (::fsync(fd) != 0)
        return fail("cannot write " + temporary);
    if (::close(fd) != 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    std::string target = directory + "/" + name;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + target + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
