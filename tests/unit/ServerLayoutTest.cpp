// The publisher's server layout in both of its name sets: the nested files
// with their flat backslash names beside them (where a file name can hold
// "\"), and the nested files alone (Windows, where "\" separates folders):
// what a release staged and taken live leaves in the folder, taken again over
// an earlier one, and what a failed link says.
#include "tools/ServerLayout.h"

#include "platform/File.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using testsupport::listTree;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using Names = ServerLayout::Names;

namespace {

ReleaseFile releaseFile(std::vector<std::string> directories, std::string name, size_t number)
{
    ReleaseFile file;
    file.directories = std::move(directories);
    file.name = std::move(name);
    file.number = number;
    return file;
}

struct LayoutCase {
    const char* label;
    Names names;
    std::vector<std::string> staged; // what the staging folder holds before the release goes live
    std::vector<std::string> live;   // what the server folder then holds
};

class ServerLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    // Stages the files with the given contents (a copy of the first), then takes them live.
    void publish(const std::string& mainContent, const std::string& clientContent)
    {
        ServerLayout staged(stage.path(), ServerLayout::Form::staging, GetParam().names);
        writeFile(staged.nested(files[0]), mainContent);
        writeFile(staged.nested(files[0], ".gz"), "copy of " + mainContent);
        writeFile(staged.nested(files[1]), clientContent);
        std::string error;
        ASSERT_TRUE(staged.linkFlatFresh(files[0], {}, error)) << error;
        ASSERT_TRUE(staged.linkFlatFresh(files[0], ".gz", error)) << error;
        ASSERT_TRUE(staged.linkFlatFresh(files[1], {}, error)) << error;
        stagedNames = listTree(stage.path());
        std::vector<std::string> problems;
        ASSERT_TRUE(live.canTake(files, ".gz", problems)) << problems.front();
        SwitchJournal journal(server.path(), stage.path());
        live.takeFrom(staged, files, ".gz", journal);
        ASSERT_TRUE(journal.carryOut(error)) << error;
    }

    TempDir server;
    TempDir stage;
    ServerLayout live{server.path(), ServerLayout::Form::server, GetParam().names};
    std::vector<ReleaseFile> files{releaseFile({"data", "levels"}, "level2.dat", 0), releaseFile({}, "client.sh", 1)};
    std::vector<std::string> stagedNames;
};

} // namespace

TEST(ServerLayoutNames, TheLocalFileSystemKeepsTheFlatNames)
{
    // "\" is an ordinary character in a name here; old clients and servers rely on the flat names.
    EXPECT_TRUE(platform::namesHoldBackslash());
    EXPECT_EQ(ServerLayout::localNames(), Names::nestedAndFlat);
    EXPECT_TRUE(ServerLayout("/srv").keepsFlatNames());
}

TEST_P(ServerLayoutTest, AReleaseTakesItsNamesAndAgainOverTheLastOne)
{
    files[0].compressedSize = 20;
    publish("level two", "client one");
    EXPECT_EQ(stagedNames, GetParam().staged);
    EXPECT_EQ(listTree(server.path()), GetParam().live);
    EXPECT_EQ(readFile(live.flat(files[0])), "level two");
    EXPECT_EQ(readFile(live.flat(files[0], ".gz")), "copy of level two");

    // Again over the live names, the folders already there.
    publish("level two, changed", "client two");
    EXPECT_EQ(listTree(server.path()), GetParam().live);
    EXPECT_EQ(readFile(server / "data/levels/level2.dat"), "level two, changed");
    EXPECT_EQ(readFile(live.flat(files[0])), "level two, changed");
    EXPECT_EQ(readFile(live.flat(files[1])), "client two");
    EXPECT_EQ(listTree(stage.path()), std::vector<std::string>{});
}

// Once, though the one name is both the nested and the flat one where flat names are not kept.
TEST_P(ServerLayoutTest, AFolderWhereAFileGoesIsFoundBeforeAnythingMoves)
{
    writeFile(server / "client.sh/inside", "");
    std::vector<std::string> problems;
    EXPECT_FALSE(live.canTake(files, ".gz", problems));
    ASSERT_EQ(problems.size(), 1u) << problems.back();
    EXPECT_NE(problems[0].find("/client.sh in place: a folder has that name"), std::string::npos) << problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServerLayoutTest,
    ::testing::Values(
        LayoutCase{"nestedAndFlat", Names::nestedAndFlat,
                   {".\\client.sh", ".n0-", ".n0-.gz", ".n1-", "data\\levels\\level2.dat", "data\\levels\\level2.dat.gz"},
                   {".\\client.sh", "client.sh", "data/levels/level2.dat", "data/levels/level2.dat.gz",
                    "data\\levels\\level2.dat", "data\\levels\\level2.dat.gz"}},
        LayoutCase{"nestedOnly", Names::nestedOnly,
                   {".n0-", ".n0-.gz", ".n1-"},
                   {"client.sh", "data/levels/level2.dat", "data/levels/level2.dat.gz"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.label); });

TEST(ServerLayoutLinks, AFailedLinkNamesItsCause)
{
    TempDir stage;
    ServerLayout staged(stage.path(), ServerLayout::Form::staging, Names::nestedAndFlat);
    ReleaseFile file = releaseFile({"data"}, "main.dat", 3);
    std::string error;
    // The nested file was never made: the cause is the missing file, not the file system.
    EXPECT_FALSE(staged.linkFlatFresh(file, {}, error));
    EXPECT_NE(error.find("cannot link " + stage.path() + "/data\\main.dat to " + stage.path() + "/.n3-: "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(std::make_error_code(std::errc::no_such_file_or_directory).message()), std::string::npos)
        << error;
    EXPECT_EQ(error.find("hard links"), std::string::npos) << error;

    // Where no flat name is kept there is nothing to link.
    ServerLayout nestedOnly(stage.path(), ServerLayout::Form::staging, Names::nestedOnly);
    EXPECT_TRUE(nestedOnly.linkFlatFresh(file, {}, error));
    EXPECT_EQ(listTree(stage.path()), std::vector<std::string>{});
}
