// The Windows programs under wine with what protects a user from a forged
// release: patch lists signed by the publisher (PATCHLIST_KEYS), a list
// refused when unsigned, changed or older than the one installed
// ("patchlist.state"), and HTTPS, where WinINet checks certificates against
// the system's store only: a run over TLS once the vendor's authority is in
// that store, refusals otherwise.
#include "patchcore/TrustedKeys.h"
#include "tests/support/ToolRunner.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::readFile;

namespace {

class TrustUnderWine : public WindowsInstallation {
protected:
    void SetUp() override
    {
        WindowsInstallation::SetUp();
        if (IsSkipped())
            return;
        // A key as a vendor makes it; its line for the configuration is the
        // last thing the publisher prints.
        const toolrunner::Result made =
            toolrunner::run({e2e::binary("mkpatchlist"), "--new-key", keys / "vendor.key"}, keys.path());
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string prefix = "PATCHLIST_KEYS=";
        const size_t at = made.out.rfind(prefix);
        ASSERT_NE(at, std::string::npos) << made.out;
        keyLine = made.out.substr(at + prefix.size(), made.out.find('\n', at) - at - prefix.size());
    }

    // Publishes release into folder as the list listName ("client.lst"),
    // signed with the key file keyFile ("vendor.key") at sequence (unsigned
    // when sequence is 0); answers the list's text.
    std::string publish(const std::vector<ReleaseFile>& release, uint64_t sequence, const std::string& folder,
                        const std::string& listName = "client.lst", const std::string& keyFile = "vendor.key")
    {
        testsupport::TempDir releaseDir;
        for (const ReleaseFile& file : release)
            testsupport::writeFile(file.diskPath(releaseDir.path()), file.content);
        std::vector<std::string> argv{e2e::binary("mkpatchlist")};
        if (sequence > 0)
            argv.insert(argv.end(), {"--sign", keys / keyFile, "--sequence", std::to_string(sequence)});
        argv.insert(argv.end(), {releaseDir.path(), folder, listName});
        const toolrunner::Result published = toolrunner::run(argv, keys.path());
        EXPECT_EQ(published.status, 0) << published.err;
        return readFile(folder + "/" + listName);
    }

    // A new key in keys/file: its configuration line and its id.
    std::string makeKey(const std::string& file, std::string& id)
    {
        const toolrunner::Result made =
            toolrunner::run({e2e::binary("mkpatchlist"), "--new-key", keys / file}, keys.path());
        EXPECT_EQ(made.status, 0) << made.err;
        const std::string prefix = "PATCHLIST_KEYS=";
        const size_t at = made.out.rfind(prefix);
        EXPECT_NE(at, std::string::npos) << made.out;
        const std::string text =
            made.out.substr(at + prefix.size(), made.out.find('\n', at) - at - prefix.size());
        Ed25519::PublicKey key{};
        EXPECT_TRUE(TrustedKeys::parseKey(text, key)) << text;
        id = TrustedKeys::keyId(key);
        return text;
    }

    std::map<std::string, std::string> signedConfig(const std::string& http) const
    {
        auto entries = config(http);
        entries["PATCHLIST_KEYS"] = keyLine;
        return entries;
    }

