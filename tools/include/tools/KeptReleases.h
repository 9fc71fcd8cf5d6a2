// The last few releases a server folder published, kept so that an earlier
// one can be made live again (mkpatchlist --rollback) without a file being
// copied: SERVER_DIR/.mkpatchlist.releases/LIST_NAME/N/ holds the list that
// went live and a hard link to every file and compressed copy it named, under
// the staging form's names (".n17-", ".n17-.gz"). A later publish renames new
// content onto the live names, so the links keep the old content at no disk
// beyond what differs. Chunks stay in the chunk store, which keeps each once;
// the kept lists count as lists when what is left over is pruned (Leftovers).
// Clients never ask for the folder; its name is not one of the publisher's
// working names, which a publish removes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ReleaseFile.h"
#include "tools/ServerLayout.h"

class KeptReleases {
public:
    static constexpr const char* folderName = ".mkpatchlist.releases";
    // The kept list's name in a release's folder.
    static constexpr const char* listFile = "list";

    KeptReleases(std::string serverDir, std::string listName);

    // The numbers of the releases kept for the list, lowest first.
    std::vector<uint64_t> numbers() const;
    // The number a new unsigned release is kept under: one more than the highest.
    uint64_t nextNumber() const;
    // Keeps the release that just went live under number: links to the live
    // list and to every file and copy in live, then drops the oldest releases
    // beyond count (0 keeps none). False with the reason; the live release is
    // unaffected either way.
    bool keep(uint64_t number, const ServerLayout& live, const std::vector<ReleaseFile>& files,
              const std::string& suffix, unsigned count, std::string& error) const;
    // Reads kept release number: its files (numbered in their order), the
    // suffix of its copies and whether its list was signed, after checking
    // that every link it needs is there with its size. False with the reason.
    bool load(uint64_t number, std::vector<ReleaseFile>& files, std::string& suffix, bool& wasSigned,
              std::string& error) const;
    // Where kept release number keeps its files (ServerLayout's staging form).
    ServerLayout layout(uint64_t number) const;

    // The kept lists of every list name in serverDir, for what names files and chunks.
    static std::vector<std::string> allLists(const std::string& serverDir);

private:
    std::string releaseFolder(uint64_t number) const;

    std::string serverDir;
    std::string list;
    std::string root; // SERVER_DIR/.mkpatchlist.releases/LIST_NAME
};
