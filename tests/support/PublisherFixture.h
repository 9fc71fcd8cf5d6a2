// The fixture of a test of the built publisher: a work folder that holds the
// release and the server folder, a folder for the output of its runs, and
// mkpatchlist run to its end on them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"

namespace testsupport {

class PublisherFixture : public ::testing::Test {
protected:
    // The publisher of this build.
    static inline const std::string tool = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";

    std::string release() const { return work / "release"; }
    std::string server() const { return work / "server"; }

    // mkpatchlist with the arguments; killed (and the run failed) after runLimit.
    toolrunner::Result mkpatchlist(std::vector<std::string> args)
    {
        args.insert(args.begin(), tool);
        return toolrunner::run(args, logs.path(), {}, {}, runLimit);
    }
    // Publishes release() as client.lst into server(), or into target, the options first.
    toolrunner::Result publish(std::vector<std::string> options = {}, const std::string& target = {})
    {
        options.insert(options.end(), {release(), target.empty() ? server() : target, "client.lst"});
        return mkpatchlist(options);
    }
    // --verify of client.lst in server(), or in target.
    toolrunner::Result verify(const std::string& target = {})
    {
        return mkpatchlist({"--verify", target.empty() ? server() : target, "client.lst"});
    }

    std::chrono::seconds runLimit{120};
    TempDir work;
    TempDir logs;
};

} // namespace testsupport
