// mkpatchlist --chunks: every large file gets a chunk index, every chunk is
// kept once under its hash with both names the server layout needs, a
// re-release adds only its new chunks, --prune removes the chunks no list
// names any more, and --verify finds a damaged, missing or foreign chunk or
// index.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

#include "patchcore/ChunkCodec.h"
#include "patchcore/ChunkIndex.h"
#include "patchcore/FileEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "tests/support/PublisherFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each line is about 33 bytes, so 40000 lines or more pass 1 MiB and get a chunk index. The
// numbers run 0, 7919, 15838 and so on, and since 100003 is prime no line repeats below 100003
// lines, while the fixed words around them still compress well.
std::string textOf(size_t lines)
{
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of the sample release\n";
    return text;
}

struct Chunked {
    std::string index; // the "ChunkIndex" value
    std::string hash;
    // The -1 stands for a list entry without a size; it can match no real byte count, so the size
    // check in reassemble fails on it.
    int32_t size = -1;
};

// The chunk attributes of every "File" entry, by its full name.
std::map<std::string, Chunked> chunkedEntries(const std::string& listPath)
{
    PatchList list;
    EXPECT_TRUE(list.load(listPath)) << listPath;
    std::map<std::string, Chunked> entries;
    PatchListIterator cursor(list);
    while (FileEntry* entry = cursor.nextFile()) {
        std::string name;
        entry->getFullPath(name);
        // Entries without an index hash are left out, so the size of the map is the number of
        // chunked files.
        if (entry->chunkIndexSha256())
            entries[name] = {entry->chunkIndex().value_or(""), *entry->chunkIndexSha256(),
                             entry->chunkIndexSize().value_or(-1)};
        cursor.advance();
    }
    return entries;
}

// For a hash starting "ab12" this gives "chunks/ab/ab12...", the path with real folders. The other
// name of the same blob has backslashes and is built where a test needs it.
std::string nestedBlob(const std::string& hex)
{
    return "chunks/" + hex.substr(0, 2) + "/" + hex;
}

// The file its index and chunks give back, read from the nested names.
std::string reassemble(const std::string& server, const Chunked& entry, size_t* compressed = nullptr)
{
    // The index is itself a blob under its own hash, so its bytes are checked against the size and
    // hash in the list before anything in it is used.
    std::string bytes = readFile(server + "/" + nestedBlob(entry.hash));
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), entry.size);
    EXPECT_EQ(Sha256::hex(Sha256::of(bytes)), entry.hash);
    ChunkIndex index;
    std::string error;
    EXPECT_TRUE(ChunkIndex::parse(bytes, index, error)) << error;
    std::string file;
    // The chunks are joined in index order with no offsets, so a wrong order or a lost chunk shows
    // up as a difference in the returned file.
    for (const ChunkIndex::Chunk& chunk : index.chunks) {
        std::string stored = readFile(server + "/" + nestedBlob(Sha256::hex(chunk.hash)));
        EXPECT_EQ(stored.size(), chunk.stored);
        std::string back;
        EXPECT_TRUE(ChunkCodec::restore(stored, chunk.length, back));
        EXPECT_EQ(Sha256::of(back), chunk.hash);
        // A blob shorter than the chunk it restores to must be a compressed one; a chunk kept as
        // it is has equal sizes and is not counted.
        if (compressed && stored.size() < chunk.length)
            ++*compressed;
        file += back;
    }
    return file;
}

// Counts chunks and indexes alike, by file name. The backslash names are plain files at the top of
// the server folder, not under chunks/, so a blob is not counted twice.
std::set<std::string> blobsIn(const std::string& server)
{
    std::set<std::string> names;
    // The iterator would throw on a folder that does not exist; a server without a store counts as
    // one with no blobs.
    if (!fs::exists(server + "/chunks"))
        return names;
    for (const auto& item : fs::recursive_directory_iterator(server + "/chunks"))
        if (item.is_regular_file())
            names.insert(item.path().filename().string());
    return names;
}

class PublisherChunksTest : public testsupport::PublisherFixture {};

} // namespace

