/*
 * Publishes a release folder, or a kept earlier release, into a server folder so that clients see
 * the change in one late step. run() drives it: after the checks it locks the folder, reads the
 * live list, stages files and list beside what is live, verifies them, writes a journal and
 * carries it out. Worker threads run publishFile() on separate entries of files; they only read
 * previous, and they share problems under a mutex. Reasons for a failure gather in problems, and
 * fail() prints them with one closing line and gives exit code 1.
 */
#include "tools/Publisher.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "patchcore/Crc32.h"
#include "patchcore/Ed25519.h"
#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/ListSignature.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustedKeys.h"
#include "patchcore/UtcTime.h"
#include "patchcore/ListWriter.h"
#include "tools/GzipReader.h"
#include "tools/GzipWriter.h"
#include "tools/InterruptedPublish.h"
#include "tools/KeptReleases.h"
#include "tools/Leftovers.h"
#include "tools/ListFile.h"
#include "tools/ParallelRunner.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/ReleaseScanner.h"
#include "tools/ServerLock.h"
#include "tools/ServerVerifier.h"
#include "tools/SizeText.h"
#include "tools/SignedListCheck.h"
#include "tools/SigningKeyFile.h"
#include "tools/StagingArea.h"
#include "tools/TempName.h"
#include "tools/SwitchJournal.h"

namespace {

using platform::NativeName;

// Small enough to stay in a core's cache between the read, the checksum and the
// write; a megabyte made every block travel through memory twice more.
constexpr size_t blockSize = 128 * 1024;
// Copies are made once and fetched by every client, so the smallest wins.
constexpr int compressionLevel = 9;

// What a publish that fails leaves undone, its last line.
const char* const nothingWritten = "nothing was written";
// Given when the folder may already have been touched, by completing an interrupted switch or by
// making the server folder, so it speaks of the list alone.
const char* const listNotWritten = "the patch list was not written";
// Given from the staging of files up to the writing of the journal, when no name that clients
// fetch has been moved yet.
const char* const oldReleaseServed =
    "the patch list was not written; the server folder still serves the old release";

// Adds a plain s unless n is 1, so 0 and 2 give files and 1 gives file; a noun with another plural
// does not fit.
std::string count(size_t n, const char* noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Compares whole path components, not characters, so /srv/app2 is not inside /srv/app. Two equal
// paths count as inside each other, which is how checkArguments() also catches one folder given
// twice.
bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// One block buffer per worker thread, left uninitialised: clearing a fresh one
// for every file cost more than checksumming small files.
unsigned char* workBuffer()
{
    // Lives as long as its thread and is shared by copyAndChecksum() and compressFrom(), which run
    // one after the other on a worker. Neither may rely on its content across calls, nor call the
    // other while it is using the buffer.
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    return buffer.get();
}

} // namespace

// live reads this->options because the parameter of the same name has been moved from by then,
// which needs options declared before live in the class. staged has no folder until openStage()
// gives it one.
Publisher::Publisher(PublishOptions options, Progress& progress)
    : options(std::move(options)), progress(progress), live(this->options.serverDir), staged(std::string())
{
}

// Passes ownership of the file to commits and turns its exception into text. True says only that
// the file was handed over; copyRelease() asks commits.finish() for the final verdict.
bool Publisher::finishFile(std::unique_ptr<platform::File> file, std::string& error)
{
    try {
        commits.add(std::move(file));
        return true;
    } catch (const platform::CFileException& e) {
        error = e.code().message();
        return false;
    }
}

// The only way in for worker threads, hence the lock. Other code reads or replaces problems
// directly, which is sound only while no worker runs.
void Publisher::problem(const std::string& text)
{
    std::lock_guard<std::mutex> lock(problemsMutex);
    problems.push_back(text);
}

// Stops at the first refusal and creates nothing, so a mistyped command leaves the disk as it was.
// When signing it also sets signingPublic, which weighPreviousList() and checkStaged() use later.
bool Publisher::checkArguments()
{
    platform::FileStatus st;
    if (options.rollback) {
        // No release folder: the kept release is the content.
    } else if (platform::queryFileStatus(NativeName{options.releaseDir}, st) || !st.directory) {
        problem("the release folder " + printable(options.releaseDir) + " does not exist");
        return false;
    }
    const std::string& list = options.listName;
    // The name is joined to serverDir with a slash, so anything that could lead to another folder
    // is refused. A NUL would end the name early wherever it is passed on as a C string.
    if (list.empty() || list == "." || list == ".." || list.find('/') != std::string::npos ||
        list.find('\\') != std::string::npos || list.find('\0') != std::string::npos) {
        problem("the list name '" + printable(list) +
                "' must be a plain file name (no folders, no \"/\" or \"\\\")");
        return false;
    }
    if (options.gzip) {
        std::string quoted;
        const std::string& suffix = options.suffix;
        // An empty suffix would give a copy the name of its own file, and a slash would move it to
        // another folder. quoteValue() is called for its verdict alone, whether the list can hold
        // the suffix; the quoted text is dropped.
        if (suffix.empty() || suffix.find('/') != std::string::npos ||
            suffix.find('\\') != std::string::npos || !ListWriter::quoteValue(suffix, quoted)) {
            problem("the suffix '" + printable(suffix) +
                    "' must not be empty and must not hold \"/\" or \"\\\"");
            return false;
        }
    }
    if (!options.signingKey.empty()) {
        // A key that cannot sign is found before anything is published.
        Ed25519::Seed seed;
        Ed25519::PublicKey publicKey;
        if (!loadSigningKey(seed, publicKey))
            return false;
        // The load served as a test and as the way to the public key; signList() reads the key
        // file again when it needs the seed.
        std::memset(seed.data(), 0, seed.size());
        signingPublic = publicKey;
        TrustedKeys keys;
        std::string badWord;
        // Parsed here only to name a bad word while nothing has been done yet. The result is
        // dropped, and weighPreviousList() parses the same text again with the signing key in
        // front.
        if (!keys.parse(options.trustedKeys, badWord)) {
            problem("--keys holds \"" + printable(badWord) + "\", which is not a key");
            return false;
        }
    }
    // A rollback reads from inside the server folder itself, so there is no second folder to
    // compare.
    if (options.rollback)
        return true;
    std::error_code ec;
    // Resolves links and dots and accepts a tail that does not exist, since openStage() may have
    // yet to make the server folder. Without the test in both directions, a publish could take its
    // own output for part of the release, or mix release files into what it serves.
    auto release = std::filesystem::weakly_canonical(options.releaseDir, ec);
    auto server = std::filesystem::weakly_canonical(options.serverDir, ec);
    if (!ec && (isInside(server, release) || isInside(release, server))) {
        problem("the server folder and the release folder must not lie inside each other");
        return false;
    }
    return true;
}

// Finds clashes between the names the release brings and those the publish makes itself: the chunk
// store, the list and the compressed copies. Needs files filled by the scan, and leaves
// copyBlocked with one entry per file, in the same order.
bool Publisher::checkNames()
{
    // Every name the release occupies in the server layout, files and folders.
    std::set<std::string> taken;
    for (const ReleaseFile& file : files) {
        std::string path;
        // Each folder on the way is taken too: directories data and maps add data and data/maps
        // before the file's own path. A list named data would otherwise pass here and collide with
        // the folder later.
        for (const std::string& directory : file.directories) {
            path += (path.empty() ? "" : "/") + directory;
            taken.insert(path);
        }
        taken.insert(file.nestedPath());
    }
    if (options.chunks && (taken.count("chunks") || options.listName == "chunks")) {
        problem("the release has a file or folder named \"chunks\" at its top, which --chunks needs for "
                "its chunk store; rename it or publish without --chunks");
        return false;
    }
    if (taken.count(options.listName)) {
        problem("the list name " + printable(options.listName) +
                " is also the name of a file or folder of the release");
        return false;
    }
    // Sized before the early return, so that the dry run gets one entry per file with or without
    // --gzip. It is written only in this method, and the workers just read it.
    copyBlocked.assign(files.size(), false);
    if (!options.gzip)
        return true;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string copy = files[i].nestedPath() + options.suffix;
        // With suffix .gz, a release holding both a.txt and a.txt.gz keeps its own a.txt.gz, and
        // a.txt merely goes without a copy. A list named like a copy is refused instead, as the
        // list cannot do without its name.
        if (taken.count(copy)) {
            copyBlocked[i] = true;
            progress.phase("  no compressed copy of " + printable(files[i].nestedPath()) + ": " +
                           printable(copy) + " is part of the release");
        } else if (copy == options.listName) {
            problem("the list name " + printable(options.listName) +
                    " is also the name of a compressed copy");
            return false;
        }
    }
    return true;
}

