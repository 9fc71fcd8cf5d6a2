// Runs the Windows build's programs under wine for the tests in tests/wine:
// in a chosen directory, output in files (wine's output must never go into a
// pipe: wineserver outlives the program and holds it open), every wait bounded.
// The tests run only when QUILLET_WINDOWS_BIN names the folder of the .exe
// files (scripts/test sets it after the Windows build), else they are skipped.
#pragma once

#include "tests/support/ProgramRunner.h"

#include <cstdio>
#include <cstdlib>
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

// Runs exe (a path on this machine) with arguments under wine in directory.
// extraEnvironment entries ("NAME=value") are added to the programs' environment.
inline Outcome run(const std::string& exe, const std::vector<std::string>& arguments, const std::string& directory,
                   double seconds, const std::string& outName = "wine.out", const std::string& errName = "wine.err")
{
    std::vector<std::string> argv = {"wine", exe};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome;
    std::remove((directory + "/" + outName).c_str());
    std::remove((directory + "/" + errName).c_str());
    {
        e2e::Program program("/usr/bin/wine", argv, directory, directory + "/" + outName, directory + "/" + errName);
        outcome.ended = program.waitFor(seconds);
        outcome.status = program.status();
    }
    outcome.out = withUnixLineEnds(e2e::readText(directory + "/" + outName));
    outcome.err = withUnixLineEnds(e2e::readText(directory + "/" + errName));
    return outcome;
}

} // namespace wine
