// Where published files live in a server folder: the real file in nested
// folders, and a hard link in the top level named as clients ask for it
// ("data\main.dat"), so servers that treat "\" as an ordinary character and
// servers that treat it as a separator both answer at no extra disk.
#pragma once

#include <string>
#include <vector>

#include "tools/ReleaseFile.h"

class ServerLayout {
public:
    explicit ServerLayout(std::string root) : root(std::move(root)) {}

    const std::string& folder() const { return root; }
    std::string nested(const ReleaseFile& file, const std::string& suffix = {}) const;
    std::string flat(const ReleaseFile& file, const std::string& suffix = {}) const;
    // The folder the nested file goes into.
    std::string nestedFolder(const ReleaseFile& file) const;

    // Creates the root and every folder the files need; false with the reasons.
    bool makeFolders(const std::vector<ReleaseFile>& files, std::vector<std::string>& problems);

    // Renames a finished temporary file to the nested name, then points the flat
    // name at it. Each name changes in one step, so readers see old or new content.
    bool install(const std::string& temporary, const ReleaseFile& file, const std::string& suffix,
                 std::string& error) const;
    // Points the flat name at the nested file unless it already is that file.
    bool linkFlat(const ReleaseFile& file, const std::string& suffix, std::string& error) const;

private:
    std::string root;
};