TEST_F(PublisherChunksTest, LargeFilesAreChunkedEachChunkStoredOnceUnderBothNames)
{
    std::string big = testsupport::randomBytes(1500 * 1024, 1);
    std::string text = textOf(60000);
    writeFile(release() + "/data/big.dat", big);
    writeFile(release() + "/copy/big.dat", big);
    writeFile(release() + "/text.txt", text);
    // One byte below 1 MiB, the largest size that still gets no index.
    writeFile(release() + "/small.dat", testsupport::randomBytes(1024 * 1024 - 1, 2));
    auto published = publish({"--chunks", "--gzip"});
    ASSERT_EQ(published.status, 0) << published.err;

    auto entries = chunkedEntries(server() + "/client.lst");
    ASSERT_EQ(entries.size(), 3u) << "a file below 1 MiB has no index";
    EXPECT_FALSE(entries.count(".\\small.dat"));
    // A reference into a std::map stays valid when later lookups with [] add keys, so data can be
    // used to the end of the test.
    const Chunked& data = entries["data\\big.dat"];
    EXPECT_EQ(data.index, "chunks\\" + data.hash.substr(0, 2) + "\\" + data.hash);
    EXPECT_EQ(entries["copy\\big.dat"].hash, data.hash) << "identical files share their index";

    EXPECT_EQ(reassemble(server(), data), big);
    size_t compressed = 0;
    EXPECT_EQ(reassemble(server(), entries[".\\text.txt"], &compressed), text);
    EXPECT_GT(compressed, 0u) << "text chunks are kept gzip-compressed";

    // Each blob once, its nested name and its top-level name one file, readable by all.
    std::set<std::string> blobs = blobsIn(server());
    // Allows one blob per 16 KiB of input on average, about 300 here, with the index blobs
    // included in the count.
    EXPECT_LE(blobs.size(), (2 * big.size() + text.size()) / (16 * 1024));
    for (const std::string& hex : blobs) {
        struct stat nested, flat;
        ASSERT_EQ(::stat((server() + "/" + nestedBlob(hex)).c_str(), &nested), 0) << hex;
        // On a POSIX file system the backslash is an ordinary character, so this is one file
        // directly in the server folder, with a name like "chunks\ab\ab12...".
        ASSERT_EQ(::stat((server() + "/chunks\\" + hex.substr(0, 2) + "\\" + hex).c_str(), &flat), 0) << hex;
        // Equal inodes mean two hard links to one file, so the second name takes no extra space
        // for data.
        EXPECT_EQ(nested.st_ino, flat.st_ino) << hex;
        EXPECT_EQ(nested.st_mode & 0777, 0644u) << hex;
    }
    // The store started empty, so every blob is new, indexes included. Both copies of big.dat
    // count as chunked files, which makes three with text.txt.
    EXPECT_NE(published.out.find("3 files chunked, " + std::to_string(blobs.size()) + " new in the chunk store"),
              std::string::npos)
        << published.out;
    auto verified = verify();
    EXPECT_EQ(verified.status, 0) << verified.err;
}

