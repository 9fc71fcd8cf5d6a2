// The folders a run has made or found already, so that each is asked for once
// a run rather than once for every file in it: on Windows each by-name call
// costs far more than a lookup elsewhere.
#pragma once

#include <set>
#include <string>
#include <system_error>

class MadeFolders {
public:
    // Every ancestor of path, then path itself ("\" separates), each made
    // unless this object made or found it before; no error, or that of the
    // first folder that cannot be made, which is asked for again next time.
    std::error_code createDirectories(const std::string& path);

private:
    std::set<std::string> known;
};
