// The engine with PATCHLIST_KEYS against nginx, one scenario of the threat
// model each: an unsigned list, another key, one changed byte, a file that
// differs from its SHA256 with the same CRC and size, a replayed older list, an
// expired one, the patcher's list served as the client's, a copy that
// inflates without end, a key rolled in through the patcher list and the old
// one retired, a record of accepted lists damaged as a power cut leaves it.
// Each refusal leaves nothing installed, nothing started, the
// state file as it was, and a report sent. Without keys a signed list is
// taken as any list.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>

#include "patchcore/Sha256.h"
#include "patchcore/TrustState.h"
#include "patchcore/src/install/InstalledFiles.h"
#include "tests/integration/EngineFixture.h"
#include "tests/support/GzipData.h"
#include "tests/support/SigningKeys.h"

using testsupport::headLine;
using testsupport::NginxServer;
using testsupport::SigningKey;

namespace {

// Content of the same length and CRC as original that differs in its first
// byte. The list's CRC (init 0, no final inversion) is linear over GF(2):
// CRC(a ^ d) = CRC(a) ^ CRC(d), so a difference d whose own CRC is 0 keeps the
// checksum. d flips the first byte and 32 chosen bits of the last four bytes,
// found by solving the 32 x 32 system of the CRC of each of those bits.
std::string sameCrc(const std::string& original)
{
    const size_t n = original.size();
    auto crcOf = [&](const std::string& data) { return EngineFixture::crcOf(data); };
    std::string flip(n, '\0');
    flip[0] = 1;
    uint32_t target = crcOf(flip); // what the chosen bits must cancel
    std::vector<uint32_t> columns(32);
    for (int bit = 0; bit < 32; ++bit) {
        std::string e(n, '\0');
        e[n - 4 + bit / 8] = static_cast<char>(1 << (bit % 8));
        columns[bit] = crcOf(e);
    }
    // Gaussian elimination: rows are the 32 checksum bits, each with its 32
    // coefficients and the right-hand side bit.
    std::vector<uint64_t> rows(32);
    for (int r = 0; r < 32; ++r) {
        uint64_t row = 0;
        for (int c = 0; c < 32; ++c)
            row |= static_cast<uint64_t>((columns[c] >> r) & 1) << c;
        row |= static_cast<uint64_t>((target >> r) & 1) << 32;
        rows[r] = row;
    }
    for (int c = 0, r = 0; c < 32; ++c) {
        int pivot = -1;
        for (int i = r; i < 32; ++i)
            if ((rows[i] >> c) & 1)
                pivot = i;
        EXPECT_GE(pivot, 0);
        if (pivot < 0)
            return original;
        std::swap(rows[r], rows[pivot]);
        for (int i = 0; i < 32; ++i)
            if (i != r && ((rows[i] >> c) & 1))
                rows[i] ^= rows[r];
        ++r;
    }
    std::string forged = original;
    forged[0] ^= 1;
    for (int bit = 0; bit < 32; ++bit)
        if ((rows[bit] >> 32) & 1)
            forged[n - 4 + bit / 8] ^= static_cast<char>(1 << (bit % 8));
    return forged;
}

} // namespace

class SignedListRunTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        nginx = std::make_unique<NginxServer>(server.path());
        installClientScript();
    }

    static std::string signedLine(const std::string& path, const std::string& name,
                                  const std::string& content, const std::string& extra = "")
    {
        return fileLine(path, name, content,
                        "SHA256=" + Sha256::hex(Sha256::of(content)) + (extra.empty() ? "" : " " + extra));
    }
    // The list published as list.txt: lines signed by key as the list signedAs.
    void publishSigned(const SigningKey& key, uint64_t sequence, const std::vector<std::string>& lines,
                       double daysAhead = 30, const std::string& signedAs = "list.txt")
    {
        std::string body = "# signed test list\n" + headLine(sequence, daysAhead);
        for (const auto& line : lines)
            body += line;
        publish("list.txt", key.sign(signedAs, body));
    }
    void configureKeys(const std::string& keys)
    {
        configure(nginx->server(), "", {{"PATCHLIST_KEYS", keys}});
    }

    std::string state() const
    {
        return testsupport::exists(work / TrustState::fileName)
                   ? testsupport::readFile(work / TrustState::fileName)
                   : "";
    }

    // Runs the client engine and checks what every refusal leaves: one
    // message holding words, a report, nothing installed or started, the
    // state file as it was.
    void expectRefusal(const std::string& words, const std::vector<std::string>& filesBefore)
    {
        Patcher::releaseEngineForTesting();
        const std::string stateBefore = state();
        const size_t reportsBefore = reports().size();
        std::remove((work / "started.txt").c_str());
        auto engine = client();
        engine->run();
        ASSERT_EQ(messages().size(), 1u) << words;
        EXPECT_EQ(messages()[0].rfind("Patch failed: ", 0), 0u) << messages()[0];
        EXPECT_NE(messages()[0].find(words), std::string::npos) << messages()[0];
        EXPECT_EQ(engine->outcome(), RunOutcome::failed);
        EXPECT_EQ(reports().size(), reportsBefore + 1);
        EXPECT_EQ(startedWith(std::chrono::milliseconds(100)), "");
        EXPECT_EQ(state(), stateBefore);
        std::vector<std::string> left;
        for (const auto& name : leftFiles())
            if (name != "tmpfile" && name != TrustState::fileName && name != InstalledFiles::fileName)
                left.push_back(name);
        EXPECT_EQ(left, filesBefore);
    }
    void acceptRun()
    {
        Patcher::releaseEngineForTesting();
        std::remove((work / "started.txt").c_str());
        auto engine = client();
        engine->run();
        EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages()[0]);
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    }

    std::unique_ptr<NginxServer> nginx;
    SigningKey vendor, stranger;
    const std::string content = testsupport::randomBytes(3000, 21);
};

TEST_F(SignedListRunTest, SignedListUpdatesAndRecordsItsSequence)
{
    publish("data\\a.bin", content);
    publishSigned(vendor, 7, {signedLine("data", "a.bin", content)});
    configureKeys(vendor.text());
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
    EXPECT_NE(state().find("7 list.txt\n"), std::string::npos) << state();
}

TEST_F(SignedListRunTest, ListsThatAreRefused)
{
    publish("data\\a.bin", content);
    configureKeys(vendor.text());
    const std::string line = signedLine("data", "a.bin", content);
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::string words;
    };
    const Case cases[] = {
        {"unsigned", [&] { publishList({line}); }, "the patch list list.txt is not signed"},
        {"another key", [&] { publishSigned(stranger, 9, {line}); },
         "signed with a key this installation does not trust (" + stranger.id() + ")"},
        {"one changed byte",
         [&] {
             publishSigned(vendor, 9, {line});
             std::string text = testsupport::readFile(server / "patch/list.txt");
             text[text.find("Path=") + 6] = 'X'; // the folder the file goes to
             publish("list.txt", text);
         },
         "does not match its signature"},
        {"data after the signature",
         [&] {
             publishSigned(vendor, 9, {line});
             publish("list.txt",
                     testsupport::readFile(server / "patch/list.txt") + fileLine(".", "evil.exe", "MZ"));
         },
         "holds data after its signature"},
        {"expired", [&] { publishSigned(vendor, 9, {line}, -0.5); },
         "the patch list has expired; the server may be out of date"},
        {"mix-and-match: the patcher list as the client list",
         [&] { publishSigned(vendor, 9, {line}, 30, "patcher.txt"); }, "does not match its signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        expectRefusal(c.words, {});
        boxes.reset();
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    }
}

TEST_F(SignedListRunTest, OlderListIsRefusedOnceANewerWasAccepted)
{
    publish("data\\a.bin", content);
    configureKeys(vendor.text());
    publishSigned(vendor, 5, {signedLine("data", "a.bin", content)});
    acceptRun();
    // The same list again is accepted (fetched again, nothing to do).
    acceptRun();
    const std::string newer = content + "v6";
    publish("data\\a.bin", newer);
    publishSigned(vendor, 6, {signedLine("data", "a.bin", newer)});
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), newer);
    // A replay of release 5, files and list, as a mirror kept them.
    publish("data\\a.bin", content);
    publishSigned(vendor, 5, {signedLine("data", "a.bin", content)});
    expectRefusal("an older patch list than the one already installed (list.txt 5, installed 6)",
                  {"data/a.bin"});
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), newer);
}

