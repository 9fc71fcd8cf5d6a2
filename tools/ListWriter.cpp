/*
 * Builds the patch list as markup text and puts it on the disk in one step. render makes one line
 * per file out of attributes, each passed through quoteValue, which leaves a value bare, quotes it
 * or refuses it. writeAtomically takes finished text, writes it to a temporary file in the target
 * folder and renames that.
 */
#include "tools/ListWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/Printable.h"
#include "tools/TempName.h"

namespace {

// The characters that end an unquoted tag name or value.
bool isDelimiter(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>';
}

// Skipped before a value, so a value starting with one of them loses it unquoted.
bool isLeadingSpace(char c)
{
    return c == '\v' || c == '\f';
}

// A quote matters only as the first character: it's stays bare, while 'tis needs quoting. An empty
// value needs quotes to be there at all.
bool needsQuotes(const std::string& value)
{
    if (value.empty())
        return true;
    char first = value.front();
    if (first == '"' || first == '\'' || isLeadingSpace(first))
        return true;
    for (char c : value)
        if (isDelimiter(c))
            return true;
    return false;
}

// Appends to line only when the value can be carried, so a refused value leaves line as it was.
bool addAttribute(std::string& line, const char* name, const std::string& value, std::string& error)
{
    std::string text;
    if (!ListWriter::quoteValue(value, text)) {
        error = std::string("the ") + name + " value '" + printable(value) +
                "' cannot be written in a patch list";
        return false;
    }
    line += ' ';
    line += name;
    line += '=';
    line += text;
    return true;
}

} // namespace

bool ListWriter::quoteValue(const std::string& value, std::string& out)
{
    if (value.find('\0') != std::string::npos)
        return false;
    if (!needsQuotes(value)) {
        out = value;
        return true;
    }
    char quote;
    // A value is wrapped in the kind of quote it does not hold: it's here becomes "it's here". One
    // that needs quoting and holds both kinds is refused, as nothing here escapes a quote.
    if (value.find('"') == std::string::npos)
        quote = '"';
    else if (value.find('\'') == std::string::npos)
        quote = '\'';
    else
        return false;
    out = quote + value + quote;
    return true;
}

// On failure text keeps the lines made so far, so the result must be looked at first.
bool ListWriter::render(const std::vector<ReleaseFile>& files, const std::string& suffix, std::string& text,
                        std::string& error)
{
    text = "<Head>\n";
    for (const ReleaseFile& file : files) {
        char mode[16];
        // Octal without a leading zero: 0644 gives "644".
        std::snprintf(mode, sizeof mode, "%o", file.mode);
        std::string line = "<File";
        if (!addAttribute(line, "Name", file.name, error) ||
            !addAttribute(line, "Path", file.listPath(), error) ||
            !addAttribute(line, "Size", std::to_string(file.size), error) ||
            !addAttribute(line, "CRC", std::to_string(file.crc), error) ||
            !addAttribute(line, "Mode", mode, error))
            return false;
        if (file.compressedSize >= 0 &&
            (!addAttribute(line, "CompressedSize", std::to_string(file.compressedSize), error) ||
             !addAttribute(line, "CompressedSuffix", suffix, error)))
            return false;
        text += line + ">\n";
    }
    return true;
}

bool ListWriter::writeAtomically(const std::string& directory, const std::string& name,
                                 const std::string& text, std::string& error)
{
    std::string temporary;
    int fd = TempName::create(directory, temporary);
    if (fd < 0) {
        error = "cannot create a temporary file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& what) {
        // errno is read before close and unlink, which may change it.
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
    // fchmod is not subject to the umask, so the list ends up readable by all.
    if (::fchmod(fd, 0644) != 0)
        return fail("cannot set the permissions of " + temporary);
    // Before the rename: otherwise a power cut could leave the list's name on a file without its
    // contents.
    if (::fsync(fd) != 0)
        return fail("cannot write " + temporary);
    // fail would close the descriptor a second time, so this error is handled apart.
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
