// Patch.exe under wine with an HTTPS server and a plain FTP server as its
// fallback: a refused certificate ends the run and never leads to FTP, and an
// HTTPS server that cannot be reached is replaced by FTP only when the lists
// are signed (then the list is checked whatever carried it).
#include "tests/support/ToolRunner.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <cstdio>

using e2e::ReleaseFile;
using testsupport::exists;

namespace {

// The publisher, nginx and the FTP server all work on the one server folder, so a test changes
// only the address and the keys its client is given. The certificates are shared by the whole
// suite, while the signing key's folder is new for each test.
class HttpsFallbackUnderWine : public WindowsInstallation {
protected:
    // Runs once before the suite's first test, so the pointer must be static: no fixture object
    // exists yet.
    static void SetUpTestSuite() { certificates = new testsupport::TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates;
        certificates = nullptr;
    }

    // Publishes release as the client list, signed with a new vendor key;
    // answers the key's line for PATCHLIST_KEYS.
    std::string publishSigned(const std::vector<ReleaseFile>& release)
    {
        // The key must exist before the publish below can sign with it; this run's output also
        // carries the line the client needs, which is cut out at the end.
        const toolrunner::Result made =
            toolrunner::run({e2e::binary("mkpatchlist"), "--new-key", keys / "vendor.key"}, keys.path());
        EXPECT_EQ(made.status, 0) << made.err;
        testsupport::TempDir releaseDir;
        for (const ReleaseFile& file : release)
            testsupport::writeFile(file.diskPath(releaseDir.path()), file.content);
        const toolrunner::Result published =
            toolrunner::run({e2e::binary("mkpatchlist"), "--sign", keys / "vendor.key", releaseDir.path(),
                             server / "patch", "client.lst"},
                            keys.path());
        EXPECT_EQ(published.status, 0) << published.err;
        const std::string prefix = "PATCHLIST_KEYS=";
        const size_t at = made.out.rfind(prefix);
        EXPECT_NE(at, std::string::npos) << made.out;
        // The value runs from behind the prefix to the end of its line: with the prefix (15
        // characters) at 40 and the newline at 100, it starts at 55 and is 45 long.
        return made.out.substr(at + prefix.size(), made.out.find('\n', at) - at - prefix.size());
    }

    static testsupport::TestCertificates* certificates;
    testsupport::TempDir keys;
};

testsupport::TestCertificates* HttpsFallbackUnderWine::certificates = nullptr;

TEST_F(HttpsFallbackUnderWine, PlainFtpServesOnlyASignedListAndNeverAfterARefusedCertificate)
{
    const std::vector<ReleaseFile> release = {{"data", "main.dat", testsupport::randomBytes(20000, 41), false, 0}};
    const std::string keyLine = publishSigned(release);
    // FTP offers the same release in every case, so a fallback wrongly taken would install the
    // file and fail the checks below.
    testsupport::FtpServer ftp(server.path());
    testsupport::NginxServer nginx(server.path(),
                                   {certificates->certificate("selfsigned"), certificates->key("selfsigned")});
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(testsupport::unusedPort());
    const struct {
        const char* label;
        std::string http;
        // The published list is signed in every case; this only decides whether the client is
        // given the key to check it with.
        bool signedList;
        int status;
        std::string says;
    } cases[] = {
        {"refused certificate, signed", "https://" + nginx.server(), true, 1,
         "Patch failed: the patch server could not prove who it is (error 120"},
        {"unreachable, unsigned", unreachable, false, 1,
         "Could not connect to patch server, please try again later ...\nTried " + unreachable +
             " (HTTP): could not connect (refused or unreachable). The secure server could not be reached, and "
             "the FTP server " + ftp.server() + " was not used in its place because it is not secure.\n"},
        {"unreachable, signed", unreachable, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from nothing, or a file installed by an earlier one could be taken for
        // this one's.
        emptyInstallation();
        auto entries = config(c.http, ftp.server());
        if (c.signedList)
            entries["PATCHLIST_KEYS"] = keyLine;
        writeInstallation(entries);
        const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch");
        ASSERT_TRUE(patch.ended);
        EXPECT_EQ(patch.status, c.status) << patch.err;
        if (c.status == 0) {
            expectRelease(release);
            EXPECT_TRUE(clientStarted(30));
        } else {
            EXPECT_NE(patch.err.find(c.says), std::string::npos) << patch.err;
            EXPECT_FALSE(exists(install / "data/main.dat"));
            // An absence can only be watched for briefly, hence the short bound against 30 above.
            EXPECT_FALSE(clientStarted(0.2));
        }
    }
    // Still empty after all cases: the refused certificate ends the handshake before a request is
    // sent, and the other cases never address nginx.
    EXPECT_EQ(nginx.accessLog(), std::vector<std::string>{});
}

} // namespace
