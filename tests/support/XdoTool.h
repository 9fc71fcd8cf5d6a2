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

// A window manager has taken the display over once the root window names its
// check window: from then on a window that maps goes through the manager. A
// window mapped while the manager is still starting may be left unmanaged and
// unmapped (seen with openbox under load), which no user meets: their manager
// runs before the program starts.
bool windowManagerRuns(const std::string& display);

} // namespace testsupport
