// The README's demo command, headless: it must show the client starting and
// leave neither its server nor its folder behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/ToolRunner.h"
#include "tests/support/TestSupport.h"

namespace {

// One blocking connect to loopback decides the answer: true means something still listens on the
// port. The descriptor is closed on both outcomes.
bool acceptsConnections(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(DemoTest, RunsTheWholeUpdateInTheConsoleAndCleansUp)
{
    testsupport::TempDir logs;
    // The sizes keep the run short: 8 MiB is 8192 KiB, the same number as the rate limit.
    auto result =
        toolrunner::run({"/bin/bash", std::string(QUILLET_SOURCE_DIR) + "/scripts/demo", "--no-setup",
                         "--no-build", "--build-dir", QUILLET_BINARY_DIR, "--big-mib", "8",
                         // Limited, as by default, but quick enough for the suite.
                         "--rate-kib", "8192"},
                        logs.path(), {}, {"QUILLET_CONSOLE=1", "DISPLAY=", "TMPDIR=" + logs.path()},
                        std::chrono::seconds(240));
    // Fatal, because the searches below mean nothing after a failed run.
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\nClient started with arguments: Patch.exe\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Quillet updated Patch, Patch updated the client"), std::string::npos)
        << result.out;

    // Both matches keep iterators into result.out, so that string must stay alive and unchanged
    // while they are read.
    std::smatch folder, port;
    // Must be fatal: without a match folder[1] is an empty string, no such path exists, and the
    // leftover check would pass without testing anything.
    ASSERT_TRUE(std::regex_search(result.out, folder, std::regex("sample release in (\\S+)")));
    EXPECT_FALSE(std::filesystem::exists(folder[1].str())) << "demo folder left behind";
    // Fatal as well, since std::stoi throws on the empty string that a failed search leaves.
    ASSERT_TRUE(std::regex_search(result.out, port, std::regex("http://127\\.0\\.0\\.1:(\\d+)/")));
    EXPECT_FALSE(acceptsConnections(std::stoi(port[1].str()))) << "nginx still running";
}

} // namespace
