// Modal message boxes with an OK button only.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Shows text and returns when the user has closed the box. Safe from any thread.
void messageBox(const std::string& text);

// Tests install a recorder here; it takes precedence over the backend's way
// below. Null restores the default. The default writes the text on stderr on its own line and, when
// stdin is a terminal, waits for Enter.
using MessageBoxHandler = std::function<void(const std::string&)>;
void setMessageBoxHandler(MessageBoxHandler handler);
// The default console behaviour described above.
void consoleMessageBox(const std::string& text);

// How the running user-interface backend shows boxes (e.g. in a window); used
// whenever no handler is installed. Null goes back to the console default.
void setMessageBoxBackend(MessageBoxHandler backend);

} // namespace platform
