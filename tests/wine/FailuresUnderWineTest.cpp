// The Windows programs under wine when a run cannot go on: a second instance
// while one runs (the held lock), failures with their messages, exit statuses
// and error reports, and what a hostile or broken server cannot make them do
// (a body longer than listed, a list without end, a path outside the
// installation). In the console a message box is its text on the error output.
#include "tests/support/ReportCollector.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>

using Route = testsupport::ScriptedHttpServer::Route;
using testsupport::exists;
using testsupport::readFile;

namespace {

const std::string downloadMessage = "Could not download all required updates, please try again later ...\n";

class FailuresUnderWine : public WindowsInstallation {};

TEST_F(FailuresUnderWine, ASecondInstanceEndsWithTheHeldLockMessageWhileTheFirstRuns)
{
    // The first instance asks for its list and waits for the answer.
    testsupport::ScriptedHttpServer busy;
    Route stall;
    stall.stallSeconds = 60;
    busy.route("/patch/patcher.lst", stall);
    busy.route("/patch/client.lst", stall);
    busy.start();
    writeInstallation(config(busy.server()));

    const struct {
        const char* program;
        std::vector<std::string> arguments;
        const char* lock;
    } cases[] = {
        {"Patch.exe", startedByQuillet(), "patch.lck"},
        {"Quillet.exe", {}, "quillet.lck"},
    };
    size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // What an earlier run left in the lock file: the first instance empties it.
        testsupport::writeFile(install / c.lock, "left by an earlier run");
        auto first = start(c.program, c.arguments, "first");
        ASSERT_TRUE(busy.waitForRequests(++requests, 60)) << readFile(install / "first.err");
        EXPECT_EQ(readFile(install / c.lock), "");
        // Written from outside wine, which its sharing does not stop: the
        // second instance must leave the first one's file as it is.
        testsupport::writeFile(install / c.lock, "the first one's");

        const wine::Outcome second = run(c.program, c.arguments, "second", 60);
        ASSERT_TRUE(second.ended);
        EXPECT_EQ(second.status, 255) << second.err;
        EXPECT_NE(second.err.find(
                      "Error: There can only be one instance of the application running at once, exiting ...\n"),
                  std::string::npos)
            << second.err;
        // It ended before its window and before reading anything.
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(busy.requests().size(), requests);
        EXPECT_FALSE(first->waitFor(0.2)) << "the first instance must still be running";
        EXPECT_EQ(readFile(install / c.lock), "the first one's");
    }
}

// A failure the run meets after it has begun: the message (its fixed text
// first, then what failed), status 1, nothing installed or started, and the
// report, which Quillet sends (Patch has no report address).
TEST_F(FailuresUnderWine, AFailedRunTellsTheUserAndQuilletSendsTheReport)
{
    testsupport::ReportCollector collector;
    testsupport::ScriptedHttpServer scripted;
    const std::string content = testsupport::randomBytes(30000, 21);
    Route list;
    list.body = e2e::publish(server.path(), "patch", "patcher.lst", {{"data", "a.bin", content, false, 0}});
    scripted.route("/patch/patcher.lst", list);
    Route file;
    file.body = content;
    scripted.route(requestTarget("data\\a.bin"), file);
    scripted.start();
    auto entries = config(scripted.server());
    entries["BUGREPORT_URL"] = collector.address();
    entries["PATCHER_EXE"] = "missing patcher.exe";
    writeInstallation(entries);

    const wine::Outcome quillet = run("Quillet.exe", {}, "quillet");
    ASSERT_TRUE(quillet.ended);
    EXPECT_EQ(quillet.status, 1) << quillet.err;
    // The runtime's errno text, as _spawnl left it.
    EXPECT_NE(quillet.err.find("Could not start missing patcher.exe: No such file or directory\n"),
              std::string::npos)
        << quillet.err;
    ASSERT_TRUE(collector.waitForReports(1, 20));
    const std::vector<testsupport::SentReport> reports = collector.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].location, "patchcore\\src\\Patcher: _spawnl()");
    // The program, its build, then the Windows system it ran on (wine's, here).
    EXPECT_EQ(reports[0].description.rfind("Quillet;ZOQ_VERSION_1_1_2;Windows NT (", 0), 0u)
        << reports[0].description;
    EXPECT_NE(reports[0].description.find(";CPU (8664);"), std::string::npos) << reports[0].description;
    EXPECT_NE(reports[0].description.find(";Could not start missing patcher.exe: No such file or directory"),
              std::string::npos)
        << reports[0].description;
    // The list's file was installed all the same; only the start failed.
    EXPECT_EQ(readFile(install / "data/a.bin"), content);
    EXPECT_FALSE(exists(install / "started.txt"));
}

// What a hostile or broken server sends, and the bound that holds against it:
// each run ends with status 1 and its message, installs nothing, writes
// nothing outside the installation and leaves no temporary file.
TEST_F(FailuresUnderWine, WhatAHostileServerSendsIsRefusedAtItsBound)
{
    const std::string listed = testsupport::randomBytes(5000, 22);
    struct Case {
        const char* label;
        std::string path;    // the listed file's Path; empty: a list without end
        std::string served;  // what the server sends for the file
        std::string message; // the error output holds this
    } cases[] = {
        {"a body longer than listed", "data", listed + std::string(100000, 'x'),
         downloadMessage + "data\\a.bin: the server sent more than the 5000 bytes the list gives\n"},
        {"a list without end", "", "", "Could not get patch list\n"},
        {"a path outside the installation", "..\\outside", listed,
         downloadMessage + "..\\outside\\a.bin: its entry in the list cannot be fetched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir scratch;
        testsupport::ScriptedHttpServer scripted;
        Route list;
        if (c.path.empty()) {
            list.body = "# padding that never ends\n";
            list.endless = true;
        } else {
            list.body = e2e::publish(scratch.path(), "patch", "client.lst", {{c.path, "a.bin", listed, false, 0}});
            Route file;
            file.body = c.served;
            scripted.route(requestTarget(c.path + "\\a.bin"), file);
        }
        scripted.route("/patch/client.lst", list);
        scripted.start();
        emptyInstallation();
        writeInstallation(config(scripted.server()));

        const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch", 120);
        ASSERT_TRUE(patch.ended);
        EXPECT_EQ(patch.status, 1) << patch.err;
        EXPECT_NE(patch.err.find(c.message), std::string::npos) << patch.err;
        EXPECT_FALSE(clientStarted(0.2));
        EXPECT_FALSE(exists(install / "../outside"));
        // "tmpfile" may keep the list, as after any run that got it.
        std::vector<std::string> left = testsupport::listTree(install.path());
        left.erase(std::remove(left.begin(), left.end(), "tmpfile"), left.end());
        EXPECT_EQ(left, installedFiles({"patch.err", "patch.lck", "patch.out"}));
    }
}

} // namespace
