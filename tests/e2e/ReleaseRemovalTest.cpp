// A file that leaves a signed release leaves the installations too: mkpatchlist
// names it for removal, nginx serves the server folder, and Patch removes it
// once the release is in place, also for an installation that skipped the
// release in which the file left. The player's own files stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"

namespace fs = std::filesystem;
using testsupport::exists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class ReleaseRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made =
            toolrunner::run({e2e::binary("mkpatchlist"), "--new-key", work / "vendor.key"}, logs.path());
        ASSERT_EQ(made.status, 0) << made.err;
        const size_t at = made.out.rfind("PATCHLIST_KEYS=");
        ASSERT_NE(at, std::string::npos) << made.out;
        keys = made.out.substr(at + 15, made.out.find('\n', at) - at - 15);
        nginx = std::make_unique<testsupport::NginxServer>(work / "www");
    }

    // Publishes files as the release, signed.
    void publish(const std::map<std::string, std::string>& files)
    {
        fs::remove_all(work / "release");
        writeFile(work / "release/client.sh", "#!/bin/sh\n");
        ASSERT_EQ(::chmod((work / "release/client.sh").c_str(), 0755), 0);
        for (const auto& [name, content] : files)
            writeFile(work / "release/" + name, content);
        auto published = toolrunner::run({e2e::binary("mkpatchlist"), "--sign", work / "vendor.key",
                                          work / "release", work / "www/patch", "client.lst"},
                                         logs.path());
        ASSERT_EQ(published.status, 0) << published.err;
    }

    void configure(const std::string& install)
    {
        writeFile(install + "/patch.cfg",
                  "CLIENT_EXE=client.sh\nLATEST_CLIENT=client.lst\nHTTP_SERVER=" + nginx->server() +
                      "\nHTTP_DIR=patch\nFTP_SERVER=ftp.invalid\nNETWORK_TIMEOUT=10\n"
                      "PATCHLIST_KEYS=" +
                      keys + "\n");
    }

    toolrunner::Result patch(const std::string& install)
    {
        return toolrunner::run({e2e::binary("Patch"), "Quillet.exe", "-c", "patch.cfg"}, logs.path(), install,
                               toolrunner::consoleEnvironment());
    }

    TempDir work, logs;
    std::string keys;
    std::unique_ptr<testsupport::NginxServer> nginx;
};

} // namespace

TEST_F(ReleaseRemovalTest, FileThatLeftTheReleaseIsRemovedAndThePlayersStay)
{
    const std::string install = work / "install", skipped = work / "skipped";
    publish({{"data/main.dat", "main 1\n"}, {"data/old.dat", "old\n"}});
    configure(install);
    auto first = patch(install);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(readFile(install + "/data/old.dat"), "old\n");
    writeFile(install + "/data/mine.dat", "the player's\n");
    // An installation that stays on release 1 while release 2 is live.
    fs::copy(install, skipped, fs::copy_options::recursive);

    publish({{"data/main.dat", "main 2\n"}});
    auto second = patch(install);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Removing data\\old.dat..."), std::string::npos) << second.out;
    EXPECT_FALSE(exists(install + "/data/old.dat"));
    EXPECT_EQ(readFile(install + "/data/main.dat"), "main 2\n");
    EXPECT_EQ(readFile(install + "/data/mine.dat"), "the player's\n");

    // Release 3 still names the removal for the installation that skipped 2.
    publish({{"data/main.dat", "main 3\n"}});
    auto late = patch(skipped);
    ASSERT_EQ(late.status, 0) << late.out << late.err;
    EXPECT_FALSE(exists(skipped + "/data/old.dat"));
    EXPECT_EQ(readFile(skipped + "/data/main.dat"), "main 3\n");
    EXPECT_EQ(readFile(skipped + "/data/mine.dat"), "the player's\n");
}
