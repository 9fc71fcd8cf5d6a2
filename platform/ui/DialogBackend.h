// What a user-interface backend does for one Dialog: the on-screen (or
// on-terminal) window behind it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Dialog.h"

namespace platform::ui {

class DialogBackend {
public:
    virtual ~DialogBackend() = default;

    virtual void setIcon(const IconResource& icon) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void show() = 0;

    // Called from any thread; never waits for the main thread.
    virtual void setControlText(int id, const std::string& text) = 0;
    virtual void setProgressRange(int id, int32_t lower, int32_t upper) = 0;
    virtual void setProgressPosition(int id, int32_t position) = 0;
    // Called from any thread. Only a terminal prints it; default: nothing.
    virtual void printLine(const std::string& text) { (void)text; }

    virtual ControlView viewControl(int id) const = 0;
};

} // namespace platform::ui
