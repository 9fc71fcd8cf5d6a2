// The file's gzip copy ("CompressedSize" bytes under its name followed by
// "CompressedSuffix"), fetched into "tmpfile" and inflated into the temporary
// file beside the target; what it inflates to is checked as a whole download
// is, before it is installed.
#pragma once

#include <memory>
#include <string>

#include "FileFetcher.h"
#include "FileSource.h"

class FileInstaller;

class GzipCopySource : public FileSource {
public:
    // A network or file error of the transfer is reported as raised in
    // function of sourceFile (the engine's getFile).
    GzipCopySource(const char* function, const char* sourceFile) : function(function), sourceFile(sourceFile)
    {
    }

    const char* way() const override { return "gzip copy"; }
    // Where the entry has a "CompressedSize".
    bool offers(const FileEntry& entry) const override;
    // The copy's name and its "CompressedSize".
    std::optional<Transfer> plannedTransfer(const FileEntry& entry) const override;
    // Installed, or failed: a copy that cannot be used ends the file.
    Outcome fetchAndInstall(FileFetcher& fetch, const FileEntry& entry, const PlanListener& onPlan) override;

private:
    // How one fetch of the copy ended.
    enum class Try { installed, again, failed };
    Try fetchOnce(FileFetcher& fetch, const FileEntry& entry, const std::string& localPath, int32_t size,
                  bool mayResume);
    // Inflates "tmpfile" into installer's temporary file, at most size bytes,
    // and removes it; false when it did not inflate whole within size.
    static bool inflate(FileFetcher& fetch, const std::string& localPath, int32_t size,
                        FileInstaller& installer, FileFetcher::Received& inflated);
    // Whether a signed list's check passes what was inflated; raises the
    // check's TrustException when what arrived came in one fetch.
    static bool trusted(FileFetcher& fetch, const FileEntry& entry, const std::string& localPath,
                        const FileFetcher::Received& inflated, bool resumed);

    const char* function;
    const char* sourceFile;
};
