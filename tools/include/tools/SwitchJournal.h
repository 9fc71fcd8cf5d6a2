// The switch in which a staged release goes live, written down before its
// first rename: the folders it needs, every rename of a staged name onto its
// live one, and the list's rename last. It lies in the staging folder, on the
// disk before anything live changes, so that a publish killed or failing in
// the middle of the switch is completed by the next run in the server folder
// (InterruptedPublish) instead of leaving the old list over new files.
// Carrying it out again is harmless: a staged name no longer there was renamed.
#pragma once

#include <string>
#include <vector>

class SwitchJournal {
public:
    // Its name in the staging folder: neither a flat name (those hold a "\")
    // nor a numbered nested one (".n17-") nor a temporary (".mkpatchlist-").
    static constexpr const char* fileName = "switch.journal";

    // stagingFolder lies in serverDir (both as the publisher names them).
    SwitchJournal(std::string serverDir, std::string stagingFolder)
        : serverDir(std::move(serverDir)), stagingFolder(std::move(stagingFolder))
    {
    }

    // A folder the renames need, below the server folder (outer ones first).
    void addFolder(const std::string& path);
    // A rename of a name of the staging folder onto one below the server folder.
    void addMove(const std::string& stagedPath, const std::string& livePath);
    // The list's temporary in the staging folder, and its name in the server folder.
    void setList(const std::string& temporaryPath, const std::string& name);
    const std::string& listName() const { return list; }

    // Puts the journal on the disk (a temporary, flushed, renamed, the staging
    // and server folders flushed); false with the reason, nothing live changed.
    bool write(std::string& error) const;
    // Reads the journal the staging folder holds; false with the reason.
    bool read(std::string& error);
    // Makes the folders, does each rename not yet done, puts the folders on
    // the disk, renames the list, puts the server folder on the disk and
    // removes the journal. False with the reason; the journal then stays, and
    // carrying it out again goes on where this stopped.
    bool carryOut(std::string& error) const;

private:
    struct Move {
        std::string staged; // a name in the staging folder
        std::string live;   // a path below the server folder, "/" between folders
    };
    std::string relativeToServer(const std::string& path) const;

    std::string serverDir;
    std::string stagingFolder;
    std::vector<std::string> folders;
    std::vector<Move> moves;
    std::string listTemporary; // a name in the staging folder
    std::string list;
};