// Fills liveList, remembered, previous and liveFiles from the list being replaced. A missing,
// unreadable or incomplete list still returns true and leaves its state in liveList for the choice
// of the sequence; false means only that the private copy could not be made. stageFolder is any
// folder to write that copy in, and dryRun() passes a temporary one.
bool Publisher::readPreviousList(const std::string& stageFolder)
{
    const std::string path = options.serverDir + "/" + options.listName;
    liveList.name = printable(path);
    platform::FileStatus st;
    if (platform::queryFileStatus(NativeName{path}, st))
        return true;
    liveList.present = true;
    // Read once: the bytes whose signature is checked are the bytes loaded,
    // whatever is put under the list's name meanwhile.
    std::string text;
    try {
        platform::File in;
        if (std::error_code opened = in.tryOpen(NativeName{path}, platform::File::Access::read))
            throw platform::CFileException(opened, path);
        char block[64 * 1024];
        while (size_t n = in.read(block, sizeof block))
            text.append(block, n);
    } catch (const platform::CFileException& e) {
        // Worded to follow the list's name, as NextSequence::choose() joins the two into one
        // sentence. The same holds for the text set after a failed load.
        liveList.distrust = "cannot be read (" + e.code().message() + ")";
        return true;
    }
    PatchList list;
    bool loaded = false;
    if (!loadPrivateCopy(text, stageFolder, list, loaded))
        return false;
    if (!loaded) {
        liveList.distrust = "is not a complete patch list";
        return true;
    }
    // Must come before the test of trusted below, which it decides.
    weighPreviousList(text, list);
    remembered = PublishMemory::learn(text, list);
    // Removals make installations delete files, so only a list whose signature held may contribute
    // the names for them.
    if (liveList.trusted)
        removedFiles.noteLive(list);
    PatchListIterator cursor(list);
    while (FileEntry* entry = cursor.nextFile()) {
        std::string fullPath;
        Recorded recorded;
        DryRun::LiveFile named;
        int32_t namedSize = 0;
        // liveFiles takes the entries with a size and a checksum, for the dry run's report.
        // previous further down asks for a compressed size as well, as only such an entry can
        // spare a compression. In both maps a path listed twice keeps its last entry.
        if (entry->getFullPath(fullPath) && entry->getSize(namedSize) && entry->getCrc(named.crc)) {
            named.size = namedSize;
            liveFiles[fullPath] = named;
        }
        if (entry->getFullPath(fullPath) && entry->getSize(recorded.size) && entry->getCrc(recorded.crc) &&
            entry->getCompressedSize(recorded.compressedSize)) {
            entry->getCompressedSuffix(recorded.suffix);
            previous[fullPath] = recorded;
        }
        cursor.advance();
    }
    return true;
}

// Gives two answers: the return value says whether the copy could be made, and loaded whether it
// parsed as a list. load() takes a path, so the bytes already in memory go through a file of their
// own rather than being read again from the live name.
bool Publisher::loadPrivateCopy(const std::string& text, const std::string& stageFolder, PatchList& list,
                                bool& loaded)
{
    std::string copy;
    try {
        platform::File out;
        if (std::error_code created = TempName::create(out, stageFolder, copy))
            throw platform::CFileException(created, stageFolder);
        out.write(text.data(), text.size());
        out.close();
    } catch (const platform::CFileException& e) {
        // The exception may come before or after a file was made; a name in copy is the sign that
        // there is something to remove.
        if (!copy.empty())
            platform::removeFile(NativeName{copy});
        problem("cannot copy " + liveList.name + " into " + printable(stageFolder) + ": " + e.code().message());
        return false;
    }
    // The list is used long after the next line removes the copy, so what it needs must be in
    // memory when load() returns.
    loaded = list.load(copy, PatchList::Keep::entries);
    platform::removeFile(NativeName{copy});
    return true;
}

