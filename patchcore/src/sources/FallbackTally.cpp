/*
 * Collects the files that gave way during a run, words them twice from the same list, once for the
 * listener and once for the report, and empties the list when both are told.
 */
#include "FallbackTally.h"

#include <algorithm>

#include "patchcore/ErrorReport.h"
#include "patchcore/ProgressListener.h"

void FallbackTally::note(const std::string& file, const std::string& way, const std::string& why)
{
    // Matched by file alone: a second note for the same file with another way or reason changes
    // nothing, so noted.size() is a count of files.
    const bool counted = std::any_of(noted.begin(), noted.end(),
                                     [&](const Fallback& fallback) { return fallback.file == file; });
    if (!counted)
        noted.push_back({file, way, why});
}

std::string FallbackTally::listed(bool withWay) const
{
    std::string text;
    const size_t shown = std::min(noted.size(), namedFiles);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0)
            text += "; ";
        const Fallback& fallback = noted[i];
        text += withWay ? fallback.file + " (" + fallback.way + ": " + fallback.why + ")"
                        : fallback.file + ": " + fallback.why;
    }
    // With 5 files noted, three are named and the text ends in "; and 2 more"; with 3 or fewer
    // nothing is added.
    if (noted.size() > shown)
        text += "; and " + std::to_string(noted.size() - shown) + " more";
    return text;
}

std::string FallbackTally::summary() const
{
    if (noted.empty())
        return {};
    const std::string count = std::to_string(noted.size());
    const std::string files = noted.size() == 1 ? "1 file was" : count + " files were";
    const std::string their = noted.size() == 1 ? "its" : "their";
    return files + " fetched whole because " + their + " changed parts could not be used (" + listed(false) +
           ")";
}

std::string FallbackTally::reportText() const
{
    if (noted.empty())
        return {};
    const bool one = noted.size() == 1;
    return std::to_string(noted.size()) +
           (one ? " file fetched whole in place of its" : " files fetched whole in place of their") +
           " changed parts: " + listed(true);
}

void FallbackTally::tellAtEnd(ProgressListener& listener, const std::string& sourceFile)
{
    if (noted.empty())
        return;
    listener.showSummary(summary());
    // Sent whatever the address: without one (Patch's) it reaches nobody.
    reportMessage("fallback", reportText(), sourceFile);
    // Emptied only after both texts are built from it; a further call then returns at once until
    // something new is noted.
    noted.clear();
}