TEST_F(PublisherChunksTest, AReReleaseAddsItsNewChunksAndPruneRemovesTheUnnamed)
{
    std::string v1 = testsupport::randomBytes(3 << 20, 3);
    writeFile(release() + "/data/main.dat", v1);
    ASSERT_EQ(publish({"--chunks"}).status, 0);
    std::set<std::string> first = blobsIn(server());

    std::string v2 = v1;
    // These 23 bytes shift everything behind them. Chunks cut at fixed offsets would nearly all
    // change, so the low limit further down holds only if the cuts follow the content.
    v2.insert(500, "inserted near the start");
    // Inverting every bit makes sure that each of the 4096 bytes at 2 MiB really differs from
    // before.
    for (size_t i = 0; i < 4096; ++i)
        v2[(2 << 20) + i] = static_cast<char>(~v2[(2 << 20) + i]);
    writeFile(release() + "/data/main.dat", v2);
    // No release kept for --rollback: only the live list names chunks.
    auto second = publish({"--chunks", "--keep-releases", "0"});
    ASSERT_EQ(second.status, 0) << second.err;
    std::set<std::string> both = blobsIn(server());
    // Nothing was pruned yet, so the store still holds all of the first release and the difference
    // in size is exactly what was added.
    size_t added = both.size() - first.size();
    // Two places changed: a few chunks each, and the new index.
    EXPECT_GE(added, 3u);
    EXPECT_LE(added, 7u);
    // The chunks and the index that only the first release used are now unnamed, but without
    // --prune they are just reported.
    EXPECT_NE(second.out.find("Left over: "), std::string::npos) << second.out;

    auto pruned = publish({"--chunks", "--prune", "--keep-releases", "0"});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    std::set<std::string> kept = blobsIn(server());
    // Sizes are compared, not names: the changed chunks and the index have new hashes, each taking
    // the place of an old one.
    EXPECT_EQ(kept.size(), first.size()) << "as many chunks as the new release names";
    EXPECT_EQ(reassemble(server(), chunkedEntries(server() + "/client.lst")["data\\main.dat"]), v2);
    auto verified = verify();
    EXPECT_EQ(verified.status, 0) << verified.err;

    // Without chunks no list names any chunk: the whole store goes.
    ASSERT_EQ(publish({"--no-chunks", "--prune", "--keep-releases", "0"}).status, 0);
    EXPECT_FALSE(fs::exists(server() + "/chunks"));
    EXPECT_TRUE(blobsIn(server()).empty());
    // Removing the chunks/ folder does not touch the backslash names beside it, so they are looked
    // for separately. With position 0, rfind gives 0 only for a name that starts with "chunks\".
    for (const auto& item : fs::directory_iterator(server()))
        EXPECT_NE(item.path().filename().string().rfind("chunks\\", 0), 0u) << item.path();
}

// Every name and byte of the server folder.
std::map<std::string, std::string> contentsOf(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            contents[fs::relative(item.path(), folder).string()] = readFile(item.path().string());
    return contents;
}

TEST_F(PublisherChunksTest, TheServerFolderIsTheSameOnAnyNumberOfThreads)
{
    // Chunks of both kinds, chunks repeated within a file and across files,
    // a re-release over the live store, and the prune after it.
    std::string text = textOf(40000);
    std::string mixed;
    // 48 blocks of 64 KiB make 3 MiB: every third is a slice of text, the rest random bytes with a
    // seed of their own. The last slice starts at 45000 and ends well inside the text, so none is
    // cut short. Slices start 3000 bytes apart and so overlap, which repeats content within the
    // file.
    for (unsigned block = 0; block < 48; ++block)
        mixed += block % 3 ? testsupport::randomBytes(64 * 1024, 20 + block) : text.substr(block * 1000, 64 * 1024);
    std::string changed = mixed;
    changed.insert(3000, "a few bytes more");
    // Replaces 5000 bytes with as many, so only the insertion before it shifts the rest of the
    // file.
    changed.replace(2 << 20, 5000, std::string(5000, 'x'));
    auto releaseOf = [&](const std::string& main) {
        // The release is emptied first, so both publishes see exactly the files written here.
        fs::remove_all(release());
        writeFile(release() + "/data/main.dat", main);
        writeFile(release() + "/copy/main.dat", main);
        writeFile(release() + "/zeros.dat", std::string(3 << 20, '\0'));
        writeFile(release() + "/text.txt", text);
        writeFile(release() + "/small.dat", "small");
    };
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--chunks"},
                                                     std::vector<std::string>{"--chunks", "--gzip"}}) {
        // Reset for each set of options, since --gzip adds files and the two sets are not expected
        // to match each other.
        std::map<std::string, std::string> first;
        for (const char* jobs : {"1", "3", "8"}) {
            // Every job count starts from an empty server; otherwise it would find the chunks of
            // the run before and store hardly anything itself.
            fs::remove_all(server());
            std::vector<std::string> with = options;
            with.insert(with.end(), {"--jobs", jobs});
            releaseOf(mixed);
            ASSERT_EQ(publish(with).status, 0) << jobs;
            releaseOf(changed);
            with.push_back("--prune");
            auto published = publish(with);
            ASSERT_EQ(published.status, 0) << jobs << published.err;
            auto verified = verify();
            EXPECT_EQ(verified.status, 0) << jobs << verified.err;
            std::map<std::string, std::string> contents = contentsOf(server());
            // The run with one job sets the reference, and the runs with 3 and 8 jobs are held
            // against it.
            if (first.empty())
                first = contents;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of file
            // contents.
            EXPECT_TRUE(contents == first) << options.size() << " options, --jobs " << jobs;
        }
        EXPECT_EQ(reassemble(server(), chunkedEntries(server() + "/client.lst")["data\\main.dat"]), changed);
    }
}