// Starts with the highest Sequence that a head of the list gives, signed or not, which
// carrySequence() and the messages use. When signing, a list that passes the check has that figure
// replaced by the checked one; a list that fails keeps the unproven figure but is not trusted with
// it.
void Publisher::weighPreviousList(const std::string& text, const PatchList& list)
{
    for (const auto& element : list.elements()) {
        uint64_t given = 0;
        auto* head = dynamic_cast<const HeadEntry*>(element.get());
        if (head && head->getSequence(given) && given > liveList.sequence)
            liveList.sequence = given;
    }
    if (options.signingKey.empty())
        return;
    TrustedKeys keys;
    std::string badWord;
    // The signing key's public half is put in front, so a list signed earlier with the same key
    // passes without --keys. badWord is ignored because checkArguments() has already refused bad
    // key text.
    keys.parse(TrustedKeys::keyText(signingPublic) + " " + options.trustedKeys, badWord);
    const SignedListCheck::Result checked = SignedListCheck::check(text, list, options.listName, keys);
    liveList.trusted = checked.verdict == SignedListCheck::Verdict::ok;
    // Kept apart from the other verdicts because it changes the advice: a list signed by an older
    // key can be accepted by naming that key.
    liveList.unknownKey = checked.verdict == SignedListCheck::Verdict::unknownKey;
    liveList.distrust = SignedListCheck::reason(checked, "the key of --sign or one of --keys");
    if (liveList.trusted)
        liveList.sequence = checked.sequence;
}

// The rule for signed publishes, while carrySequence() serves unsigned ones. Needs liveList
// complete, so readPreviousList() must have run.
bool Publisher::chooseSequence()
{
    std::string refusal, note;
    const bool chosen = NextSequence::choose(options.sequence, liveList, sequence, refusal, note);
    if (!note.empty())
        progress.phase("  note: " + note);
    if (!chosen)
        problem(refusal);
    return chosen;
}

// Reports all refusals at once, so that one new command line can answer them together. Relies on
// readPreviousList() having filled remembered; if the live list could not be loaded, nothing was
// learned from it.
bool Publisher::checkMemory()
{
    // A rollback makes a kept release live as it was published.
    if (options.rollback)
        return true;
    const std::vector<std::string> refused = PublishMemory::refusals(remembered, options, liveList.name);
    for (const std::string& text : refused)
        problem(text);
    return refused.empty();
}

// Cannot fail, and returns bool only to stand opposite chooseSequence() in one condition. A live 7
// gives 8, and min() holds the result at NextSequence::largest. With no number in the live list
// sequence is left alone, and stageList() writes a Sequence only when it is not 0.
bool Publisher::carrySequence()
{
    // Not NextSequence's rules: an unsigned list vouches for nothing, so the
    // signed publish after it asks for --sequence all the same; the number
    // only tells it where the folder got to.
    if (liveList.sequence)
        sequence = std::min(liveList.sequence + 1, NextSequence::largest);
    return true;
}

// Goes through the same refusals as a real publish, then lets DryRun describe what would change.
// It starts after the scan and the name check, so files and copyBlocked are ready.
int Publisher::dryRun()
{
    if (InterruptedPublish::anyIn(options.serverDir))
        progress.phase("  note: a publish in " + printable(options.serverDir) +
                       " was interrupted while it went live; the next publish or --verify completes it "
                       "first. This report is of the folder as it is now");
    // The live list's private copy goes to the system's temporary folder:
    // a dry run makes no staging folder and takes no lock.
    std::error_code ec;
    const std::string scratch = std::filesystem::temp_directory_path(ec).string();
    if (ec) {
        problem("cannot find a temporary folder for a copy of the live list: " + ec.message());
        return fail("dry run: nothing was written");
    }
    // The same calls in the same order as in run(), so that a publish which would be refused there
    // is refused here for the same reason.
    if (!readPreviousList(scratch) || !checkMemory() ||
        !(options.signingKey.empty() ? carrySequence() : chooseSequence()))
        return fail("dry run: the publish would stop here; nothing was written");
    DryRun report(options, live, crc32, progress);
    if (!report.report(files, copyBlocked, liveFiles, problems))
        return fail("dry run: nothing was written");
    // The expiry is told as a number of days, since signList() counts it from the moment of the
    // real publish.
    if (!options.signingKey.empty())
        progress.phase("  signed with sequence " + std::to_string(sequence) + ", expiring " +
                       std::to_string(options.expiresDays) + " days after the publish");
    else if (sequence)
        progress.phase("  unsigned, carrying the sequence " + std::to_string(sequence));
    if (options.prune) {
        std::string error;
        if (!report.previewPrune(error)) {
            problem(error);
            return fail("dry run: nothing was written");
        }
    }
    progress.phase("Nothing was written (--dry-run); run the same command without --dry-run to publish");
    return 0;
}

// Runs the verifier over the staged list as if it were live already. The callback tells it where
// each name is to be found now: staged names in the staging folder, the others in the server
// folder. Needs stageList() to have set listTemporary and newBlobs.
bool Publisher::checkStaged()
{
    // Every name the release brings is in the staging folder; a chunk the
    // live store already holds stays where it is.
    std::map<std::string, ServerVerifier::Location> stagedNames;
    auto add = [&](const ReleaseFile& file, const std::string& suffix) {
        // A file is served under a nested and a flat name, so both places are recorded; the key is
        // the nested path relative to the server folder, the form the verifier asks with.
        stagedNames[file.nestedPath() + suffix] = {staged.nested(file, suffix), staged.flat(file, suffix)};
    };
    for (const ReleaseFile& file : files) {
        add(file, {});
        // A negative compressedSize means that the file is offered without a copy, so there is no
        // second name to look for.
        if (file.compressedSize >= 0)
            add(file, options.suffix);
    }
    for (const ReleaseFile& blob : newBlobs)
        add(blob, {});
    const std::string keys = options.signingKey.empty() ? std::string() : TrustedKeys::keyText(signingPublic);
    ServerVerifier verifier(options.serverDir, options.listName, progress, options.jobs, keys);
    verifier.beforeLive(listTemporary, [&](const std::string& nestedPath, const std::string& flatName) {
        auto found = stagedNames.find(nestedPath);
        if (found != stagedNames.end())
            return found->second;
        return ServerVerifier::Location{options.serverDir + "/" + nestedPath, options.serverDir + "/" + flatName};
    });
    return verifier.run() == 0;
}

