// Runs the Windows build's programs under wine for the tests in tests/wine:
// in a chosen directory, output in files (wine's output must never go into a
// pipe: wineserver outlives the program and holds it open), every wait bounded.
// The tests run only when QUILLET_WINDOWS_BIN names the folder of the .exe
// files (scripts/test sets it after the Windows build), else they are skipped.
#pragma once

#include "tests/support/ProgramRunner.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace wine {

// The folder of the Windows programs, empty when the wine tests are not asked for.
inline std::string windowsBin()
{
    const char* bin = std::getenv("QUILLET_WINDOWS_BIN");
    return bin && *bin ? bin : "";
}

// A Windows program's text output ends its lines in CR LF; the tests compare lines.
inline std::string withUnixLineEnds(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];
    }
    return result;
}

struct Outcome {
    bool ended = false; // within the time
    // out and err with CR LF as LF
    int status = -1;
    std::string out;
    std::string err;
};

// Starts exe (a path on this machine) with arguments under wine in directory,
// its output in the files outName and errName there (emptied first). The
// program and what it started end with the object at the latest.
inline std::unique_ptr<e2e::Program> start(const std::string& exe, const std::vector<std::string>& arguments,
                                           const std::string& directory, const std::string& outName = "wine.out",
                                           const std::string& errName = "wine.err")
{
    std::vector<std::string> argv = {"wine", exe};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::remove((directory + "/" + outName).c_str());
    std::remove((directory + "/" + errName).c_str());
    return std::make_unique<e2e::Program>("/usr/bin/wine", argv, directory, directory + "/" + outName,
                                          directory + "/" + errName);
}

// Runs exe as start does, waiting for its end up to seconds.
inline Outcome run(const std::string& exe, const std::vector<std::string>& arguments, const std::string& directory,
                   double seconds, const std::string& outName = "wine.out", const std::string& errName = "wine.err")
{
    Outcome outcome;
    {
        std::unique_ptr<e2e::Program> program = start(exe, arguments, directory, outName, errName);
        outcome.ended = program->waitFor(seconds);
        outcome.status = program->status();
    }
    outcome.out = withUnixLineEnds(e2e::readText(directory + "/" + outName));
    outcome.err = withUnixLineEnds(e2e::readText(directory + "/" + errName));
    return outcome;
}

} // namespace wine
