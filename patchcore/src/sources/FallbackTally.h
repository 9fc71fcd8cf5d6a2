// The files of a run for which a way of fetching gave way to the next (their
// chunks could not be used, so they came whole): counted as the run goes, and
// told once at its end, as the console's closing line and as one report to
// the vendor's report address, so that deltas that stopped working are seen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ProgressListener;

class FallbackTally {
public:
    struct Fallback {
        std::string file; // "data\main.dat"
        std::string way;  // the source that gave way ("chunks")
        std::string why;  // its reason, in the user's words
    };

    // How many files the line and the report name; the count covers them all.
    static constexpr size_t namedFiles = 3;

    // A file is counted once a run, with the first way that gave way for it
    // (a fresh list's walk meets it again).
    void note(const std::string& file, const std::string& way, const std::string& why);
    const std::vector<Fallback>& fallbacks() const { return noted; }

    // "2 files were fetched whole because their changed parts could not be
    // used (a: why; b: why)"; empty when nothing fell back.
    std::string summary() const;
    // The report's message: the count, and the first files with their way
    // and reason; empty when nothing fell back.
    std::string reportText() const;
    // The end of the run: when something fell back, the summary to the
    // listener and one report (function "fallback", sourceFile) to the
    // report address; then the tally starts again. Raises nothing.
    void tellAtEnd(ProgressListener& listener, const std::string& sourceFile);
    // A run that ends without a word (cancelled) forgets what it counted.
    void clear() { noted.clear(); }

private:
    // "a (way: why); b (way: why)" or "a: why; b: why", the first namedFiles
    // of them, then "and N more".
    std::string listed(bool withWay) const;

    std::vector<Fallback> noted;
};
