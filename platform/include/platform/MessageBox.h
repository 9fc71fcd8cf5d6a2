// Modal message boxes with an OK button only.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Shows text and returns when the user has closed the box. Safe from any thread.
void messageBox(const std::string& text);

// The user-interface backend installs how boxes are shown; tests install a
// recorder. The default writes the text on stderr on its own line and, when
// stdin is a terminal, waits for Enter.
using MessageBoxHandler = std::function<void(const std::string&)>;
void setMessageBoxHandler(MessageBoxHandler handler);
// The default console behaviour described above.
void consoleMessageBox(const std::string& text);

} // namespace platform
