// The engine over HTTPS: a run against a server whose certificate the
// configured CA_FILE vouches for, and a refused certificate that ends the run
// with its own message and report, installing and starting nothing, unless
// the configured FTP fallback serves the files.
#include <gtest/gtest.h>

#include "tests/integration/EngineFixture.h"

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

TEST_F(HttpsRunTest, ConfiguredFtpFallbackStillServes)
{
    auto nginx = serve("expired");
    FtpServer ftp(server.path());
    // The second argument names the FTP server; the tests above leave it empty and so have no
    // fallback.
    configure("https://" + nginx->server(), ftp.server(), {{"CA_FILE", certificates->authority()}});
    auto engine = client();
    engine->run();
    // The refused certificate must not be reported once the fallback has delivered the files.
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(testsupport::readFile(work / "data/a.bin"), content);
    EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
}
