// A listener that records every call as a line of text, for checking the
// engine's calling order; safe to read from another thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "patchcore/ProgressListener.h"

class RecordingListener : public ProgressListener {
public:
    void onStart() override { record("onStart"); }
    void onFinish() override
    {
        // Notified under the lock: a waiter woken here may destroy the listener
        // as soon as the lock is free.
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("onFinish");
        finished.notify_all();
    }
    void setTotal(int32_t totalBytes) override { record("setTotal " + std::to_string(totalBytes)); }
    void startFile(std::string name, int32_t size) override
    {
        ProgressListener::startFile(name, size);
        record("startFile " + name + " " + std::to_string(size));
    }
    void addProgress(int32_t bytes) override
    {
        ProgressListener::addProgress(bytes);
        std::lock_guard<std::mutex> lock(mutex);
        // Blocks are summed per file so the record stays readable.
        if (!calls.empty() && calls.back().rfind("progress ", 0) == 0)
            calls.back() = "progress " + std::to_string(std::stoll(calls.back().substr(9)) + bytes);
        else
            calls.push_back("progress " + std::to_string(bytes));
        ++progressCalls;
        if (bytes > 1024 || bytes <= 0)
            ++oddBlocks;
    }
    void setStatus(std::string text) override { record("status " + text); }
    void showSummary(std::string text) override { record("summary " + text); }

    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    bool waitForFinish(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return finished.wait_for(lock, limit, [&] {
            for (const auto& c : calls)
                if (c == "onFinish")
                    return true;
            return false;
        });
    }
    int progressCalls = 0;
    int oddBlocks = 0; // blocks above 1024 bytes or empty

private:
    void record(std::string line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(line));
    }

    mutable std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::string> calls;
};