    testsupport::TempDir keys;
    std::string keyLine;
};

TEST_F(TrustUnderWine, ASignedListIsAcceptedAndAForgedOrOlderOneRefused)
{
    const std::vector<ReleaseFile> release = {{"data", "main.dat", testsupport::randomBytes(40000, 31), false, 0}};
    publish(release, 5, server / "patch");
    testsupport::NginxServer nginx(server.path());
    writeInstallation(signedConfig(nginx.server()));

    const wine::Outcome accepted = run("Patch.exe", startedByQuillet(), "accepted");
    ASSERT_TRUE(accepted.ended);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    expectRelease(release);
    EXPECT_TRUE(clientStarted(30));
    const std::string state = readFile(install / "patchlist.state");
    EXPECT_NE(state.find("\n5 client.lst\n"), std::string::npos) << state;

    // Each list below, served in turn, would install another main.dat; none may.
    const std::vector<ReleaseFile> next = {{"data", "main.dat", testsupport::randomBytes(40000, 32), false, 0}};
    const std::string advice = ". Please try again later; if this keeps happening, contact the vendor.\n";
    testsupport::TempDir lists;
    // One byte changed: the sequence a forger would raise past any installed.
    std::string changed = publish(next, 6, lists / "changed");
    const size_t at = changed.find("Sequence=6");
    ASSERT_NE(at, std::string::npos) << changed;
    changed[at + 9] = '9';
    const struct {
        const char* label;
        std::string list;
        std::string reason;
    } refusals[] = {
        {"unsigned", publish(next, 0, lists / "unsigned"), "the patch list client.lst is not signed"},
        {"changed", changed,
         "the patch list client.lst does not match its signature: it was changed, or it is another list"},
        // An older release's list, signed as it was, served again.
        {"older", publish(next, 4, lists / "older"),
         "an older patch list than the one already installed (client.lst 4, installed 5)"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.label);
        std::remove((install / "started.txt").c_str());
        testsupport::writeFile(server / "patch/client.lst", c.list);
        const wine::Outcome refused = run("Patch.exe", startedByQuillet(), "refused");
        ASSERT_TRUE(refused.ended);
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_NE(refused.err.find("Patch failed: " + c.reason + advice), std::string::npos) << refused.err;
        expectRelease(release);
        EXPECT_FALSE(clientStarted(0.2));
        EXPECT_EQ(readFile(install / "patchlist.state"), state);
    }
}

// A staged rollout to 10%: Patch.exe in an installation whose bucket is in the
// share follows the rollout's list in its folder, checks it under its own name
// and records it; one outside stays on the previous release.
TEST_F(TrustUnderWine, AStagedRolloutReachesTheBucketsInItsShareOnly)
{
    const std::vector<ReleaseFile> first = {{"data", "main.dat", testsupport::randomBytes(40000, 41), false, 0}};
    const std::vector<ReleaseFile> second = {{"data", "main.dat", testsupport::randomBytes(40000, 42), false, 0}};
    publish(first, 1, server / "patch");
    testsupport::TempDir releaseDir;
    for (const ReleaseFile& file : second)
        testsupport::writeFile(file.diskPath(releaseDir.path()), file.content);
    const toolrunner::Result rolled =
        toolrunner::run({e2e::binary("mkpatchlist"), "--sign", keys / "vendor.key", "--rollout", "10",
                         releaseDir.path(), server / "patch", "client.lst"},
                        keys.path());
    ASSERT_EQ(rolled.status, 0) << rolled.err;
    testsupport::NginxServer nginx(server.path());
    const std::string heading = "# this installation's place in staged rollouts, 0 to 9999\n";
    for (const auto& [bucket, release] : {std::pair{"999", &second}, std::pair{"1000", &first}}) {
        SCOPED_TRACE(bucket);
        emptyInstallation();
        writeInstallation(signedConfig(nginx.server()));
        testsupport::writeFile(install / "patchlist.bucket", heading + bucket + "\n");
        const wine::Outcome outcome = run("Patch.exe", startedByQuillet(), std::string("bucket") + bucket);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        expectRelease(*release);
        const std::string state = readFile(install / "patchlist.state");
        EXPECT_EQ(state.find("client.lst.rollout") != std::string::npos, release == &second) << state;
    }
}

// The vendor's key leaks and signs a client list far ahead, which Patch.exe
// takes; the vendor makes a new key and publishes the patcher's release,
// signed with the leaked key, with a patch.cfg naming the new key alone.
// Quillet.exe installs it and the Patch.exe it starts takes the vendor's
// client list under the new key at its ordinary sequence: the record made
// under the retired key no longer binds, the new key's does.
TEST_F(TrustUnderWine, RetiringALeakedKeyUndoesTheFastForwardItSigned)
{
    testsupport::NginxServer nginx(server.path());
    const std::vector<ReleaseFile> first = {
        {"data", "main.dat", testsupport::randomBytes(40000, 41), false, 0}};
    publish(first, 1, server / "patch");
    writeInstallation(signedConfig(nginx.server()));
    ASSERT_EQ(run("Patch.exe", startedByQuillet(), "first").status, 0);
    expectRelease(first);
    // The client runs on after Patch.exe: each run's start is waited for
    // before the next run's is looked for.
    ASSERT_TRUE(clientStarted(30));
    std::remove((install / "started.txt").c_str());

    // The leaked key at the highest sequence the publisher writes.
    const std::vector<ReleaseFile> forged = {{"data", "main.dat", "someone else's main data", false, 0}};
    testsupport::TempDir elsewhere;
    const std::string forgedList = publish(forged, 9999999999999999999ull, elsewhere.path());
    const std::string vendorList = readFile(server / "patch/client.lst");
    testsupport::writeFile(server / "patch/client.lst", forgedList);
    testsupport::writeFile(server / "patch/data\\main.dat", forged[0].content);
    const wine::Outcome taken = run("Patch.exe", startedByQuillet(), "forged");
    EXPECT_EQ(taken.status, 0) << taken.err;
    expectRelease(forged);
    ASSERT_TRUE(clientStarted(30));
    std::remove((install / "started.txt").c_str());
    testsupport::writeFile(server / "patch/client.lst", vendorList); // the publisher reads its sequence
    std::string oldId;
    {
        Ed25519::PublicKey key{};
        ASSERT_TRUE(TrustedKeys::parseKey(keyLine, key));
        oldId = TrustedKeys::keyId(key);
    }
    EXPECT_NE(readFile(install / "patchlist.state")
                  .find("\n9999999999999999999 client.lst\n#key " + oldId + " client.lst\n"),
              std::string::npos)
        << readFile(install / "patchlist.state");

    // The rotation, through the patcher's list signed with the old key.
    std::string newId;
    auto rotated = signedConfig(nginx.server());
    rotated["PATCHLIST_KEYS"] = makeKey("next.key", newId);
    publish({{".", "Patch.exe", patchExe, false, 0}, {".", "patch.cfg", e2e::configText(rotated), false, 0}},
            1, server / "patch", "patcher.lst");
    const std::vector<ReleaseFile> second = {
        {"data", "main.dat", testsupport::randomBytes(40000, 42), false, 0}};
    const std::string secondList = publish(second, 2, server / "patch", "client.lst", "next.key");
    const wine::Outcome chain = run("Quillet.exe", {}, "rotated");
    ASSERT_TRUE(chain.ended);
    EXPECT_EQ(chain.status, 0) << chain.out << chain.err << readFile(install / "rotated.err");
    ASSERT_TRUE(clientStarted(30));
    std::remove((install / "started.txt").c_str());
    EXPECT_EQ(readFile(install / "patch.cfg"), e2e::configText(rotated));
    expectRelease(second);
    EXPECT_NE(readFile(install / "patchlist.state").find("\n2 client.lst\n#key " + newId + " client.lst\n"),
              std::string::npos)
        << readFile(install / "patchlist.state");

    // From now on the new key's record binds.
    const std::vector<ReleaseFile> third = {
        {"data", "main.dat", testsupport::randomBytes(40000, 43), false, 0}};
    publish(third, 3, server / "patch", "client.lst", "next.key");
    ASSERT_EQ(run("Patch.exe", startedByQuillet(), "third").status, 0);
    expectRelease(third);
    ASSERT_TRUE(clientStarted(30));
    std::remove((install / "started.txt").c_str());
    const std::string state = readFile(install / "patchlist.state");
    testsupport::writeFile(server / "patch/client.lst", secondList);
    const wine::Outcome replay = run("Patch.exe", startedByQuillet(), "replay");
    EXPECT_EQ(replay.status, 1) << replay.err;
    EXPECT_NE(
        replay.err.find("Patch failed: an older patch list than the one already installed (client.lst 2, "
                        "installed 3)"),
        std::string::npos)
        << replay.err;
    expectRelease(third);
    EXPECT_FALSE(clientStarted(0.2));
    EXPECT_EQ(readFile(install / "patchlist.state"), state);
}

class HttpsUnderWine : public WindowsInstallation {
protected:
    static void SetUpTestSuite() { certificates = new testsupport::TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates;
        certificates = nullptr;
    }

