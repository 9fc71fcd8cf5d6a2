// The engine's one channel to the outside world: what a run is doing, for a
// window to show, and the messages a user must read before the run goes on.
// Every operation has a default; a listener overrides what it shows.
#pragma once

#include <cstdint>
#include <string>

class ProgressListener {
public:
    virtual ~ProgressListener() = default;

    virtual void onStart() {}
    virtual void onFinish() {}
    virtual void setTotal(int32_t totalBytes) { (void)totalBytes; }
    // Overrides call the base first, then read the counters.
    virtual void startFile(std::string name, int32_t size);
    virtual void addProgress(int32_t bytes);
    virtual void setStatus(std::string text) { (void)text; }
    // A message with an OK button; returns once the user has closed it. The
    // default is the platform's message box.
    virtual void showMessage(std::string text);
    // A line that sums up the run for whoever reads its end (the console
    // prints it after the status lines), such as the files that came whole
    // because their changed parts could not be used. Sent just before
    // onFinish, and only when there is something to say. Default: nothing.
    virtual void showSummary(std::string text) { (void)text; }

    int32_t bytesDone = 0;     // bytes received so far in the whole run
    int32_t fileBytesDone = 0; // bytes received so far of the current file
};
