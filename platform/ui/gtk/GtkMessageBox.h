// Modal OK message boxes as GtkMessageDialog. From a worker thread the box is
// put up by the main loop and the worker waits until it is closed, while the
// windows keep working.
#pragma once

#include <string>

namespace platform::ui {

class GtkBackend;

class GtkMessageBox {
public:
    static void show(GtkBackend& backend, const std::string& text);
};

} // namespace platform::ui
