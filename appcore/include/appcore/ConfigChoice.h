// Which configuration file a program works from: the name after "-c" on its
// command line, else "verify.cfg" when it exists, else "patch.cfg".
#pragma once

#include <cstddef>
#include <string>

// A name after "-c" may hold at most this many characters.
constexpr std::size_t maxConfigFileNameLength = 127;

struct ConfigChoice {
    bool ok = false;
    std::string fileName;       // the name as chosen, relative names kept relative
    std::string failureMessage; // what the user is told when ok is false
};

// "-c" is looked for in the whole command line after the program's name (its
// first word, quotes respected), so the program's own path never counts; the
// name runs from the first non-white-space character after it up to the next
// white space.
ConfigChoice chooseConfigFile(const std::string& commandLine);
