// Checks a server folder against its patch list: every listed file and copy is
// there under both of its names, with the listed size and checksum, and every
// compressed copy inflates to its file, every chunk index and chunk is there and
// the chunks reassemble to their file.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "patchcore/PatchList.h"
#include "platform/File.h"
#include "tools/Progress.h"

class ServerVerifier {
public:
    // keys: the PATCHLIST_KEYS text an installation would hold; when given, the
    // list's signature and expiry and every file's "SHA256" are checked too.
    ServerVerifier(std::string serverDir, std::string listName, Progress& progress, unsigned jobs = 0,
                   std::string keys = {});
    // 0 when everything matches; 1 when anything is wrong (each problem on stderr).
    int run();

    // Where a listed name is looked for: its nested file and its flat name
    // (the same path where flat names are not kept).
    struct Location {
        std::string nested;
        std::string flat;
    };
    using Locate = std::function<Location(const std::string& nestedPath, const std::string& flatName)>;
    // Makes run check a list before it goes live, as --verify will check it
    // once it is: the list read from listPath (still signed as listName),
    // each name it lists where locate says. The folders are not looked at
    // (they are made as the release goes live), and only problems are told.
    void beforeLive(std::string listPath, Locate locate);

private:
    struct Listed;
    // Checks a file's two names and hands each present one to the content check.
    using NameCheck = std::function<void(const std::string& nestedPath, const std::string& flatName,
                                         const std::function<void(const std::string&)>& checkContent)>;
    void check(const Listed& entry);
    // The chunk index the list names, every chunk it names, and that they
    // reassemble to the listed file.
    void checkChunks(const Listed& entry, const NameCheck& checkNames);
    void problem(const std::string& name, const std::string& text);
    void warning(const std::string& text);
    // Warns when a web or FTP server running as another user could not read it.
    void checkReadable(const std::string& name, const platform::FileStatus& status);
    void checkFolders(const std::vector<Listed>& entries);
    // The signature, the Head's sequence and expiry; false when they fail.
    bool checkSignature(const std::string& listPath, const PatchList& list);

    std::string serverDir;
    std::string listName;
    Progress& progress;
    unsigned jobs;
    std::string keys;
    std::string stagedList; // set by beforeLive
    Locate locate;
    std::mutex mutex;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
};
