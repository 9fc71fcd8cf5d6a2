// Driving windows on an X display with xdotool, every call bounded in time.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs xdotool with arguments on display; answers its first output line ("" on failure).
std::string xdotool(const std::string& display, const std::string& arguments);

// A quoted xdotool pattern matching exactly name (xdotool takes regular expressions).
std::string exactName(const std::string& name);

// The visible window named exactly name, polling up to seconds; "" when none appeared.
std::string findWindow(const std::string& display, const std::string& name, double seconds = 5);

// Focuses window and presses key (an xdotool key name, e.g. "Escape"), again and
// again until done() holds or seconds pass: a window just mapped may not take
// input yet, and one press may be lost. Answers whether done() came to hold.
bool pressKeyUntil(const std::string& display, const std::string& window, const std::string& key,
                   const std::function<bool()>& done, double seconds);

} // namespace testsupport