TEST_F(PublisherChunksTest, AChunkTheLiveStoreKeepsInAnotherFormIsNamedAsItIsWhereverItRecurs)
{
    // Zeros: one chunk a dozen times in each of two files, worked on at once.
    std::string zeros(3 << 20, '\0');
    writeFile(release() + "/a/zeros.dat", zeros);
    writeFile(release() + "/b/zeros.dat", zeros);
    ASSERT_EQ(publish({"--chunks"}).status, 0);
    Chunked entry = chunkedEntries(server() + "/client.lst")["a\\zeros.dat"];
    ChunkIndex index;
    std::string error;
    ASSERT_TRUE(ChunkIndex::parse(readFile(server() + "/" + nestedBlob(entry.hash)), index, error)) << error;
    // A copy, not a reference, because index is parsed into again below while this chunk is still
    // needed.
    const ChunkIndex::Chunk chunk = index.chunks.front();
    // If zeros were not kept compressed, the rewrite below would change nothing and the test would
    // prove nothing.
    ASSERT_LT(chunk.stored, chunk.length);
    // An earlier publisher kept it as it is, which is a form clients read
    // too; rewritten in place, both names still one file.
    writeFile(server() + "/" + nestedBlob(Sha256::hex(chunk.hash)), std::string(chunk.length, '\0'));

    writeFile(release() + "/c/zeros.dat", zeros);
    auto published = publish({"--chunks", "--jobs", "8"});
    ASSERT_EQ(published.status, 0) << published.err;
    auto entries = chunkedEntries(server() + "/client.lst");
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(ChunkIndex::parse(readFile(server() + "/" + nestedBlob(entries["c\\zeros.dat"].hash)), index, error))
        << error;
    for (const ChunkIndex::Chunk& each : index.chunks) {
        // The end of the file may give a shorter chunk with another hash, so only the rewritten
        // chunk is looked at.
        if (each.hash == chunk.hash) {
            // The index must tell the size the blob really has in the store, here the full length,
            // and not the size a fresh compression would give.
            EXPECT_EQ(each.stored, chunk.length);
        }
    }
    auto verified = verify();
    EXPECT_EQ(verified.status, 0) << verified.err;
}

TEST_F(PublisherChunksTest, AnUnreadableIndexStopsThePruneAndNothingIsRemoved)
{
    // The patcher's list shares the folder; its index has gone missing.
    std::string patcher = work / "patcher-release";
    writeFile(patcher + "/data/patcher.dat", testsupport::randomBytes(2 << 20, 4));
    ASSERT_EQ(mkpatchlist({"--chunks", patcher, server(), "patcher.lst"}).status, 0);
    Chunked entry = chunkedEntries(server() + "/patcher.lst")["data\\patcher.dat"];
    // Looking up a missing key gives an empty entry, and the removal below would then aim at a
    // path that names no blob.
    ASSERT_FALSE(entry.hash.empty());
    fs::remove(server() + "/" + nestedBlob(entry.hash));
    writeFile(server() + "/stray.txt", "no list names it");
    // Taken after the index is removed, and client.sh is far too small to be chunked, so the store
    // should match this exactly after the publish.
    std::set<std::string> before = blobsIn(server());

    writeFile(release() + "/client.sh", "client");
    auto pruned = publish({"--prune", "--chunks"});
    EXPECT_EQ(pruned.status, 1);
    EXPECT_NE(pruned.err.find(nestedBlob(entry.hash)), std::string::npos) << pruned.err;
    EXPECT_NE(pruned.err.find("nothing was pruned"), std::string::npos) << pruned.err;
    EXPECT_TRUE(fs::exists(server() + "/stray.txt"));
    EXPECT_EQ(blobsIn(server()), before);
}