// Whole-number arithmetic: with size 1000 and minSaving 10, a copy of 900 bytes passes (90000 <=
// 90000) and one of 901 does not. The first test matters when minSaving is 0, where a copy as
// large as the file would pass the second. An empty file gets no copy, as nothing is smaller.
bool Publisher::worthOffering(int64_t size, int64_t compressedSize) const
{
    return compressedSize < size && compressedSize * 100 <= size * (100 - options.minSaving);
}

// Needs file.crc, so it can run only after copyAndChecksum(). The tests go from cheap to costly:
// recorded figures, then the copy's size on disk, and last a full decompression. Any doubt gives
// false, and the caller then compresses afresh.
bool Publisher::reusableCopy(const ReleaseFile& file, const Crc32& crc32)
{
    auto it = previous.find(file.fullPath());
    if (it == previous.end())
        return false;
    const Recorded& recorded = it->second;
    // Also false when the suffix was changed or minSaving raised since the last publish, so the
    // present options win over an older choice.
    if (recorded.size != file.size || recorded.crc != file.crc || recorded.suffix != options.suffix ||
        !worthOffering(file.size, recorded.compressedSize))
        return false;
    std::string copy = live.nested(file, options.suffix);
    platform::FileStatus st;
    if (platform::queryFileStatus(NativeName{copy}, st) || !st.regular || st.size != recorded.compressedSize)
        return false;
    // The recorded figures are only a hint: the copy must still give back the file.
    uint32_t crc = 0;
    int64_t length = 0;
    std::string error;
    // The error text is dropped on purpose: a damaged copy is no reason to fail, it is just made
    // again.
    return GzipReader::inflatedChecksum(copy, crc32, crc, length, error) && crc == file.crc &&
           length == file.size;
}

// Reads the source once and feeds each block to the checksum, the hash, the staged copy and, if
// asked, the compressor. On success file.crc is set, sha256 too when signing, and the plain copy
// has both its names. The compressed one is left at compressedTemp without a flat name, because
// publishFile() decides whether it is worth keeping.
bool Publisher::copyAndChecksum(ReleaseFile& file, bool compress, int64_t& compressedSize,
                                std::string& compressedTemp, std::string& error)
{
    std::string source = options.releaseDir + "/" + file.nestedPath();
    platform::File in;
    platform::FileStatus st;
    // The scan saw a regular file; whatever has the name now is looked at
    // through the descriptor, so a link or pipe swapped in meanwhile is
    // neither followed nor waited on.
    std::error_code opened = in.tryOpen(NativeName{source}, platform::File::Access::readNoFollow);
    // An error while asking for the status is put into opened as well, so the branches below
    // report both failures and st is used only when it was filled.
    if (!opened) {
        try {
            st = in.status();
        } catch (const platform::CFileException& e) {
            opened = e.code();
        }
    }
    // The system's answer to opening a link without following it; it gets its own message because
    // the scan had seen a regular file here.
    if (opened == std::errc::too_many_symbolic_link_levels) {
        error = "it was replaced by a symbolic link while it was being published";
        return false;
    }
    if (opened) {
        error = "cannot read it: " + opened.message();
        return false;
    }
    if (!st.regular) {
        error = "it was replaced by something that is not a regular file while it was being published";
        return false;
    }
    // Catches a change early, before anything is created; the total after the loop catches one
    // that happens during the read.
    if (st.size != file.size) {
        error = "it changed while it was being published";
        return false;
    }

    // The staging folder is the publish's own: files are made under their
    // final names there, and only a rename puts them before clients.
    std::string temporary = staged.nested(file);
    auto out = std::make_unique<platform::File>();
    if (std::error_code created = out->tryOpen(NativeName{temporary}, platform::File::Access::createNew)) {
        error = "cannot create " + printable(temporary) + ": " + created.message();
        return false;
    }
    std::string gzTemporary;
    auto gzOut = std::make_unique<platform::File>();
    GzipWriter gzip(compressionLevel);
    // Returns false so that a failure can end with return discard(). It must remove only files
    // made by this call, which is why gzTemporary is cleared when creating that file fails.
    auto discard = [&] {
        platform::removeFile(NativeName{temporary});
        if (!gzTemporary.empty())
            platform::removeFile(NativeName{gzTemporary});
        return false;
    };
    if (compress) {
        gzTemporary = staged.nested(file, options.suffix);
        if (std::error_code created = gzOut->tryOpen(NativeName{gzTemporary}, platform::File::Access::createNew)) {
            error = "cannot create " + printable(gzTemporary) + ": " + created.message();
            gzTemporary.clear();
            return discard();
        }
        if (!gzip.begin(*gzOut, error))
            return discard();
    }

    uint32_t crc = 0;
    int64_t total = 0;
    unsigned char* buffer = workBuffer();
    // Only a signed list carries the hash, and only it pays for it.
    std::unique_ptr<Sha256> sha256;
    if (!options.signingKey.empty())
        sha256 = std::make_unique<Sha256>();
    for (;;) {
        size_t n;
        try {
            n = in.read(buffer, blockSize);
        } catch (const platform::CFileException& e) {
            error = "cannot read it: " + e.code().message();
            return discard();
        }
        if (n == 0)
            break;
        // The cast cannot lose anything, as n is at most blockSize, 131072.
        crc32.update(buffer, static_cast<int32_t>(n), crc);
        if (sha256)
            sha256->update(buffer, n);
        total += static_cast<int64_t>(n);
        try {
            out->write(buffer, n);
        } catch (const platform::CFileException& e) {
            error = "cannot write " + printable(temporary) + ": " + e.code().message();
            return discard();
        }
        if (compress && !gzip.write(buffer, n, error)) {
            error = "cannot write " + printable(gzTemporary) + ": " + error;
            return discard();
        }
        progress.add(0, static_cast<int64_t>(n));
    }
    // Checksum, hash and copy come from the same blocks and so agree with one another whatever
    // happens to the source. The length must also match the scan, because totalBytes and the
    // counter were built on it.
    if (total != file.size) {
        error = "it changed while it was being published";
        return discard();
    }
    if (!finishFile(std::move(out), error)) {
        error = "cannot write " + printable(temporary) + ": " + error;
        return discard();
    }
    if (compress) {
        // finish() writes the end of the gzip stream through gzOut, so it must run before
        // finishFile() takes that file away.
        if (!gzip.finish(error) || !finishFile(std::move(gzOut), error)) {
            error = "cannot write " + printable(gzTemporary) + ": " + error;
            return discard();
        }
        compressedSize = gzip.size();
    }
    // Set only once the copies have been written in full, so a failed file keeps no new figures.
    file.crc = crc;
    if (sha256)
        file.sha256 = Sha256::hex(sha256->finish());
    compressedTemp = gzTemporary;
    if (!staged.linkFlatFresh(file, {}, error)) {
        if (!gzTemporary.empty())
            platform::removeFile(NativeName{gzTemporary});
        return false;
    }
    return true;
}

