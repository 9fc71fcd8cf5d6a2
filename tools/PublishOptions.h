// What one run of the publisher was asked to do.
#pragma once

#include <string>

struct PublishOptions {
    std::string releaseDir;
    std::string serverDir;
    std::string listName;
    bool gzip = false;
    int minSaving = 10;         // percent a compressed copy must save to be offered
    std::string suffix = ".gz"; // appended to a file's name to name its copy
    unsigned jobs = 0;          // 0: one per processor
};
