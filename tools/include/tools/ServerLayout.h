// Where published files live in a server folder: the real file in nested
// folders, and a hard link in the top level named as clients ask for it
// ("data\main.dat"), so servers that treat "\" as an ordinary character and
// servers that treat it as a separator both answer at no extra disk. Where a
// file name cannot hold "\" (Windows) the name clients ask for is the nested
// file itself, and the layout is the nested files alone.
#pragma once

#include <string>
#include <vector>

#include "tools/ReleaseFile.h"
#include "tools/SwitchJournal.h"

class ServerLayout {
public:
    // A staging folder holds every name in its top level: the flat names as
    // they will be, the nested files under names of their own (".n17-", the
    // copy ".n17-.gz"), so that it has no folders to make and remove (on a
    // volume mounted with discard each removed folder waits for the disk).
    enum class Form { server, staging };
    // Which names each file takes: its nested one and, beside it, its flat
    // one; or the nested one alone, which is then also the flat one.
    enum class Names { nestedAndFlat, nestedOnly };
    // What the local file system allows: the flat names where a name can hold "\".
    static Names localNames();

    explicit ServerLayout(std::string root, Form form = Form::server, Names names = localNames())
        : root(std::move(root)), form(form), names(names)
    {
    }

    const std::string& folder() const { return root; }
    bool keepsFlatNames() const { return names == Names::nestedAndFlat; }
    std::string nested(const ReleaseFile& file, const std::string& suffix = {}) const;
    // The name clients ask for: the nested one where flat names are not kept.
    std::string flat(const ReleaseFile& file, const std::string& suffix = {}) const;

    // Creates the root, and its parents as mkdir -p does; false with the reason.
    bool makeRoot(std::string& error) const;
    // Creates every folder the files need below the root; false with the reasons.
    bool makeFolders(const std::vector<ReleaseFile>& files, std::vector<std::string>& problems) const;

    // Gives a file that exists elsewhere on the volume its nested name here,
    // then its flat one (both new names).
    bool installLink(const std::string& existing, const ReleaseFile& file, const std::string& suffix,
                     std::string& error) const;
    // Gives the nested file its flat name, which nothing has yet (nothing to
    // do where flat names are not kept).
    bool linkFlatFresh(const ReleaseFile& file, const std::string& suffix, std::string& error) const;
    // Whether every name the files take here can take them (no folder where a
    // file goes, nothing but a folder where a folder goes); changes nothing.
    bool canTake(const std::vector<ReleaseFile>& files, const std::string& suffix,
                 std::vector<std::string>& problems) const;
    // Writes into the journal how the staged files (and copies, where offered)
    // go live here: the folders they need, then the renames onto both names of
    // each. Only renames: the short step in which a release goes live, done
    // when the journal is carried out. canTake first.
    void takeFrom(const ServerLayout& staged, const std::vector<ReleaseFile>& files,
                  const std::string& suffix, SwitchJournal& journal) const;

    // Creates a folder open to others; one already there is fine. False with the reason.
    static bool makeFolder(const std::string& path, std::string& error);

private:
    std::string root;
    Form form;
    Names names;
};
