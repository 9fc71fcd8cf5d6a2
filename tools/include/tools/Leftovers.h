// What a server folder holds that no patch list in it names any more: files of
// releases published before, copies no longer offered, empty folders. Every
// list in the folder counts, so the patcher's and the client's lists can share
// one folder; the publisher's own working names (lock, staging) never count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Leftovers {
public:
    explicit Leftovers(std::string serverDir) : serverDir(std::move(serverDir)) {}

    // Reads every list in the folder and walks it. False with the reason when
    // a list cannot be read: nothing may then be counted as unnamed.
    bool find(std::string& error);

    // What find() found: the names (below the folder, "/" between folders),
    // and the files and bytes behind them, a file with two names counted once.
    const std::vector<std::string>& names() const { return unnamed; }
    int64_t files() const { return unnamedFiles; }
    int64_t bytes() const { return unnamedBytes; }

    // Removes the files found and then every folder left empty; the reasons
    // for what could not be removed go to problems.
    void remove(std::vector<std::string>& problems);

private:
    std::string serverDir;
    std::vector<std::string> unnamed;
    std::vector<std::string> folders; // every folder walked, outer ones first
    int64_t unnamedFiles = 0;
    int64_t unnamedBytes = 0;
};
