/*
 * Finds out after a failed load why the configuration could not be used, by looking at the file
 * again on its own. The checks run from the outside in, and the first that applies gives the
 * answer: missing file, failed opening or reading, NUL byte, blank content, then the last entry.
 * The file is read into memory first, so line numbers are counted from its start.
 */
#include "appcore/ConfigFailure.h"

#include <filesystem>

#include "platform/File.h"

namespace {

// More than any configuration holds; a larger file is described by its start.
constexpr size_t readLimit = 1 << 20;

// The error_code overload reports failure through error instead of throwing, and the path need not
// exist.
std::string folderOf(const std::string& fileName)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(platform::localName(fileName), error);
    return error ? platform::localName(fileName) : path.parent_path().string();
}

size_t lineOf(const std::string& text, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        line += text[i] == '\n';
    return line;
}

} // namespace

std::string describeConfigFailure(const std::string& fileName)
{
    const std::string folder = folderOf(fileName);
    if (!platform::fileExists(fileName))
        return "Looked for it in " + folder + ": there is no such file there.";
    platform::File file;
    if (std::error_code error = file.tryOpen(fileName, platform::File::Access::read))
        return "Found it in " + folder + ", but it cannot be read: " + error.message() + ".";
    std::string text;
    try {
        char block[4096];
        while (text.size() < readLimit) {
            const size_t n = file.read(block, sizeof block);
            if (n == 0)
                break;
            text.append(block, n);
        }
    } catch (const platform::CFileException& e) {
        return "Found it in " + folder + ", but it cannot be read: " + e.errorText() + ".";
    }
    const std::string where = "Reading it in " + folder + " stopped at line ";
    // Looked for before the last entry is examined, since a NUL byte stops the reading wherever it
    // stands.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        return where + std::to_string(lineOf(text, nul)) + ": it holds a NUL byte there.";
    // Otherwise reading only stops at the end, inside an unfinished entry:
    // the last line that holds more than blanks.
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string::npos)
        return where + "1: the file is empty.";
    // In "a=1\nb" last is 4 and start is 3, so the line is "b"; without an earlier line end it
    // begins at 0.
    const size_t start = text.find_last_of('\n', last);
    const std::string line = text.substr(start == std::string::npos ? 0 : start + 1,
                                         last + 1 - (start == std::string::npos ? 0 : start + 1));
    const std::string number = std::to_string(lineOf(text, last));
    if (line.find('=') == std::string::npos)
        return where + number + ": the entry \"" + line + "\" has no \"=\".";
    return where + number + ": the last entry has no line end (add a new line after it).";
}