TEST_F(SignedListRunTest, DamagedStateRefusesEvenANewerList)
{
    publish("data\\a.bin", content);
    configureKeys(vendor.text());
    publishSigned(vendor, 5, {signedLine("data", "a.bin", content)});
    acceptRun();
    const std::string recorded = state();
    const std::string newer = content + "v6";
    publish("data\\a.bin", newer);
    publishSigned(vendor, 6, {signedLine("data", "a.bin", newer)});
    // What a power cut can leave of a record whose content never reached the
    // disk. Taken as no record, it would let any older list in again.
    const std::string damaged[] = {"", std::string(512, '\0'), recorded.substr(0, recorded.find('\n') + 1),
                                   recorded.substr(0, recorded.size() - 3)};
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.size());
        testsupport::writeFile(work / TrustState::fileName, text);
        expectRefusal("the record of accepted patch lists, patchlist.state, cannot be read", {"data/a.bin"});
        EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
        boxes.reset();
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    }
}

TEST_F(SignedListRunTest, FileWithTheListedCrcAndSizeButOtherContentIsRefused)
{
    const std::string forged = sameCrc(content);
    ASSERT_NE(forged, content);
    ASSERT_EQ(crcOf(forged), crcOf(content));
    ASSERT_EQ(forged.size(), content.size());
    publish("data\\a.bin", forged);
    publishSigned(vendor, 3, {signedLine("data", "a.bin", content)});
    configureKeys(vendor.text());
    const std::string stateBefore = state();
    Patcher::releaseEngineForTesting();
    auto engine = client();
    engine->run();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0],
              "Patch failed: the file data\\a.bin from the server is not the one the signed patch "
              "list describes; it was not installed." +
                  std::string(ListVerifier::advice));
    EXPECT_EQ(engine->outcome(), RunOutcome::failed);
    EXPECT_FALSE(testsupport::exists(work / "data/a.bin"));
    EXPECT_FALSE(testsupport::exists(work / "tmpfile"));
    EXPECT_EQ(startedWith(std::chrono::milliseconds(100)), "");
    EXPECT_EQ(reports().size(), 1u);
    // Without keys the same forgery passes the checksum, as it always did.
    Patcher::releaseEngineForTesting();
    config = PatchConfig(); // load adds to what is there
    configure(nginx->server());
    boxes.reset();
    boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), forged);
}

TEST_F(SignedListRunTest, CompressedCopyIsCheckedInflatedAndNeverInflatedPastSize)
{
    configureKeys(vendor.text());
    // A good copy: checked on what it inflates to.
    publish("data\\a.bin.gz", testsupport::gzipped(content));
    publishSigned(
        vendor, 1,
        {signedLine("data", "a.bin", content,
                    "CompressedSize=" + std::to_string(testsupport::gzipped(content).size()) + " CompressedSuffix=.gz")});
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);

    // A small copy of 64 MB of zeros listed for a 3000-byte file: refused
    // after at most Size bytes, with nothing of it left on the disk.
    const std::string bomb = testsupport::gzipped(std::string(64u << 20, '\0'));
    ASSERT_LT(bomb.size(), 1u << 20);
    publish("data\\b.bin.gz", bomb);
    publishSigned(vendor, 2,
                  {signedLine("data", "a.bin", content),
                   signedLine("data", "b.bin", content,
                              "CompressedSize=" + std::to_string(bomb.size()) + " CompressedSuffix=.gz")});
    Patcher::releaseEngineForTesting();
    std::remove((work / "started.txt").c_str());
    auto start = std::chrono::steady_clock::now();
    auto engine = client();
    engine->run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    EXPECT_FALSE(testsupport::exists(work / "data/b.bin"));
    for (const auto& name : leftFiles())
        EXPECT_TRUE(name == "data/a.bin" || name == TrustState::fileName || name == InstalledFiles::fileName)
            << name;
    EXPECT_EQ(startedWith(std::chrono::milliseconds(100)), "");
}

TEST_F(SignedListRunTest, WithoutKeysASignedListIsTakenAsAnyList)
{
    publish("data\\a.bin", content);
    publishSigned(stranger, 4, {signedLine("data", "a.bin", content)}, -3); // even expired
    configure(nginx->server());
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
    EXPECT_EQ(state(), ""); // nothing is recorded
}

