// The single-instance lock: an exclusively opened file in the current directory.
#pragma once

#include <string>

#include "platform/File.h"

class InstanceLock {
public:
    explicit InstanceLock(std::string fileName) : fileName(std::move(fileName)) {}
    ~InstanceLock() { release(); }

    // True when this process holds the lock (now or already): the file is then
    // empty, whatever an earlier one held. False when another process holds it,
    // whose file is left as it is. Any other failure raises CFileException.
    bool acquire();
    // Closes the file; it stays on disk, empty. Nothing is ever written to it.
    void release();
    bool isHeld() const { return held; }

private:
    std::string fileName;
    bool held = false;
    platform::File file;
};