    // Puts the test authority into the current user's "Root" store of the
    // wine prefix, as an administrator installs a vendor's authority on
    // Windows: the registry value wine's store keeps it in, a "Blob" of the
    // certificate's properties (here only the encoded certificate, property
    // 32) under the certificate's SHA-1 thumbprint. The prefix is this test
    // run's own; nothing of the machine's store is touched.
    void trustTheAuthority()
    {
        const std::string der = keys / "ca.der";
        const toolrunner::Result converted = toolrunner::run(
            {"/usr/bin/openssl", "x509", "-in", certificates->authority(), "-outform", "DER", "-out", der}, keys.path());
        ASSERT_EQ(converted.status, 0) << converted.err;
        const toolrunner::Result thumbprint = toolrunner::run(
            {"/usr/bin/openssl", "x509", "-in", certificates->authority(), "-noout", "-fingerprint", "-sha1"},
            keys.path());
        ASSERT_EQ(thumbprint.status, 0) << thumbprint.err;
        std::string name;
        for (char c : thumbprint.out.substr(thumbprint.out.find('=') + 1))
            if (std::isxdigit(static_cast<unsigned char>(c)))
                name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string certificate = readFile(der);
        std::string blob;
        for (uint32_t word : {32u, 1u, static_cast<uint32_t>(certificate.size())})
            for (int i = 0; i < 4; ++i)
                blob += static_cast<char>((word >> (8 * i)) & 0xff);
        blob += certificate;
        std::string hex;
        for (unsigned char c : blob) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", c);
            hex += pair;
        }
        // wine's own start of its reg tool now and then fails ("ShellExecuteEx
        // failed: Internal error") before reg runs at all: a few tries, bounded.
        trustedKey = "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + name;
        wine::Outcome added;
        for (int attempt = 0; attempt < 3; ++attempt) {
            added = wine::run("reg.exe", {"add", trustedKey, "/v", "Blob", "/t", "REG_BINARY", "/d", hex, "/f"},
                              keys.path(), 60);
            if (added.ended && added.status == 0)
                break;
        }
        ASSERT_TRUE(added.ended);
        ASSERT_EQ(added.status, 0) << added.out << added.err;
    }

