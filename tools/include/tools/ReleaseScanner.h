// Finds the files of a release folder and checks that a patch list can name
// each of them, before anything is written.
#pragma once

#include <string>
#include <vector>

#include "tools/ReleaseFile.h"

class ReleaseScanner {
public:
    explicit ReleaseScanner(std::string root) : root(std::move(root)) {}

    // Every regular file below the root in byte order of its folders and name.
    // False when the folder cannot be read or a file cannot be published; the
    // reasons, each naming its file, are in problems().
    bool scan();

    const std::vector<ReleaseFile>& files() const { return releaseFiles; }
    std::vector<ReleaseFile>& files() { return releaseFiles; }
    const std::vector<std::string>& problems() const { return problemTexts; }
    // Entries passed over (links, devices, ...), for the user to see.
    const std::vector<std::string>& skipped() const { return skippedTexts; }
    // Names published that Windows clients will refuse, each with its file or
    // folder and why; and the names with bytes outside ASCII, which Windows
    // clients take in their own code page.
    const std::vector<std::string>& windowsWarnings() const { return windowsTexts; }
    const std::vector<std::string>& nonAsciiNames() const { return nonAsciiTexts; }

    // Why a file or folder name cannot stand in a patch list; empty when it can.
    static std::string nameProblem(const std::string& name);

private:
    void scanDirectory(const std::string& path, std::vector<std::string>& directories);
    // Notes name (a file, or a folder) where a Windows client would refuse it
    // or might read it as other characters.
    void noteWindowsProblems(const std::vector<std::string>& directories, const std::string& name, bool folder);

    std::string root;
    std::vector<ReleaseFile> releaseFiles;
    std::vector<std::string> problemTexts;
    std::vector<std::string> skippedTexts;
    std::vector<std::string> windowsTexts;
    std::vector<std::string> nonAsciiTexts;
};
