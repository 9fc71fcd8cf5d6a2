// What a signed publish trusts of the server folder it publishes into: the
// sequence of the list it replaces only when that list's signature is the
// publishing key's (or one of --keys), never a sequence past the largest one
// installations accept, a key file only when it is its owner's alone, and
// nothing put live that --verify would reject. Each refusal leaves the
// server folder exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "patchcore/HeadEntry.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/PatchList.h"
#include "patchcore/Sha256.h"
#include "patchcore/TrustException.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/SignedPublisherFixture.h"
#include "tests/support/SigningKeys.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string largest = "9999999999999999999";

// The list's text with its Head's Sequence replaced (the signature left as it is).
std::string withSequence(const std::string& text, const std::string& sequence)
{
    const size_t at = text.find("Sequence=") + 9;
    return text.substr(0, at) + sequence + text.substr(text.find(' ', at));
}

std::string unsignedPart(const std::string& text)
{
    return text.substr(0, text.find("<Signature "));
}

class PublisherTrustTest : public testsupport::SignedPublisherFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SignedPublisherFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(newKey(work / "older.key", olderKeys));
    }

    std::string olderKeys; // PATCHLIST_KEYS for a key of its own, not the publishing one
};

} // namespace

// Each row: the live list the publish finds, the options it is given, and
// what it must do: refuse (status 1, the folder as it was) or publish the
// sequence named (status 0, a list --verify and the engine accept).
TEST_F(PublisherTrustTest, TheLiveListsSequenceIsTakenOnlyWhenItsSignatureVouchesForIt)
{
    testsupport::SigningKey other;
    const std::string below = "9999999999999999998";
    struct Row {
        const char* what;
        // Makes the live list: publishes and then changes it as an intruder would.
        std::function<void()> live;
        std::vector<std::string> options;
        int status;
        std::string message;   // in stderr for a refusal, in stdout for a publish
        uint64_t sequence = 0; // of the list published; 0 for a refusal
    };
    auto signedBy = [&](const std::string& keyFile, const std::string& at) {
        return [this, keyFile, at] {
            ASSERT_EQ(publish({"--sign", keyFile, "--sequence", at}).status, 0);
        };
    };
    auto rewritten = [&](std::function<std::string(const std::string&)> change) {
        return [this, change] {
            ASSERT_EQ(publish({"--sign", key(), "--sequence", "7"}).status, 0);
            writeFile(list(), change(readFile(list())));
        };
    };
    auto unsignedAtBelow = rewritten([&](const std::string& text) { return withSequence(unsignedPart(text), below); });
    auto otherKeyAtBelow = rewritten(
        [&](const std::string& text) { return other.sign("client.lst", withSequence(unsignedPart(text), below)); });
    auto tampered = rewritten([&](const std::string& text) { return withSequence(text, largest); });
    const std::string stop = "--sequence N to go on deliberately";
    const std::string ignored = "is ignored, --sequence 20 is used";
    const Row rows[] = {
        {"unsigned", unsignedAtBelow, {}, 1, "is not signed, so its sequence (it gives " + below + ")"},
        {"signed by another key", otherKeyAtBelow, {}, 1,
         "is signed with key " + other.id() + ", which is not the key of --sign or one of --keys"},
        {"tampered sequence", tampered, {}, 1, "does not match its signature (changed, or signed under another name)"},
        {"tampered sequence, stop names the way on", tampered, {}, 1, stop},
        {"signed by the key", signedBy(key(), "7"), {}, 0, "sequence 8", 8},
        {"signed by an older key named with --keys", signedBy(work / "older.key", "7"), {"--keys", olderKeys}, 0,
         "sequence 8", 8},
        {"signed by an older key not named", signedBy(work / "older.key", "7"), {}, 1,
         "If an older key of yours signed it, name that key with --keys"},
        {"unsigned, --sequence", unsignedAtBelow, {"--sequence", "20"}, 0, ignored, 20},
        {"signed by another key, --sequence", otherKeyAtBelow, {"--sequence", "20"}, 0, ignored, 20},
        {"tampered sequence, --sequence", tampered, {"--sequence", "20"}, 0, ignored, 20},
        {"signed by the key, a lower --sequence", signedBy(key(), "7"), {"--sequence", "6"}, 1,
         "the sequence 6 is lower than the 7 of the list it replaces"},
        {"signed by the key, the same --sequence", signedBy(key(), "7"), {"--sequence", "7"}, 0, "sequence 7", 7},
        {"one below the largest: the next is the largest", signedBy(key(), below), {}, 0, "sequence " + largest,
         9999999999999999999ULL},
        {"at the largest: none can follow", signedBy(key(), largest), {}, 1,
         "the largest installations accept, so no list can follow it"},
        {"at the largest, --sequence at it", signedBy(key(), largest), {"--sequence", largest}, 0,
         "sequence " + largest, 9999999999999999999ULL},
        {"--sequence past the largest", signedBy(key(), "7"), {"--sequence", "10000000000000000000"}, 1,
         "--sequence needs a number from 1 to " + largest + ", the largest installations accept"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::removeTree(server());
        std::remove((work / "patchlist.state").c_str()); // a fresh installation for each row
        row.live();
        const auto before = testsupport::folderSnapshot(server());
        std::vector<std::string> options{"--sign", key()};
        options.insert(options.end(), row.options.begin(), row.options.end());
        const auto result = publish(options);
        EXPECT_EQ(result.status, row.status) << result.out << result.err;
        if (row.status != 0) {
            EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
            EXPECT_EQ(testsupport::folderSnapshot(server()), before) << "a refused publish changed the server folder";
            continue;
        }
        EXPECT_NE(result.out.find(row.message), std::string::npos) << result.out;
        EXPECT_EQ(sequence(), row.sequence);
        EXPECT_EQ(engineVerdict(), "");
        const auto checked = mkpatchlist({"--verify", "--keys", keys, server(), "client.lst"});
        EXPECT_EQ(checked.status, 0) << checked.err;
    }
}

// As ssh refuses a private key that others may read, so does --sign, before
// anything is written, with the chmod that mends it.
TEST_F(PublisherTrustTest, AKeyFileOthersMayReadOrWriteIsRefused)
{
    const struct {
        mode_t mode;
        int status;
    } rows[] = {{0600, 0}, {0400, 0}, {0640, 1}, {0644, 1}, {0666, 1}, {0620, 1}};
    for (const auto& row : rows) {
        char label[16];
        std::snprintf(label, sizeof label, "mode %04o", static_cast<unsigned>(row.mode));
        SCOPED_TRACE(label);
        testsupport::removeTree(server());
        ASSERT_EQ(::chmod(key().c_str(), row.mode), 0);
        const auto result = publish({"--sign", key()});
        EXPECT_EQ(result.status, row.status) << result.err;
        if (row.status == 0) {
            EXPECT_EQ(sequence(), 1u);
            continue;
        }
        EXPECT_NE(result.err.find(row.mode & 044 ? "group or others can read it" : "group or others can write it"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("Make it so with: chmod 600 " + key() + " "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
        EXPECT_FALSE(testsupport::exists(server())) << "a refused publish made the server folder";
    }
    ::chmod(key().c_str(), 0600);
}

// The live chunk store holds a damaged chunk (the disk, or someone with write
// access to the folder): its size is right, so the chunk store names it
// again, but --verify would reject the list that names it. The staged list is
// checked as --verify checks it and is not put live.
TEST_F(PublisherTrustTest, AListThatVerifyWouldRejectIsNotPutLive)
{
    writeFile(work / "release/data/big.dat", testsupport::randomBytes(1536 * 1024, 7));
    ASSERT_EQ(publish({"--chunks", "--sign", key()}).status, 0);
    std::string damaged;
    for (const std::string& name : testsupport::listTree(server()))
        if (name.rfind("chunks/", 0) == 0 && name.find('\\') == std::string::npos && damaged.empty() &&
            readFile(server() + "/" + name).size() > 4096)
            damaged = server() + "/" + name;
    ASSERT_FALSE(damaged.empty());
    {
        // In place: both of its names see the change, as they would after damage on the disk.
        std::fstream blob(damaged, std::ios::in | std::ios::out | std::ios::binary);
        blob.seekp(100);
        blob.put('\x5a' ^ static_cast<char>(readFile(damaged)[100]));
    }
    writeFile(work / "release/data/new.txt", "a file of the next release\n");
    const auto before = testsupport::folderSnapshot(server());

    const auto result = publish({"--chunks", "--sign", key()});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("does not give back its SHA-256"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the staged list does not pass the check --verify makes"), std::string::npos)
        << result.err;
    EXPECT_EQ(testsupport::folderSnapshot(server()), before) << "the server folder changed";
    EXPECT_FALSE(testsupport::exists(server() + "/data/new.txt"));

    // Once the damaged chunk is gone, the publish makes it again.
    std::remove(damaged.c_str());
    ASSERT_EQ(publish({"--chunks", "--sign", key()}).status, 0);
    const auto checked = mkpatchlist({"--verify", "--keys", keys, server(), "client.lst"});
    EXPECT_EQ(checked.status, 0) << checked.err;
}