    // Each run makes an authority of its own under the same name: one left in
    // the store from an earlier run can be taken for this run's, whose
    // server's certificate it then refuses (12045).
    void TearDown() override
    {
        if (!trustedKey.empty())
            wine::run("reg.exe", {"delete", trustedKey, "/f"}, keys.path(), 60);
    }

    static testsupport::TestCertificates* certificates;
    testsupport::TempDir keys;
    std::string trustedKey;
};

testsupport::TestCertificates* HttpsUnderWine::certificates = nullptr;

// WinINet has no way to take a file of authorities: the Windows build refuses
// CA_FILE with a message that says where the authority goes instead, and a
// server whose certificate no authority in the system's store vouches for is
// refused, never read over plain HTTP. Both end the run before a request.
TEST_F(HttpsUnderWine, ACertificateTheSystemDoesNotTrustEndsTheRun)
{
    const std::vector<ReleaseFile> release = {{"data", "main.dat", "served over TLS", false, 0}};
    e2e::publish(server.path(), "patch", "client.lst", release);
    const struct {
        const char* label;
        const char* certificate;
        bool caFile;
        std::string says;
    } cases[] = {
        {"a CA file", "good", true,
         "Patch failed: the patch server could not prove who it is (error 12045: The Windows build checks "
         "certificates against the system's trusted authorities only; install the authority of " +
             certificates->authority() +
             " in the Windows certificate store and leave the CA file out of the configuration). Someone may be "
             "intercepting the connection: please try again later or on another network, and contact the vendor "
             "if this keeps happening.\n"},
        {"a self-signed certificate", "selfsigned", false,
         "Patch failed: the patch server could not prove who it is (error 120"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::NginxServer nginx(server.path(), {certificates->certificate(c.certificate),
                                                       certificates->key(c.certificate)});
        auto entries = config("https://" + nginx.server());
        if (c.caFile)
            entries["CA_FILE"] = certificates->authority();
        writeInstallation(entries);
        const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch");
        ASSERT_TRUE(patch.ended);
        EXPECT_EQ(patch.status, 1) << patch.err;
        EXPECT_NE(patch.err.find(c.says), std::string::npos) << patch.err;
        EXPECT_FALSE(exists(install / "data/main.dat"));
        EXPECT_FALSE(clientStarted(0.2));
        EXPECT_EQ(nginx.accessLog(), std::vector<std::string>{});
    }
}

// With the vendor's authority in the system's store the run goes over TLS.
// wine's name check takes the certificate's DNS name only (127.0.0.1 as an
// address in it gives 12038), so the server is named localhost here.
TEST_F(HttpsUnderWine, AServerTheSystemStoreVouchesForServesTheRun)
{
    const std::vector<ReleaseFile> release = {{"data", "main.dat", testsupport::randomBytes(20000, 33), false, 0}};
    e2e::publish(server.path(), "patch", "client.lst", release);
    testsupport::NginxServer nginx(server.path(), {certificates->certificate("good"), certificates->key("good")});
    trustTheAuthority();
    writeInstallation(config("https://localhost:" + std::to_string(nginx.port())));

    const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch");
    ASSERT_TRUE(patch.ended);
    EXPECT_EQ(patch.status, 0) << patch.err;
    expectRelease(release);
    EXPECT_TRUE(clientStarted(30));
    EXPECT_EQ(nginx.accessLogOf(2).size(), 2u); // the list and the file
}

} // namespace

