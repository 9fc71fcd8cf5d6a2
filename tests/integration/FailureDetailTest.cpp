// The second line of the run's failure messages: the first line stays the
// fixed text, the second says what to fix (the servers tried and why each
// failed, the address asked for, the file and the cause).
#include <gtest/gtest.h>

#include "patchcore/src/transfer/FailureDetail.h"
#include "platform/File.h"
#include "platform/Internet.h"
#include "tests/integration/EngineFixture.h"

namespace {

using testsupport::NginxServer;

const std::string connectMessage = "Could not connect to patch server, please try again later ...";
const std::string downloadMessage = "Could not download all required updates, please try again later ...";

// Gives the tests that run an engine their own suite. The text tests need no directories or
// collector and use plain TEST, which GoogleTest doesn't allow in the same suite as TEST_F.
class FailureDetailTest : public EngineFixture {};

} // namespace

TEST(FailureDetailText, NamesEachServerOnceWithEachDistinctReason)
{
    namespace e = platform::internetError;
    FailureDetail detail;
    EXPECT_EQ(detail.connectFailures(), "");
    // Three connection modes, the same server each time.
    detail.attempt("HTTP", "patch.example.com:8080", platform::CInternetException(e::cannotConnect, "refused"));
    // The same server with the same reason adds nothing to the text. The different reason that
    // follows is joined to the first with "then".
    detail.attempt("HTTP", "patch.example.com:8080", platform::CInternetException(e::cannotConnect, "refused"));
    detail.attempt("HTTP", "patch.example.com:8080",
                   platform::CInternetException(e::nameNotResolved, "proxy not resolved"));
    detail.attempt("FTP", "ftp.example.com", platform::CInternetException(e::timeout, "timed out"));
    // With an empty server name the text says that none is set, whatever the error was, so the
    // second such attempt with another code adds nothing either.
    detail.attempt("FTP", "", platform::CInternetException(e::invalidUrl, "no host"));
    detail.attempt("FTP", "", platform::CInternetException(e::internalError, "anything"));
    // Servers appear in the order they were first tried. Known error codes get fixed wording, so
    // the exceptions' own texts, such as "refused", don't show.
    EXPECT_EQ(detail.connectFailures(),
              "Tried patch.example.com:8080 (HTTP): could not connect (refused or unreachable), then name not "
              "resolved; ftp.example.com (FTP): no answer in time; no FTP server set.");

    EXPECT_EQ(FailureDetail::reasonOf(platform::CInternetException(e::invalidServerResponse, "odd reply")),
              "odd reply (error 12152)")
        << "an unnamed cause keeps the client's own text and number";
    detail.clear();
    EXPECT_EQ(detail.connectFailures(), "");
}

// A file another program holds is named with what to do; no other failure
// gets advice. Here the lock's refusal stands for the file in use: a rename
// over a file that is open passes on this system (the Windows tests meet a
// real one).
TEST(FailureDetailText, AFileInUseIsNamedWithWhatToDo)
{
    using platform::CFileException;
    EXPECT_EQ(FailureDetail::adviceFor(
                  CFileException(std::make_error_code(std::errc::operation_would_block), "data\\client.exe")),
              "data\\client.exe is in use by another program, so the old file is kept. Close that program (for "
              "example the client, if it is still running) and start again.");
    // The file name is the same as above and only the error code differs, so the code decides
    // whether there is advice.
    EXPECT_EQ(FailureDetail::adviceFor(
                  CFileException(std::make_error_code(std::errc::permission_denied), "data\\client.exe")),
              "");
    EXPECT_EQ(FailureDetail::adviceFor(CFileException(platform::fileError::notOwnFile, "tmpfile")), "");
    EXPECT_EQ(FailureDetail::adviceFor(platform::CInternetException(platform::internetError::timeout, "late")),
              "");
}

