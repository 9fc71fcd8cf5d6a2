// The engine over HTTPS: a run against a server whose certificate the
// configured CA_FILE vouches for, and a refused certificate that ends the run
// with its own message and report, installing and starting nothing, and the
// plain FTP fallback, taken only for a signed list.
#include <gtest/gtest.h>

#include <filesystem>

#include "patchcore/Sha256.h"
#include "patchcore/TrustState.h"
#include "tests/integration/EngineFixture.h"
#include "tests/support/SigningKeys.h"

using testsupport::FtpServer;
using testsupport::NginxServer;
using testsupport::TestCertificates;

// Runs the whole engine against an nginx server that presents a chosen test certificate. SetUp
// publishes one file and its list, then each test starts a server with serve, writes the
// configuration, and only then creates and runs the client. Results are read from the work
// directory, the messages, the reports, the started program and the server's log. The certificates
// are made once and shared by all tests of the class.
class HttpsRunTest : public EngineFixture {
protected:
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates;
        certificates = nullptr;
    }
    void SetUp() override
    {
        // Must come first: publishing relies on what the base fixture sets up.
        EngineFixture::SetUp();
        publish("data\\a.bin", content);
        publishList({fileLine("data", "a.bin", content)});
        installClientScript();
    }
    // Offers the same published tree each time; only the certificate differs, so a different
    // outcome is due to the certificate alone.
    std::unique_ptr<NginxServer> serve(const std::string& name)
    {
        return std::make_unique<NginxServer>(
            server.path(), NginxServer::Tls{certificates->certificate(name), certificates->key(name)});
    }

    static TestCertificates* certificates;
    const std::string content = testsupport::randomBytes(5000, 9);
};

TestCertificates* HttpsRunTest::certificates = nullptr;

TEST_F(HttpsRunTest, UpdatesOverTlsWithTheVendorsAuthority)
{
    auto nginx = serve("good");
    configure("https://" + nginx->server(), "", {{"CA_FILE", certificates->authority()}});
    auto engine = client();
    engine->run();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
    EXPECT_EQ(startedWith(), "1:Patch.exe\n");
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
    EXPECT_EQ(nginx->accessLogOf(2).size(), 2u); // the list and the file
}

TEST_F(HttpsRunTest, RefusedCertificateEndsTheRunWithItsOwnMessage)
{
    for (const char* name : {"expired", "wronghost", "selfsigned"}) {
        SCOPED_TRACE(name);
        // Several engines are created within this one test, so the one from the round before is
        // released before the next is configured.
        Patcher::releaseEngineForTesting();
        auto nginx = serve(name);
        configure("https://" + nginx->server(), "", {{"CA_FILE", certificates->authority()}});
        // Reports of earlier rounds remain, so the check below is for one more and not for a fixed
        // number.
        size_t reportsBefore = reports().size();
        auto engine = client();
        engine->run();
        ASSERT_EQ(messages().size(), 1u);
        const std::string text = messages().back();
        // rfind from position 0 checks that the text begins this way. The number stops after "120"
        // because the last digits differ between the kinds of refusal.
        EXPECT_EQ(text.rfind("Patch failed: the patch server could not prove who it is (error 120", 0), 0u)
            << text;
        EXPECT_NE(text.find("Someone may be intercepting the connection"), std::string::npos) << text;
        EXPECT_EQ(reports().size(), reportsBefore + 1);
        EXPECT_EQ(engine->outcome(), RunOutcome::networkError);
        EXPECT_FALSE(testsupport::exists(work / "data/a.bin"));
        // Nothing should start, so this waits only briefly for it.
        EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
        EXPECT_TRUE(nginx->accessLog().empty());
        boxes.reset(); // the old recorder must be gone before the next one is in place
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    }
}

// The plain FTP fallback of an HTTPS server: never after a refused
// certificate, and after a server that cannot be reached only when the list is
// signed, since then the list is checked whatever carried it.
TEST_F(HttpsRunTest, PlainFtpFallbackOnlyForSignedListsAndNeverAfterARefusedCertificate)
{
    const testsupport::SigningKey key;
    const std::string body = "# signed test list\n" + testsupport::headLine(1) +
                             fileLine("data", "a.bin", content, "SHA256=" + Sha256::hex(Sha256::of(content)));
    publish("list.txt", key.sign("list.txt", body));
    struct Case {
        const char* name;
        bool certificateRefused; // else the HTTPS server cannot be reached at all
        bool signedList;
        bool served;
        const char* firstLine;
    };
    const Case cases[] = {
        {"refused certificate, unsigned", true, false, false, "Patch failed: the patch server could not prove who it is"},
        {"refused certificate, signed", true, true, false, "Patch failed: the patch server could not prove who it is"},
        {"unreachable, unsigned", false, false, false, "Could not connect to patch server, please try again later ..."},
        {"unreachable, signed", false, true, true, nullptr},
    };
    FtpServer ftp(server.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patcher::releaseEngineForTesting();
        std::filesystem::remove(work / "data/a.bin");
        std::filesystem::remove(work / "started.txt");
        std::filesystem::remove(work / TrustState::fileName);
        std::unique_ptr<NginxServer> nginx;
        std::string https = "https://127.0.0.1:" + std::to_string(testsupport::unusedPort());
        if (c.certificateRefused) {
            nginx = serve("expired");
            https = "https://" + nginx->server();
        }
        config = PatchConfig(); // no key of the case before
        std::map<std::string, std::string> extra = {{"CA_FILE", certificates->authority()}};
        if (c.signedList)
            extra["PATCHLIST_KEYS"] = key.text();
        configure(https, ftp.server(), extra);
        auto engine = client();
        engine->run();
        if (c.served) {
            EXPECT_TRUE(messages().empty());
            EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
            EXPECT_EQ(startedWith(), "1:Patch.exe\n");
            EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        } else {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages().back().rfind(c.firstLine, 0), 0u) << messages().back();
            if (!c.certificateRefused) {
                EXPECT_EQ(messageDetails().back(),
                          "Tried " + https +
                              " (HTTP): could not connect (refused or unreachable). The secure server could not be "
                              "reached, and the FTP server " + ftp.server() +
                              " was not used in its place because it is not secure.");
            }
            EXPECT_FALSE(testsupport::exists(work / "data/a.bin"));
            EXPECT_EQ(startedWith(std::chrono::milliseconds(200)), "");
        }
        boxes.reset(); // the old recorder must be gone before the next one is in place
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    }
}
