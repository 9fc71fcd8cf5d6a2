// The single-instance lock: an exclusively opened file in the current directory.
#pragma once

#include <string>

#include "platform/File.h"

class InstanceLock {
public:
    explicit InstanceLock(std::string fileName) : fileName(std::move(fileName)) {}
    ~InstanceLock() { release(); }

    // True when this process holds the lock (now or already); false when another
    // process holds it. Any other failure raises CFileException.
    bool acquire();
    // Closes the file; it stays on disk. It is never written or truncated.
    void release();
    bool isHeld() const { return held; }

private:
    std::string fileName;
    bool held = false;
    platform::File file;
};