// What a release tells the installation to remove: only a file an earlier
// signed list of this name installed, that the new list does not name, that
// lies inside the installation and is a plain file of its own there. The
// list below is as a hostile signer could write it: besides the file that
// left it names the player's own file, one outside the installation, a link,
// a file of the patcher's list and the file it installs itself.
TEST_F(SignedListRunTest, RemovalIsConfinedToWhatAnEarlierSignedListInstalled)
{
    namespace fs = std::filesystem;
    testsupport::TempDir outside;
    testsupport::writeFile(outside / "x.dat", "outside");
    testsupport::writeFile(outside / "target.dat", "what the link leads to");
    const std::string outsideName = fs::path(outside.path()).filename().string();
    const std::string oldFile = "old", kept = "kept", linked = "linked";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"old.dat", oldFile},
                                     {"keep.dat", kept},
                                     {"linked.dat", linked}})
        publish("data\\" + name, text);
    configureKeys(vendor.text());
    publishSigned(vendor, 5, {signedLine("data", "old.dat", oldFile), signedLine("data", "keep.dat", kept),
                              signedLine("data", "linked.dat", linked)});
    acceptRun();
    ASSERT_EQ(testsupport::readFile(work / "data/old.dat"), oldFile);

    // The player's own file; the installed file replaced by a link; a file
    // the patcher's list installed, recorded under that list's name.
    testsupport::writeFile(work / "data/mine.dat", "the player's");
    fs::remove(work / "data/linked.dat");
    fs::create_symlink(outside / "target.dat", work / "data/linked.dat");
    testsupport::writeFile(work / "other.dat", "the patcher's");
    const std::string recorded = testsupport::readFile(work / InstalledFiles::fileName);
    testsupport::writeFile(work / InstalledFiles::fileName,
                           recorded + "list patcher.txt\n.\\other.dat\nend patcher.txt\n");

    auto removeLine = [](const std::string& path, const std::string& name) {
        return "<Remove Name=\"" + name + "\" Path=\"" + path + "\" Left=6>\n";
    };
    publishSigned(vendor, 6,
                  {signedLine("data", "keep.dat", kept), removeLine("data", "old.dat"),
                   removeLine("data", "mine.dat"), removeLine("..\\" + outsideName, "x.dat"),
                   removeLine("data", "linked.dat"), removeLine(".", "other.dat"), removeLine("data", "keep.dat"),
                   removeLine("DATA", "KEEP.DAT")});
    acceptRun();
    EXPECT_FALSE(testsupport::exists(work / "data/old.dat"));
    EXPECT_EQ(testsupport::readFile(work / "data/mine.dat"), "the player's");
    EXPECT_EQ(testsupport::readFile(outside / "x.dat"), "outside");
    EXPECT_TRUE(fs::is_symlink(work / "data/linked.dat"));
    EXPECT_EQ(testsupport::readFile(outside / "target.dat"), "what the link leads to");
    EXPECT_EQ(testsupport::readFile(work / "other.dat"), "the patcher's");
    EXPECT_EQ(testsupport::readFile(work / "data/keep.dat"), kept);
    std::vector<std::string> removing;
    for (const std::string& call : listener.log())
        if (call.rfind("status Removing ", 0) == 0)
            removing.push_back(call);
    EXPECT_EQ(removing, std::vector<std::string>{"status Removing data\\old.dat..."});
    // The record is now the new list's files; the patcher list's stays.
    EXPECT_EQ(testsupport::readFile(work / InstalledFiles::fileName),
              "# the files each signed patch list installed here\nlist list.txt\ndata\\keep.dat\nend "
              "list.txt\nlist patcher.txt\n.\\other.dat\nend patcher.txt\n");

    // The file renamed in case only: on Windows the same file, which stays.
    publish("Data\\Keep.dat", kept);
    publishSigned(vendor, 7, {signedLine("Data", "Keep.dat", kept), removeLine("data", "keep.dat")});
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/keep.dat"), kept);

}

// A run that fails removes nothing, and its list's files are not recorded:
// the next run, once the release is whole, removes.
TEST_F(SignedListRunTest, RemovalWaitsForARunThatInstalledEverything)
{
    publish("data\\old.dat", "old");
    configureKeys(vendor.text());
    publishSigned(vendor, 5, {signedLine("data", "old.dat", "old")});
    acceptRun();
    const std::string recorded = testsupport::readFile(work / InstalledFiles::fileName);
    const std::string removal = "<Remove Name=old.dat Path=data Left=6>\n";
    // The new file is not on the server yet.
    publishSigned(vendor, 6, {signedLine("data", "new.dat", "new"), removal});
    Patcher::releaseEngineForTesting();
    client()->run();
    EXPECT_EQ(testsupport::readFile(work / "data/old.dat"), "old");
    EXPECT_EQ(testsupport::readFile(work / InstalledFiles::fileName), recorded);
    publish("data\\new.dat", "new");
    boxes.reset();
    boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    acceptRun();
    EXPECT_FALSE(testsupport::exists(work / "data/old.dat"));
    EXPECT_EQ(testsupport::readFile(work / "data/new.dat"), "new");
}

