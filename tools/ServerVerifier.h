// Checks a server folder against its patch list: every listed file and copy is
// there under both of its names, with the listed size and checksum, and every
// compressed copy inflates to its file.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tools/Progress.h"

class ServerVerifier {
public:
    ServerVerifier(std::string serverDir, std::string listName, Progress& progress, unsigned jobs = 0);
    // 0 when everything matches; 1 when anything is wrong (each problem on stderr).
    int run();

private:
    struct Listed;
    void check(const Listed& entry);
    void problem(const std::string& name, const std::string& text);

    std::string serverDir;
    std::string listName;
    Progress& progress;
    unsigned jobs;
    std::mutex mutex;
    std::vector<std::string> problems;
};
