// Publishes a release folder into a server folder: copies every file into the
// server layout with its checksum, makes the compressed copies worth offering,
// and writes the patch list last, in one step.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "patchcore/Crc32.h"
#include "patchcore/Ed25519.h"
#include "tools/ChunkStore.h"
#include "tools/CommitQueue.h"
#include "tools/DryRun.h"
#include "tools/NextSequence.h"
#include "tools/Progress.h"
#include "tools/PublishMemory.h"
#include "tools/PublishOptions.h"
#include "tools/ReleaseFile.h"
#include "tools/RemovedFiles.h"
#include "tools/ServerLayout.h"
#include "tools/ServerLock.h"
#include "tools/StagingArea.h"
#include "tools/WorkQueue.h"

class PatchList;
class SwitchJournal;

class Publisher {
public:
    Publisher(PublishOptions options, Progress& progress);
    // 0 when the list was written; 1 after a refusal or a failure (reasons on stderr).
    int run();

private:
    // What the list being replaced says of a file, for copies that need no remaking.
    struct Recorded {
        int32_t size = -1;
        uint32_t crc = 0;
        int32_t compressedSize = -1;
        std::string suffix;
    };

    // The steps of run, in their order. Each answers false after a refusal or
    // a failure, its reasons in problems; run then says what that left undone.

    // Completes the publishes in the server folder that were interrupted while
    // they went live, under the folder's lock, which this publish keeps.
    bool completeInterruptedPublish();
    bool checkArguments();
    // Scans the release into files (with what was skipped and the warnings)
    // and refuses one that a list cannot name or that holds nothing.
    bool scanRelease();
    bool checkNames();
    // With --rollback, in place of the scan and the copy: the kept release's
    // files as its list describes them, then each staged as a second name of
    // its kept link (no content copied).
    bool loadKeptRelease();
    bool stageKeptRelease();
    // Keeps the release that went live for a later --rollback; a failure is a note.
    void keepRelease();
    // The server folder, its lock, and an empty staging folder in it.
    bool openStage();
    // Reads the list being replaced, once, into a private copy in stageFolder:
    // what it records of each file, and for a signed publish whether its
    // signature vouches for its sequence. False when the copy cannot be made.
    bool readPreviousList(const std::string& stageFolder);
    // Loads the list read into list from a copy of its own in stageFolder; loaded
    // whether it is a complete list. False when the copy cannot be made.
    bool loadPrivateCopy(const std::string& text, const std::string& stageFolder, PatchList& list,
                         bool& loaded);
    // The sequence the list being replaced gives, and whether its signature
    // vouches for it (NextSequence::Live).
    void weighPreviousList(const std::string& text, const PatchList& list);
    // The sequence of a signed list (NextSequence); false when refused.
    bool chooseSequence();
    // Refuses a publish that would drop what the live list has (PublishMemory).
    bool checkMemory();
    // The sequence an unsigned list carries on: one more than the live list's,
    // none when it gives none. Never counted on by a signed publish after it.
    bool carrySequence();
    // --dry-run, once the release is scanned: the steps that decide, then
    // what the publish would do (DryRun); nothing is written. The exit status.
    int dryRun();
    // Checksums and copies every file into the staging folder, with its
    // compressed copy and, with --chunks, its chunks in the chunk store.
    bool copyRelease();
    // Renders (or signs) the list into a temporary file of the staging folder,
    // once the live folder can take every name of the release.
    bool stageList();
    // Checks the staged list and what it names as --verify will check them
    // live; false, with the problems on stderr, when anything is wrong.
    bool checkStaged();
    // Writes down the switch that puts the staged release live (SwitchJournal),
    // then carries it out: new chunks, files and copies, the list last.
    bool writeSwitch(SwitchJournal& journal);
    bool goLive(SwitchJournal& journal);
    // "Published ...": the files, the copies and the chunks of the release.
    std::string summary() const;
    std::string chunkSummary() const;
    // Says how much no list in the server folder names, or removes it (--prune);
    // false when a prune could not be done.
    bool reportLeftovers();
    // Prints the problems and what the publish left undone; the exit status.
    int fail(const char* outcome) const;

    // --sign's key; false, with the reason in problems, when it cannot sign.
    bool loadSigningKey(Ed25519::Seed& seed, Ed25519::PublicKey& publicKey);
    // Head attributes, "SHA256" of every file and the signature of a signed list.
    bool signList(std::string& text);
    // Adds to a signed list's body the files installations remove (RemovedFiles).
    bool appendRemovals(std::string& body);
    void publishFile(ReleaseFile& file, bool mayCompress);
    // Hands a written file to the commit queue; false with the system's text
    // when its permissions or its last buffered writes fail.
    bool finishFile(std::unique_ptr<platform::File> file, std::string& error);
    bool copyAndChecksum(ReleaseFile& file, bool compress, int64_t& compressedSize,
                         std::string& compressedTemp, std::string& error);
    bool compressFrom(const std::string& source, const ReleaseFile& file, int64_t& compressedSize,
                      std::string& compressedTemp, std::string& error);
    bool reusableCopy(const ReleaseFile& file, const Crc32& crc32);
    bool worthOffering(int64_t size, int64_t compressedSize) const;
    void problem(const std::string& text);
    static bool looksLikeServerFolder(const std::string& folder);

    PublishOptions options;
    Progress& progress;
    const Crc32 crc32; // its table is read only, so the workers share it
    ServerLayout live;   // the server folder clients are served from
    ServerLayout staged; // where the release is put together first
    std::map<std::string, Recorded> previous;
    NextSequence::Live liveList; // what the list being replaced gives
    RemovedFiles removedFiles;   // what the signed list tells installations to remove
    PublishMemory::Facts remembered; // how the list being replaced was published
    std::map<std::string, DryRun::LiveFile> liveFiles; // what it names, by full path
    uint64_t sequence = 0;       // of the list, once chosen (0: an unsigned list gives none)
    Ed25519::PublicKey signingPublic{}; // the public half of --sign's key
    std::vector<bool> copyBlocked;
    WorkQueue chunkWork; // a large file's chunks, spread over the workers
    // Every staged file on its way to the disk; empty again once the copying ends.
    CommitQueue commits;
    std::unique_ptr<ChunkStore> chunkStore; // with --chunks, once the staging folder exists
    std::mutex problemsMutex;
    std::vector<std::string> problems;

    // What the steps hand on to the next.
    std::vector<ReleaseFile> files; // the release, as scanned
    int64_t totalBytes = 0;
    std::vector<ReleaseFile> newBlobs; // the chunk store's new chunks and indexes
    std::string listTemporary;         // the staged list
    ServerLock lock;
    bool locked = false;
    // Last, so that it is removed first, while the lock is still held.
    StagingArea stage;
};
