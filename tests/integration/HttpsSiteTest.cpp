// HttpSite over TLS against nginx with certificates made by the test: a good
// certificate fetches the file; a wrong host name, an expired and a
// self-signed certificate, or one from an authority that CA_FILE does not
// name, each fail with their own certificate error, before any request.
#include "patchcore/HttpSite.h"

#include "tests/support/InternetChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const ConnectionMode& direct = ConnectionMode::directConnection;

class HttpsSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates;
        certificates = nullptr;
    }
    HttpsSiteTest() { writeFile(root / "patch/list.txt", "<Head>\n"); }

    std::unique_ptr<NginxServer> serve(const std::string& name)
    {
        return std::make_unique<NginxServer>(
            root.path(), NginxServer::Tls{certificates->certificate(name), certificates->key(name)});
    }
    // The error code of fetching list.txt, 0 when it arrived.
    int fetchError(const NginxServer& nginx, const std::string& caFile, std::string* text = nullptr)
    {
        try {
            HttpSite site("https://" + nginx.server(), direct, 10, nullptr, caFile);
            site.setDirectory("patch");
            if (!site.fetchFile("list.txt", local / "tmpfile"))
                return -1;
            EXPECT_EQ(readFile(local / "tmpfile"), "<Head>\n");
            return 0;
        } catch (const platform::CInternetException& e) {
            if (text)
                *text = e.getErrorMessage();
            return e.errorCode();
        }
    }

    static TestCertificates* certificates;
    TempDir root, local;
    MessageBoxRecorder boxes;
};

TestCertificates* HttpsSiteTest::certificates = nullptr;

} // namespace

TEST_F(HttpsSiteTest, GoodCertificateFromTheNamedAuthorityFetches)
{
    auto nginx = serve("good");
    EXPECT_EQ(fetchError(*nginx, certificates->authority()), 0);
    EXPECT_EQ(nginx->accessLogOf(1).size(), 1u);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(HttpsSiteTest, RefusedCertificatesHaveTheirOwnErrors)
{
    namespace e = platform::internetError;
    struct Case {
        const char* certificate;
        bool trustTestAuthority; // else the system's authorities
        int expected;
        const char* words;
    };
    const Case cases[] = {
        {"wronghost", true, e::certificateNameInvalid, "127.0.0.1"},
        {"expired", true, e::certificateDateInvalid, "expired"},
        {"selfsigned", true, e::certificateAuthorityInvalid, "self-signed"},
        {"selfsigned", false, e::certificateAuthorityInvalid, "self-signed"},
        {"good", false, e::certificateAuthorityInvalid,
         "local issuer"}, // the system does not know the test authority
    };
    for (const Case& c : cases) {
        auto nginx = serve(c.certificate);
        std::string text;
        EXPECT_EQ(fetchError(*nginx, c.trustTestAuthority ? certificates->authority() : "", &text),
                  c.expected)
            << c.certificate << " " << text;
        EXPECT_NE(text.find("The server's certificate was refused"), std::string::npos) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << c.certificate << ": " << text;
        EXPECT_TRUE(platform::internetError::isCertificateError(c.expected));
        // Refused at the handshake: no request reached the server.
        EXPECT_TRUE(nginx->accessLog().empty()) << c.certificate;
    }
}

TEST_F(HttpsSiteTest, CaFileReplacesTheSystemAuthorities)
{
    // A file naming only an authority that did not issue the server's
    // certificate: the server is refused, whatever the system trusts.
    auto nginx = serve("good");
    writeFile(local / "other-ca.pem", readFile(certificates->certificate("selfsigned")));
    EXPECT_EQ(fetchError(*nginx, local / "other-ca.pem"),
              platform::internetError::certificateAuthorityInvalid);
    std::string text;
    EXPECT_EQ(fetchError(*nginx, local / "missing.pem", &text),
              platform::internetError::certificateAuthorityInvalid)
        << text;
}

TEST_F(HttpsSiteTest, PlainHttpServerIsNoTlsServer)
{
    // A TLS client meeting a plain server fails on the secure channel; it is
    // never answered in plain text.
    NginxServer plain(root.path());
    std::string text;
    EXPECT_EQ(fetchError(plain, certificates->authority(), &text),
              platform::internetError::secureChannelError)
        << text;
    EXPECT_TRUE(plain.accessLog().empty() || plain.accessLog()[0].find("GET") == std::string::npos);
}