// Without keys a list's "Remove" entries are passed over, as clients that do
// not know them pass them over, and nothing is recorded.
TEST_F(SignedListRunTest, WithoutKeysRemoveEntriesAreIgnored)
{
    publish("data\\old.dat", "old");
    configure(nginx->server());
    publishList({fileLine("data", "old.dat", "old")});
    acceptRun();
    publishSigned(vendor, 6, {"<Remove Name=old.dat Path=data Left=6>\n"});
    acceptRun();
    publishList({"<Remove Name=old.dat Path=data Left=6>\n"});
    acceptRun();
    EXPECT_EQ(testsupport::readFile(work / "data/old.dat"), "old");
    EXPECT_FALSE(testsupport::exists(work / InstalledFiles::fileName));
}

TEST_F(SignedListRunTest, DamagedRecordOfInstalledFilesIsRefused)
{
    publish("data\\a.bin", content);
    configureKeys(vendor.text());
    publishSigned(vendor, 5, {signedLine("data", "a.bin", content)});
    acceptRun();
    const std::string recorded = testsupport::readFile(work / InstalledFiles::fileName);
    ASSERT_NE(recorded.find("data\\a.bin\n"), std::string::npos) << recorded;
    publishSigned(vendor, 6, {"<Remove Name=a.bin Path=data Left=6>\n"});
    // What a power cut can leave: taken as no record, any file could go.
    const std::string damaged[] = {"", std::string(512, '\0'), recorded.substr(0, recorded.size() - 1),
                                   recorded.substr(0, recorded.find("end "))};
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.size());
        testsupport::writeFile(work / InstalledFiles::fileName, text);
        expectRefusal("the record of files installed by signed patch lists, patchlist.files, cannot be read",
                      {"data/a.bin"});
        EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
        boxes.reset();
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    }
}

// A vendor rolls a key out through the patcher list, which carries the
// configuration: first both keys, then lists signed with the new key only,
// then the old key retired from the configuration.
TEST_F(SignedListRunTest, KeyRotatedInThroughThePatcherListAndTheOldOneRetired)
{
    SigningKey next;
    auto cfg = [&](const std::string& keys) {
        return "HTTP_SERVER=" + nginx->server() +
               "\nHTTP_DIR=/patch\nLATEST_PATCHER=list.txt\nPATCHER_EXE=client.sh\nPATCHLIST_KEYS=" + keys +
               "\n";
    };
    auto quilletRun = [&]() {
        Patcher::releaseEngineForTesting();
        std::remove((work / "started.txt").c_str());
        config = PatchConfig();
        EXPECT_TRUE(config.load(work / "patch.cfg"));
        auto engine = quillet();
        engine->run();
        return engine->outcome();
    };
    testsupport::writeFile(work / "patch.cfg", cfg(vendor.text()));

    // 1. Signed with the old key, the list brings a configuration naming both.
    publish(".\\patch.cfg", cfg(vendor.text() + " " + next.text()));
    publishSigned(vendor, 10, {signedLine(".", "patch.cfg", cfg(vendor.text() + " " + next.text()))});
    EXPECT_EQ(quilletRun(), RunOutcome::succeeded);
    EXPECT_EQ(testsupport::readFile(work / "patch.cfg"), cfg(vendor.text() + " " + next.text()));

    // 2. Lists are now signed with the new key; a later one retires the old key.
    publish(".\\patch.cfg", cfg(next.text()));
    publishSigned(next, 11, {signedLine(".", "patch.cfg", cfg(next.text()))});
    EXPECT_EQ(quilletRun(), RunOutcome::succeeded);
    EXPECT_EQ(testsupport::readFile(work / "patch.cfg"), cfg(next.text()));
    EXPECT_TRUE(messages().empty());

    // 3. A list signed with the retired key is refused from now on.
    publishSigned(vendor, 12, {signedLine(".", "patch.cfg", cfg(next.text()))});
    EXPECT_EQ(quilletRun(), RunOutcome::failed);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("signed with a key this installation does not trust (" + vendor.id() + ")"),
              std::string::npos)
        << messages()[0];
    EXPECT_NE(state().find("11 list.txt\n"), std::string::npos) << state();
}
