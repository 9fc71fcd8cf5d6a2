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

    // Creates the root, and its parents as mkdir -p does; false with the reason.
    bool makeRoot(std::string& error) const;
    // Creates every folder the files need below the root; false with the reasons.
    bool makeFolders(const std::vector<ReleaseFile>& files, std::vector<std::string>& problems) const;

    // Gives a file that exists elsewhere on the volume its nested name here,
    // then its flat one (both new names).
    bool installLink(const std::string& existing, const ReleaseFile& file, const std::string& suffix,
                     std::string& error) const;
    // Gives the nested file its flat name, which nothing has yet.
    bool linkFlatFresh(const ReleaseFile& file, const std::string& suffix, std::string& error) const;
    // Whether every name the files take here can take them (no folder where a
    // file goes, nothing but a folder where a folder goes); changes nothing.
    bool canTake(const std::vector<ReleaseFile>& files, const std::string& suffix,
                 std::vector<std::string>& problems) const;
    // Moves the staged files (and copies, where offered) onto their names here,
    // both names of each, making the folders they need. Only renames: it is
    // the short step in which a release goes live. canTake first.
    bool takeFrom(const ServerLayout& staged, const std::vector<ReleaseFile>& files, const std::string& suffix,
                  std::string& error) const;

private:
    std::string root;
};