TEST(FailureDetailText, AddressesAreWhatTheSitesAskFor)
{
    EXPECT_EQ(FailureDetail::addressOf("127.0.0.1:8080", "/patch", "patcher.lst", false),
              "http://127.0.0.1:8080/patch/patcher.lst");
    EXPECT_EQ(FailureDetail::addressOf("https://patch.example.com", "patch", "client.lst", false),
              "https://patch.example.com/patch/client.lst");
    EXPECT_EQ(FailureDetail::addressOf("ftp.example.com", "patch", "client.lst", true),
              "ftp://ftp.example.com/patch/client.lst");
    // An empty directory must not leave a double slash before the file name.
    EXPECT_EQ(FailureDetail::addressOf("h", "", "list", false), "http://h/list");
}

TEST_F(FailureDetailTest, ConnectFailureNamesEveryServerTriedAndWhy)
{
    // Nothing listens on these ports, so connections are refused at once and the test needs no
    // server.
    const std::string http = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
    const std::string ftp = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
    configure(http, ftp);
    auto engine = client();
    engine->run();
    EXPECT_EQ(messages(), std::vector<std::string>{connectMessage});
    // One message box covers both protocols. Each server is named once, however many attempts were
    // made on it.
    EXPECT_EQ(messageDetails(), std::vector<std::string>{"Tried " + http +
                                                         " (HTTP): could not connect (refused or unreachable); " +
                                                         ftp + " (FTP): could not connect (refused or unreachable)."});
}

TEST_F(FailureDetailTest, RefusedListGivesTheAddressAskedFor)
{
    NginxServer nginx(server.path()); // no list published
    configure(nginx.server());
    auto engine = quillet();
    engine->run();
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Could not open file list.txt: Not Found", "Could not get patch list"}));
    // Details run parallel to the messages. The address belongs to the first, and the empty string
    // shows that the second has no detail line.
    EXPECT_EQ(messageDetails(),
              (std::vector<std::string>{"Asked for http://" + nginx.server() + "/patch/list.txt", ""}));
}

TEST_F(FailureDetailTest, DownloadFailureNamesTheFileAndTheCause)
{
    // The list describes "listed.", 7 bytes, in each case. "listed!" has the same length and so
    // fails only on its checksum, "list" stops after 4 bytes, and "listed, and more" runs past 7.
    struct Case {
        const char* name;
        std::string served; // empty: not on the server
        std::string cause;
    } cases[] = {
        {"missing", "", "d\\a.txt: the server does not have it (it answered \"Not Found\")"},
        {"other content", "listed!", "d\\a.txt: its checksum differs from the list"},
        {"shorter", "list", "d\\a.txt: the transfer failed: The file d\\a.txt ended after 4 of 7 bytes"},
        {"longer", "listed, and more", "d\\a.txt: the server sent more than the 7 bytes the list gives"},
    };
    // One server is enough for all cases, since only the files below its root change between runs.
    NginxServer nginx(server.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() does this once per test, but each pass of the loop creates an engine of its own.
        Patcher::releaseEngineForTesting();
        // The old recorder goes first: its end uninstalls whatever is installed.
        boxes.reset();
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
        // Clears what the previous case served. The backslash is part of the file name here, so
        // this is a single file in "patch".
        std::remove((server / "patch/d\\a.txt").c_str());
        if (!c.served.empty())
            publish("d\\a.txt", c.served);
        publishList({fileLine("d", "a.txt", "listed.")});
        configure(nginx.server());
        auto engine = quillet();
        engine->run();
        // Must stop the test when no message came, because back() on an empty vector is undefined.
        ASSERT_FALSE(messages().empty());
        // Only the last message is compared, so earlier ones in the same run don't matter here.
        EXPECT_EQ(messages().back(), downloadMessage);
        EXPECT_EQ(messageDetails().back(), c.cause);
        EXPECT_EQ(engine->outcome(), RunOutcome::downloadFailed);
    }
}
