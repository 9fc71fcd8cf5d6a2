// printf-style formatting into a string, for the programs' fixed message and
// title patterns.
#pragma once

#include <string>

#if defined(__GNUC__)
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string formatText(const char* format, ...);
#endif
