// The second line of startup's "cannot open the configuration file" message:
// the folder the file was looked for in, and what stopped its reading.
#pragma once

#include <string>

// Why fileName (relative to the current folder, "\" or "/" between folders)
// could not be loaded: not there, not readable, or the line where reading
// stopped (a NUL byte, or a last entry without "=" or without its line end).
std::string describeConfigFailure(const std::string& fileName);
