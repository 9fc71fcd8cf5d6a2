// Where a release is put together before it goes live: a private folder inside
// the server folder, on the same volume, holding every name the release will
// take (ServerLayout's staging form), so that going live is only renames.
// Clients are never sent there and see the old release until then.
#pragma once

#include <string>
#include <vector>

class StagingArea {
public:
    StagingArea() = default;
    ~StagingArea(); // removes whatever is still in it, unless kept
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    bool create(const std::string& serverDir, std::string& error);
    const std::string& folder() const { return path; }
    // Leaves the folder where it is: it holds the journal of a switch that
    // failed halfway, which the next run completes.
    void keep() { path.clear(); }

    // Removes what killed publishes left in serverDir: staging folders and
    // temporary files; never a staging folder holding a switch's journal.
    // Only while the server folder's lock is held.
    static void removeLeftovers(const std::string& serverDir);
    // The staging folders of serverDir that hold a switch's journal (SwitchJournal):
    // publishes interrupted while they went live, to be completed.
    static std::vector<std::string> interruptedSwitches(const std::string& serverDir);
    // Whether a top-level name of the server folder is the publisher's own
    // working file (a staging folder, a temporary file, the lock).
    static bool isWorkingName(const std::string& name);

private:
    std::string path;
};
