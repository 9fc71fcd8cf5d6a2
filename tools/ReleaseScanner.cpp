/*
 * Walks a release folder depth first and turns what it meets into a sorted file list plus separate
 * lists of texts. scan() clears them and starts the recursion; scanDirectory gives each entry one
 * outcome: a problem, a skipped entry, a folder to enter or a file to record. Only problem texts
 * make scan() return false, so skipped entries and the Windows notes do not fail it.
 */
#include "tools/ReleaseScanner.h"

#include <algorithm>
#include <cstdint>

#include "patchcore/PathRules.h"
#include "platform/File.h"
#include "tools/Printable.h"

namespace {

std::string displayName(const std::vector<std::string>& directories, const std::string& name)
{
    std::string text;
    for (const std::string& directory : directories)
        text += directory + "/";
    return printable(text + name);
}

} // namespace

// Stops at the first reason found, so a name with several reports one. One kind of quote alone
// passes; only both together are refused.
std::string ReleaseScanner::nameProblem(const std::string& name)
{
    if (name.find('\n') != std::string::npos || name.find('\r') != std::string::npos)
        return "its name holds a line end";
    if (name.find('\0') != std::string::npos)
        return "its name holds a NUL byte";
    if (name.find('\\') != std::string::npos)
        return "its name holds a backslash, which patch lists use as the folder separator";
    if (name.find(':') != std::string::npos)
        return "its name holds \":\", which clients refuse (a drive, or a stream of a file on Windows)";
    if (name.find('"') != std::string::npos && name.find('\'') != std::string::npos)
        return "its name holds both quote characters";
    return {};
}

bool ReleaseScanner::scan()
{
    releaseFiles.clear();
    problemTexts.clear();
    skippedTexts.clear();
    windowsTexts.clear();
    nonAsciiTexts.clear();
    std::vector<std::string> directories;
    scanDirectory(root, directories);
    // The walk meets folder a before file b.txt, yet b.txt comes first here: its folder list is
    // empty, and an empty list sorts before {a}.
    std::sort(releaseFiles.begin(), releaseFiles.end(), [](const ReleaseFile& a, const ReleaseFile& b) {
        // std::string compares bytes as unsigned, so the order is the same everywhere.
        if (a.directories != b.directories)
            return a.directories < b.directories;
        return a.name < b.name;
    });
    return problemTexts.empty();
}

void ReleaseScanner::scanDirectory(const std::string& path, std::vector<std::string>& directories)
{
    std::vector<std::string> names;
    // Names read before a failure are still published; the failure is a problem.
    if (std::error_code error = platform::listDirectory(platform::NativeName{path}, names))
        problemTexts.push_back("cannot read the folder " + printable(path) + ": " + error.message());
    // Keeps the problem and warning texts in the same order on each run, whatever order the system
    // lists names in.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        std::string entryPath = path + "/" + name;
        platform::FileStatus st;
        if (std::error_code error = platform::queryFileStatus(platform::NativeName{entryPath}, st, false)) {
            problemTexts.push_back("cannot examine " + displayName(directories, name) + ": " +
                                   error.message());
            continue;
        }
        // Tested before the name, so a link or device with an unusable name is passed over and
        // does not fail the scan.
        if (!st.regular && !st.directory) {
            skippedTexts.push_back(displayName(directories, name) + " (not a regular file)");
            continue;
        }
        std::string problem = nameProblem(name);
        if (!problem.empty()) {
            problemTexts.push_back("cannot publish " + displayName(directories, name) + ": " + problem);
            continue;
        }
        noteWindowsProblems(directories, name, st.directory);
        if (st.directory) {
            // The recursion shares this one list: push and pop must pair up, or later files of
            // this folder would be recorded under the wrong path.
            directories.push_back(name);
            scanDirectory(entryPath, directories);
            directories.pop_back();
            continue;
        }
        if (st.size > INT32_MAX) {
            problemTexts.push_back("cannot publish " + displayName(directories, name) + ": it has " +
                                   std::to_string(st.size) +
                                   " bytes, and patch lists carry sizes up to 2147483647");
            continue;
        }
        ReleaseFile file;
        file.directories = directories;
        file.name = name;
        file.size = st.size;
        // Set-id and sticky bits are not handed to every client machine.
        file.mode = st.permissions & 0777;
        releaseFiles.push_back(std::move(file));
    }
}

// Adds warnings only. A refused folder is noted once under its own name, while the entries below
// it are still checked by theirs.
void ReleaseScanner::noteWindowsProblems(const std::vector<std::string>& directories, const std::string& name,
                                         bool folder)
{
    const std::string why = PathRules::problem(name, PathRules::System::windows);
    if (!why.empty())
        windowsTexts.push_back("Windows clients will refuse " +
                               (folder ? "every file in " + displayName(directories, name) + "/"
                                       : displayName(directories, name)) +
                               " (their update stops there): " + printable(why));
    // Unsigned, because where plain char is signed the byte 0xC3 reads as -61 and would never
    // reach 0x80. One such byte is enough to note the name.
    for (unsigned char c : name) {
        if (c >= 0x80) {
            nonAsciiTexts.push_back(displayName(directories, name));
            break;
        }
    }
}