// A file that leaves a signed release: Patch.exe removes it once the release
// is in place; the player's own file beside it stays.
TEST_F(TrustUnderWine, AFileThatLeavesASignedReleaseIsRemoved)
{
    testsupport::NginxServer nginx(server.path());
    const ReleaseFile old{"data", "old.dat", "old\n", false, 0};
    const std::vector<ReleaseFile> first = {{"data", "main.dat", testsupport::randomBytes(20000, 51), false, 0},
                                            old};
    publish(first, 1, server / "patch");
    writeInstallation(signedConfig(nginx.server()));
    const wine::Outcome installed = run("Patch.exe", startedByQuillet(), "first");
    ASSERT_TRUE(installed.ended);
    ASSERT_EQ(installed.status, 0) << installed.err;
    expectRelease(first);
    testsupport::writeFile(install / "data/mine.dat", "the player's\n");

    const std::vector<ReleaseFile> second = {{"data", "main.dat", testsupport::randomBytes(20000, 52), false, 0}};
    publish(second, 2, server / "patch");
    const wine::Outcome removed = run("Patch.exe", startedByQuillet(), "second");
    ASSERT_TRUE(removed.ended);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE((removed.out + removed.err).find("Removing data\\old.dat..."), std::string::npos)
        << removed.out << removed.err;
    expectRelease(second);
    EXPECT_FALSE(exists(old.diskPath(install.path())));
    EXPECT_EQ(readFile(install / "data/mine.dat"), "the player's\n");
}