TEST_F(PublisherChunksTest, VerifyFindsEveryDamageToTheStore)
{
    writeFile(release() + "/data/main.dat", textOf(80000));
    // At 512 KiB this file has no index and no case damages it, so verify must not mention it in
    // any of them.
    writeFile(release() + "/aux.dat", testsupport::randomBytes(1 << 19, 5));
    ASSERT_EQ(publish({"--chunks"}).status, 0);
    auto entries = chunkedEntries(server() + "/client.lst");
    std::string indexHex = entries["data\\main.dat"].hash;
    ChunkIndex index;
    std::string error;
    ASSERT_TRUE(ChunkIndex::parse(readFile(server() + "/" + nestedBlob(indexHex)), index, error));
    // The second chunk, so the text must be long enough for at least two.
    std::string chunkHex = Sha256::hex(index.chunks[1].hash);
    std::string chunkPath = server() + "/" + nestedBlob(chunkHex);
    std::string chunkFlat = server() + "/chunks\\" + chunkHex.substr(0, 2) + "\\" + chunkHex;

    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string reported;
    };
    // Read once and reused in every case, which works because publishing the same release again
    // gives the same bytes.
    std::string list = readFile(server() + "/client.lst");
    std::string chunkBytes = readFile(chunkPath);
    std::string indexBytes = readFile(server() + "/" + nestedBlob(indexHex));
    const Case cases[] = {
        {"a changed chunk",
         [&] {
             std::string changed = chunkBytes;
             // Flipping one bit leaves the size as it was, so only checking the content can find
             // it.
             changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
             writeFile(chunkPath, changed);
         },
         "does not give back its SHA-256"},
        {"a chunk missing", [&] { fs::remove(chunkPath); fs::remove(chunkFlat); }, "missing"},
        {"a chunk's top-level name missing", [&] { fs::remove(chunkFlat); }, "missing (no file named"},
        {"a changed index",
         [&] {
             std::string changed = indexBytes;
             changed[20] = static_cast<char>(changed[20] ^ 1);
             // Removing the name first breaks the hard link: the changed bytes go to a new file,
             // and the backslash name keeps the good index.
             fs::remove(server() + "/" + nestedBlob(indexHex));
             writeFile(server() + "/" + nestedBlob(indexHex), changed);
         },
         "does not match its SHA-256"},
        {"an index size the list gets wrong",
         [&] {
             std::string changed = list;
             std::string size = "ChunkIndexSize=" + std::to_string(indexBytes.size());
             // Only main.dat has an index, so the first match is the right one. If the text were
             // absent, replace would throw and not leave the list undamaged.
             changed.replace(changed.find(size), size.size(), "ChunkIndexSize=12");
             writeFile(server() + "/client.lst", changed);
         },
         "the list says 12"},
        {"an index name that is not the hash's",
         [&] {
             std::string changed = list;
             // "ChunkIndex=chunks\" is 18 characters, so this overwrites the two hash digits of
             // the folder: "chunks\ab\ab12..." becomes "chunks\zz\ab12...". As "zz" is not hex, it
             // can never equal the real digits.
             changed.replace(changed.find("ChunkIndex=chunks\\") + 18, 2, "zz");
             writeFile(server() + "/client.lst", changed);
         },
         "do not name a chunk index"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new publish, so the damage of one cannot cause the error
        // expected of the next.
        fs::remove_all(server());
        ASSERT_EQ(publish({"--chunks"}).status, 0) << c.name;
        c.damage();
        auto result = verify();
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.err.find(c.reported), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.err.find("aux.dat"), std::string::npos) << c.name << ": " << result.err;
    }
}

TEST_F(PublisherChunksTest, AReleaseWithItsOwnChunksFolderIsRefused)
{
    writeFile(release() + "/chunks/readme.txt", "the release's own");
    auto refused = publish({"--chunks"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("named \"chunks\" at its top"), std::string::npos) << refused.err;
    // The refusal comes before any list is written, so clients are never pointed at a half-made
    // release.
    EXPECT_FALSE(fs::exists(server() + "/client.lst"));
    // The name clashes only with the chunk store, so a publish that makes no store accepts the
    // same release.
    EXPECT_EQ(publish().status, 0) << "without --chunks the name is the release's";
}