// Makes the compressed copy from a file that is already staged, when the hoped-for reuse of an old
// copy fell through. On success compressedTemp names the copy, still without a flat name; on
// failure it is empty and the partial file is removed.
bool Publisher::compressFrom(const std::string& source, const ReleaseFile& file, int64_t& compressedSize,
                             std::string& compressedTemp, std::string& error)
{
    platform::File in;
    if (std::error_code opened = in.tryOpen(NativeName{source}, platform::File::Access::read)) {
        error = "cannot read " + printable(source) + ": " + opened.message();
        return false;
    }
    compressedTemp = staged.nested(file, options.suffix);
    auto out = std::make_unique<platform::File>();
    if (std::error_code created = out->tryOpen(NativeName{compressedTemp}, platform::File::Access::createNew)) {
        error = "cannot create " + printable(compressedTemp) + ": " + created.message();
        compressedTemp.clear();
        return false;
    }
    GzipWriter gzip(compressionLevel);
    unsigned char* buffer = workBuffer();
    bool ok = gzip.begin(*out, error);
    // Ends at the end of the source, on a read error or when gzip.write() fails. Only the first
    // leaves ok true, and only then is the stream finished and handed over.
    while (ok) {
        size_t n;
        try {
            n = in.read(buffer, blockSize);
        } catch (const platform::CFileException& e) {
            error = "cannot read " + printable(source) + ": " + e.code().message();
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ok = gzip.write(buffer, n, error);
    }
    if (ok)
        ok = gzip.finish(error);
    if (ok && !finishFile(std::move(out), error)) {
        error = "cannot write " + printable(compressedTemp) + ": " + error;
        ok = false;
    }
    if (!ok) {
        platform::removeFile(NativeName{compressedTemp});
        compressedTemp.clear();
        return false;
    }
    compressedSize = gzip.size();
    return true;
}

// The work of one thread for one file: copy and checksum, chunk, then find or make the compressed
// copy. It returns nothing, so a failure shows only in problems, which copyRelease() looks at
// after all files. It may change its own file but nothing that other workers use without
// protection.
void Publisher::publishFile(ReleaseFile& file, bool mayCompress)
{
    std::string error;
    std::string name = printable(file.nestedPath());
    auto it = previous.find(file.fullPath());
    // A copy recorded for unchanged content is checked after the checksum is known
    // rather than remade on the way.
    bool candidate = mayCompress && it != previous.end() && it->second.size == file.size;
    // An equal size suggests unchanged content, so compression waits until the checksum can tell.
    // If the guess is wrong, the cost is a second read of the file, from the staging folder.
    bool compressNow = mayCompress && !candidate;
    // Negative stands for no copy, the same sign that file.compressedSize uses.
    int64_t compressedSize = -1;
    std::string compressedTemp;
    if (!copyAndChecksum(file, compressNow, compressedSize, compressedTemp, error)) {
        problem("cannot publish " + name + ": " + error);
        return;
    }
    // The published copy is chunked: it is the content the checksum describes.
    if (chunkStore && file.size >= ChunkStore::minFileSize && !chunkStore->add(staged.nested(file), file, error)) {
        if (!compressedTemp.empty())
            platform::removeFile(NativeName{compressedTemp});
        problem("cannot publish " + name + ": " + error);
        return;
    }
    if (mayCompress && candidate) {
        if (reusableCopy(file, crc32)) {
            // The recorded size can be taken over because reusableCopy() has just compared it with
            // the file on disk.
            file.compressedSize = it->second.compressedSize;
            // The copy keeps its name: the staged one is a second name of it.
            if (!staged.installLink(live.nested(file, options.suffix), file, options.suffix, error))
                problem("cannot publish " + name + ": " + error);
            progress.add(1, 0);
            return;
        }
        // Compress what was just published: it is the content the checksum describes.
        if (!compressFrom(staged.nested(file), file, compressedSize, compressedTemp, error)) {
            problem("cannot publish " + name + ": " + error);
            return;
        }
    }
    if (!compressedTemp.empty()) {
        // Until file.compressedSize is set, the check of the staged files and the summary take the
        // file as having no copy. So it is set only once the copy has its flat name, and a copy
        // that saves too little is removed again.
        if (worthOffering(file.size, compressedSize)) {
            if (staged.linkFlatFresh(file, options.suffix, error))
                file.compressedSize = compressedSize;
            else
                problem("cannot publish " + name + ": " + error);
        } else {
            platform::removeFile(NativeName{compressedTemp});
        }
    }
    // Only the file is counted here; copyAndChecksum() has added its bytes block by block.
    progress.add(1, 0);
}

bool Publisher::loadSigningKey(Ed25519::Seed& seed, Ed25519::PublicKey& publicKey)
{
    std::string error;
    if (SigningKeyFile::load(options.signingKey, seed, publicKey, error))
        return true;
    problem("cannot sign with " + printable(options.signingKey) + ": " + error);
    return false;
}

// Builds the text in the order the signature needs: head and files, then removals, then the
// signature over all of it. Whatever is added to body after the signing would not be covered. The
// list name is part of the signed message, so the same body under another name needs another
// signature.
bool Publisher::signList(std::string& text)
{
    Ed25519::Seed seed;
    Ed25519::PublicKey publicKey;
    if (!loadSigningKey(seed, publicKey))
        return false;
    std::string error;
    // Days become seconds, 30 days giving 2592000. The cast comes before the multiplication, as a
    // 32-bit product would overflow from 24856 days on.
    int64_t expiry = UtcTime::now() + static_cast<int64_t>(options.expiresDays) * 86400;
    std::string body;
    // The number of days is written beside the date it led to, so that PublishMemory::learn() can
    // tell the next publish what was chosen.
    if (!ListFile::render(files, options.suffix, body, error,
                          {{"Sequence", std::to_string(sequence)},
                           {"Expires", UtcTime::format(expiry)},
                           {PublishMemory::expiresDaysAttribute, std::to_string(options.expiresDays)}})) {
        problem(error);
        return false;
    }
    if (!appendRemovals(body))
        return false;
    Ed25519::Signature signature;
    if (!Ed25519::sign(seed, publicKey, ListSignature::message(options.listName, body), signature)) {
        problem("cannot sign the list");
        return false;
    }
    std::memset(seed.data(), 0, seed.size());
    text = body + ListSignature::element(TrustedKeys::keyId(publicKey), signature);
    progress.phase("Signed with key " + TrustedKeys::keyId(publicKey) + ": sequence " +
                   std::to_string(sequence) + ", expires " + UtcTime::format(expiry));
    return true;
}

// Adds the names that installations are to delete. They come from what readPreviousList() noted of
// a trusted live list, compared with files, so both must be complete. Only signList() calls this,
// so an unsigned list carries no removals.
bool Publisher::appendRemovals(std::string& body)
{
    std::string text, error;
    if (!removedFiles.render(files, sequence, text, error)) {
        problem(error);
        return false;
    }
    body += text;
    for (const std::string& path : removedFiles.removed())
        progress.phase("  installations remove " + printable(path) + " (no longer in the release)");
    return true;
}

// Returns the exit code, 0 or by way of fail() 1. The conditions chain their steps so that a later
// one runs only if those before it succeeded. A rollback takes the same path but loads a kept
// release instead of scanning, and links its files instead of copying them.
int Publisher::run()
{
    // A publish interrupted while it went live is completed before anything
    // else, a refusal of this one too: until then the folder may serve its
    // old list over new files.
    if (!options.dryRun && !completeInterruptedPublish())
        return fail(listNotWritten);
    if (!checkArguments() || !(options.rollback ? loadKeptRelease() : scanRelease()))
        return fail(nothingWritten);
    if (options.dryRun)
        return dryRun();
    // Until the release goes live, nothing a client can fetch changes: every
    // file and copy is made in the staging folder, the list beside it.
    if (!openStage())
        return fail(listNotWritten);
    // Before any file is staged: a refusal leaves the server folder as it was.
    if (!readPreviousList(stage.folder()) || !checkMemory() ||
        !(options.signingKey.empty() ? carrySequence() : chooseSequence()))
        return fail(nothingWritten);
    // The list comes after the files because it is rendered from the checksums, hashes and
    // compressed sizes found while staging them.
    if (!(options.rollback ? stageKeptRelease() : copyRelease()) || !stageList())
        return fail(oldReleaseServed);
    // Nothing goes live that --verify would then reject.
    if (!checkStaged())
        return fail("the staged list does not pass the check --verify makes (above), so it was not put live; "
                    "the server folder still serves the old release");
    SwitchJournal journal(options.serverDir, stage.folder());
    if (!writeSwitch(journal))
        return fail(oldReleaseServed);
    if (!goLive(journal))
        return fail("the new release is only partly live, and clients may fail until it is whole: run "
                    "mkpatchlist again on this server folder (a publish or --verify), which completes it first");
    // The release is live from here on. Failing to keep it is therefore only a note, and a prune
    // that cannot start changes the exit code but not what is served.
    progress.phase(summary());
    keepRelease();
    return reportLeftovers() ? 0 : fail("the list was published, but nothing was pruned");
}

// Prints the gathered reasons first and the outcome last, so the final line tells what state the
// folder is in. It reads problems without the lock, so no worker may be running.
int Publisher::fail(const char* outcome) const
{
    for (const std::string& text : problems)
        std::fprintf(stderr, "mkpatchlist: %s\n", text.c_str());
    std::fprintf(stderr, "mkpatchlist: %s\n", outcome);
    return 1;
}

// Takes the lock only if there is something to complete, and records that in locked so that
// openStage() does not take it a second time.
bool Publisher::completeInterruptedPublish()
{
    if (!InterruptedPublish::anyIn(options.serverDir))
        return true;
    std::string error;
    locked = lock.take(options.serverDir, error) &&
             InterruptedPublish::completeAll(options.serverDir, progress, error);
    if (!locked)
        problem(error);
    return locked;
}

// Fills files and totalBytes from the release folder. What is skipped or merely doubtful is
// printed at once, while what stops the publish goes to problems.
bool Publisher::scanRelease()
{
    progress.phase("Scanning " + printable(options.releaseDir));
    ReleaseScanner scanner(options.releaseDir);
    // The verdict is held back until the notes, warnings and problems have all been passed on, so
    // one run shows everything to be mended.
    bool scanned = scanner.scan();
    for (const std::string& note : scanner.skipped())
        progress.phase("  skipped " + note);
    // Published all the same: the release may be meant for other systems only.
    for (const std::string& warning : scanner.windowsWarnings())
        progress.phase("  warning: " + warning);
    if (const size_t n = scanner.nonAsciiNames().size())
        progress.phase("  warning: " + std::to_string(n) + (n == 1 ? " name holds" : " names hold") +
                       " bytes outside ASCII (the first: " + scanner.nonAsciiNames().front() +
                       "); Windows clients take them in their ANSI code page, where they may stand for other "
                       "characters or be refused");
    for (const std::string& text : scanner.problems())
        problem(text);
    files = std::move(scanner.files());
    // The hint is what to fix: the refusal of every file after it would bury it.
    if (!scanned && looksLikeServerFolder(options.releaseDir))
        problems.assign(1, printable(options.releaseDir) +
                               " holds names clients ask for (with a backslash) or a publisher's lock, as a "
                               "server folder does: did you swap RELEASE_DIR and SERVER_DIR?");
    if (!scanned || !checkNames())
        return false;
    if (files.empty() && !options.allowEmpty) {
        problem("the release folder " + printable(options.releaseDir) +
                " holds no files: nothing to publish (--allow-empty publishes a list that names none)");
        return false;
    }
    for (const ReleaseFile& file : files)
        totalBytes += file.size;
    if (totalBytes > INT32_MAX)
        progress.phase("  note: the release holds more than 2147483647 bytes; a client that "
                       "fetches all of it counts its progress in 32 bits");
    return true;
}

// The order matters: the folder must exist before it can be locked, and leftovers may be removed
// only under the lock, or a running publish could lose its staging folder. run() has completed
// interrupted switches by now, which still needed theirs.
bool Publisher::openStage()
{
    std::string error;
    if (!live.makeRoot(error) || (!locked && !lock.take(options.serverDir, error))) {
        problem(error);
        return false;
    }
    StagingArea::removeLeftovers(options.serverDir);
    if (!stage.create(options.serverDir, error)) {
        problem(error);
        return false;
    }
    staged = ServerLayout(stage.folder(), ServerLayout::Form::staging);
    return true;
}

// Stages the whole release on several threads and returns only when they are done. One bad file
// does not stop the others, so problems can name several, and any entry in it makes the result
// false.
bool Publisher::copyRelease()
{
    // Numbered before the chunk store and the workers get to see the files.
    for (size_t i = 0; i < files.size(); ++i)
        files[i].number = i;
    unsigned jobs = options.jobs ? options.jobs : ParallelRunner::defaultThreads();
    // Four chunks per worker (64 KiB each on average) keep every worker busy
    // while the thread that cuts a file also compresses.
    if (options.chunks)
        chunkStore =
            std::make_unique<ChunkStore>(live, staged, files.size(), chunkWork, 4 * size_t{jobs}, commits);

    progress.phase(
        std::string(options.gzip ? "Checksumming, copying and compressing " : "Checksumming and copying ") +
        count(files.size(), "file") + " (" + SizeText::of(totalBytes) + ")");
    progress.startCounter(static_cast<int64_t>(files.size()), totalBytes);
    // Each index stands for one entry of files, so no two workers write to the same one, while the
    // calling thread redraws the counter.
    ParallelRunner::run(
        files.size(), jobs, [&](size_t i) { publishFile(files[i], options.gzip && !copyBlocked[i]); },
        [&] { progress.draw(); }, chunkStore ? &chunkWork : nullptr);
    progress.endCounter();
    std::string error;
    // The workers only handed their files over, so a late failure in writing them appears here,
    // before a list that names them is made.
    if (!commits.finish(error))
        problem(error);
    return problems.empty();
}

// Renders the list, signed or not, and writes it into the staging folder. It also sets
// listTemporary and newBlobs, which checkStaged() and writeSwitch() depend on.
bool Publisher::stageList()
{
    std::string text, error;
    if (options.signingKey.empty()) {
        std::vector<std::pair<std::string, std::string>> head;
        if (sequence)
            head.push_back({"Sequence", std::to_string(sequence)});
        if (!ListFile::render(files, options.suffix, text, error, head)) {
            problem(error);
            return false;
        }
    } else if (!signList(text)) {
        return false;
    }
    if (!ListFile::writeTemporary(stage.folder(), text, listTemporary, error)) {
        problem(error);
        return false;
    }
    // Without a chunk store, as in a rollback, newBlobs stays empty and the later steps have no
    // chunks to move.
    if (chunkStore)
        newBlobs = chunkStore->made();
    // Asks whether the server folder can take the new names while refusing still costs nothing;
    // after the journal is written, a clash would leave the switch half done.
    return live.canTake(files, options.suffix, problems) && live.canTake(newBlobs, {}, problems);
}

bool Publisher::writeSwitch(SwitchJournal& journal)
{
    // The one step in which clients can see a mix: the new files are renamed
    // onto their names, then the list onto its own. It is written down first,
    // so that a kill or a failure in the middle of it is completed by the next
    // run in the folder.
    progress.phase("Writing " + printable(options.serverDir + "/" + options.listName));
    // New chunks first: no list names them yet, so they change nothing a
    // client sees.
    live.takeFrom(staged, newBlobs, {}, journal);
    live.takeFrom(staged, files, options.suffix, journal);
    // Set last, so that the list does not go live before the files it names.
    journal.setList(listTemporary, options.listName);
    std::string error;
    // If this fails, the switch has not begun, and run() can truthfully say that the old release
    // is still served.
    if (!journal.write(error)) {
        problem(error);
        return false;
    }
    return true;
}

// Carries out what writeSwitch() wrote down. On failure the staging folder must outlive this run,
// as files not yet moved are still in it, so stage is told to keep it.
bool Publisher::goLive(SwitchJournal& journal)
{
    std::string error;
    if (journal.carryOut(error))
        return true;
    problem(error);
    // Its journal stays for the next run, which completes the switch.
    stage.keep();
    return false;
}

// Counts copies by a compressedSize of 0 or more, so files published without one are left out. The
// first figure in brackets is the size of the files themselves, not of what clients fetch
// compressed.
std::string Publisher::summary() const
{
    int64_t copies = 0, copyBytes = 0;
    for (const ReleaseFile& file : files)
        if (file.compressedSize >= 0) {
            ++copies;
            copyBytes += file.compressedSize;
        }
    std::string text = (options.rollback ? "Made release " + std::to_string(options.rollback) + " live again: "
                                         : std::string("Published ")) +
                       count(files.size(), "file") + " (" + SizeText::of(totalBytes) + ")";
    if (options.gzip)
        text += ", " + std::to_string(copies) +
                (copies == 1 ? " compressed copy (" : " compressed copies (") + SizeText::of(copyBytes) + ")";
    if (options.chunks)
        text += ", " + chunkSummary();
    return text;
}

// Called once the release is live, so the new chunks are looked up in their final place rather
// than in the staging folder.
std::string Publisher::chunkSummary() const
{
    int64_t chunked = 0;
    for (const ReleaseFile& file : files)
        chunked += file.chunkIndexSize >= 0;
    int64_t blobBytes = 0;
    for (const ReleaseFile& blob : newBlobs) {
        platform::FileStatus st;
        // A chunk whose status cannot be read is still counted, but adds no bytes to the total.
        if (!platform::queryFileStatus(NativeName{live.nested(blob)}, st))
            blobBytes += st.size;
    }
    return count(static_cast<size_t>(chunked), "file") + " chunked, " + std::to_string(newBlobs.size()) +
           " new in the chunk store (" + SizeText::of(blobBytes) + ")";
}

// False only when --prune was given and the leftovers could not be determined. Without --prune the
// same failure is a note, since nothing was asked for but a count. A single file that cannot be
// removed is printed and does not change the result.
bool Publisher::reportLeftovers()
{
    Leftovers leftovers(options.serverDir);
    std::string error;
    if (!leftovers.find(error)) {
        if (options.prune) {
            problem(error);
            return false;
        }
        progress.phase("  note: what is left over from earlier releases was not counted: " + error);
        return true;
    }
    if (leftovers.names().empty())
        return true;
    std::string what = count(static_cast<size_t>(leftovers.files()), "file") + " (" + SizeText::of(leftovers.bytes()) + ")";
    if (!options.prune) {
        progress.phase("Left over: " + what + " in " + printable(options.serverDir) +
                       " that no list there names; --prune removes them");
        return true;
    }
    std::vector<std::string> failures;
    leftovers.remove(failures);
    for (const std::string& text : failures)
        std::fprintf(stderr, "mkpatchlist: %s\n", text.c_str());
    progress.phase("Pruned " + what + " that no list in " + printable(options.serverDir) + " names");
    return true;
}

// Guesses from the names alone whether the two folders were swapped, and serves only to replace
// scan errors with a better hint. A lock file settles it at once; otherwise one file served under
// two names does.
bool Publisher::looksLikeServerFolder(const std::string& folder)
{
    std::vector<std::string> names;
    platform::listDirectory(NativeName{folder}, names);
    for (const std::string& name : names) {
        if (name == ServerLock::fileName)
            return true;
        // A client's name beside the nested file it names ("data\main.dat" and
        // "data/main.dat"), as the publisher lays them out.
        if (name.find('\\') == std::string::npos)
            continue;
        // The flat name is turned into the nested one: data\main.dat becomes data/main.dat, and
        // .\main.dat becomes main.dat.
        std::string nested = name.rfind(".\\", 0) == 0 ? name.substr(2) : name;
        std::replace(nested.begin(), nested.end(), '\\', '/');
        platform::FileStatus flatStatus, nestedStatus;
        // Names alone prove nothing, as a backslash may be part of an ordinary file name on some
        // systems. Both must exist and be the same file, which is what the publisher's links make.
        if (!platform::queryFileStatus(NativeName{folder + "/" + name}, flatStatus, false) &&
            !platform::queryFileStatus(NativeName{folder + "/" + nested}, nestedStatus, false) &&
            platform::isSameFile(flatStatus, nestedStatus))
            return true;
    }
    return false;
}

// Takes the place of scanRelease() in a rollback and fills the same files and totalBytes, from the
// kept release's own list. The content is not read and checksummed again afterwards, so the
// figures in that list are the ones published.
bool Publisher::loadKeptRelease()
{
    KeptReleases kept(options.serverDir, options.listName);
    std::string error;
    bool wasSigned = false;
    if (!kept.load(options.rollback, files, options.suffix, wasSigned, error)) {
        problem(error);
        return false;
    }
    // A signed list needs every file's SHA256, which only a signed kept list has.
    if (wasSigned != !options.signingKey.empty()) {
        problem(wasSigned ? "release " + std::to_string(options.rollback) +
                                " was published signed: roll it back with --sign and the key that signs "
                                "the live list"
                          : "release " + std::to_string(options.rollback) +
                                " was published unsigned, so its list has no SHA256 to sign: publish its "
                                "files again with --sign instead");
        return false;
    }
    for (const ReleaseFile& file : files)
        totalBytes += file.size;
    progress.phase("Rolling back to release " + std::to_string(options.rollback) + ": " +
                   count(files.size(), "file") + " (" + SizeText::of(totalBytes) + "), kept in " +
                   printable(kept.layout(options.rollback).folder()));
    return true;
}

// Gives each kept file, and its compressed copy if it has one, a name in the staging folder by
// linking, so no content is copied. From there on a rollback goes live by the same list, check and
// journal as a new release.
bool Publisher::stageKeptRelease()
{
    const ServerLayout links = KeptReleases(options.serverDir, options.listName).layout(options.rollback);
    std::string error;
    for (const ReleaseFile& file : files)
        if (!staged.installLink(links.nested(file), file, {}, error) ||
            (file.compressedSize >= 0 && !staged.installLink(links.nested(file, options.suffix), file,
                                                             options.suffix, error))) {
            problem(error);
            return false;
        }
    return true;
}

// Runs after the switch, as it keeps the release from its live names. A signed release is numbered
// by its sequence, so --rollback takes the number shown when it was signed; an unsigned one gets
// the next free number. With keepReleases at 0 keep() is still called, but nothing is announced.
void Publisher::keepRelease()
{
    KeptReleases kept(options.serverDir, options.listName);
    const uint64_t number = options.signingKey.empty() ? kept.nextNumber() : sequence;
    std::string error;
    if (!kept.keep(number, live, files, options.suffix, options.keepReleases, error))
        progress.phase("  note: the release was not kept for --rollback: " + error);
    else if (options.keepReleases)
        progress.phase("Kept as release " + std::to_string(number) + " (mkpatchlist --rollback " +
                       std::to_string(number) + " makes it live again)");
}
