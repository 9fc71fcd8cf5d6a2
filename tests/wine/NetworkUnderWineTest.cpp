// The Windows programs under wine on a network that is not loopback-perfect:
// several files fetched side by side (PARALLEL_DOWNLOADS), a transfer the
// server drops half-way tried again for the rest, the list after a 503 and a
// file whose server stalls before its first byte tried again, and a run
// killed half-way resumed by the next start with a guarded Range request,
// which nginx's log shows.
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <thread>

using e2e::ReleaseFile;
using Route = testsupport::ScriptedHttpServer::Route;
using testsupport::exists;
using testsupport::readFile;

namespace {

int64_t sizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

class NetworkUnderWine : public WindowsInstallation {
protected:
    // The partial file a download of the remote name keeps in the installation.
    std::string partialOf(const std::string& remoteName) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "tmpfile-%08x", e2e::listChecksum(remoteName));
        return install / name;
    }
};

// Each file's answer waits until a second request is being answered: only a
// client that asks side by side gets them without waiting out the bound,
// and the server counts how many it answered at once.
TEST_F(NetworkUnderWine, ParallelDownloadsFetchEveryFileOverSeveralConnections)
{
    std::vector<ReleaseFile> release;
    for (int i = 0; i < 12; ++i)
        release.push_back({"data", testsupport::numbered("f", i) + ".bin",
                           testsupport::randomBytes(static_cast<size_t>(20000 + i * 1000), static_cast<unsigned>(50 + i)),
                           false, 0});
    testsupport::TempDir scratch;
    testsupport::ScriptedHttpServer scripted;
    Route list;
    list.body = e2e::publish(scratch.path(), "patch", "client.lst", release);
    scripted.route("/patch/client.lst", list);
    std::set<std::string> targets;
    for (const ReleaseFile& file : release) {
        Route held;
        held.body = file.content;
        held.overlapSeconds = 5; // below the client's time-out of 10 s
        const std::string target = requestTarget(file.localPath());
        scripted.route(target, held);
        targets.insert(target);
    }
    scripted.start();
    auto entries = config(scripted.server());
    entries["PARALLEL_DOWNLOADS"] = "4";
    writeInstallation(entries);

    const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch");
    ASSERT_TRUE(patch.ended);
    EXPECT_EQ(patch.status, 0) << patch.err;
    expectRelease(release);
    EXPECT_TRUE(clientStarted(30));
    std::multiset<std::string> asked;
    for (const std::string& request : scripted.requests())
        if (request != "/patch/client.lst")
            asked.insert(request);
    EXPECT_EQ(asked, std::multiset<std::string>(targets.begin(), targets.end())) << "each file asked for once";
    EXPECT_GE(scripted.mostInFlight(), 2u) << "the files were asked for one after the other";
    for (const char* left : {"tmpfile-", ".~quillet"})
        for (const std::string& name : testsupport::listTree(install.path()))
            EXPECT_EQ(name.find(left), std::string::npos) << name;
}

TEST_F(NetworkUnderWine, ATransferDroppedHalfWayIsTriedAgainForTheRest)
{
    const std::string big = testsupport::randomBytes(512 * 1024, 41);
    testsupport::TempDir scratch;
    testsupport::ScriptedHttpServer scripted;
    Route list;
    list.body = e2e::publish(scratch.path(), "patch", "client.lst", {{"data", "big.bin", big, false, 0}});
    scripted.route("/patch/client.lst", list);
    Route file;
    file.body = big;
    file.extraHeaders = "ETag: \"v1\"\r\n";
    file.ranges = true;
    Route dropping = file;
    dropping.dropAfter = static_cast<long>(big.size() / 2);
    dropping.then = {file};
    scripted.route(requestTarget("data\\big.bin"), dropping);
    scripted.start();
    auto entries = config(scripted.server());
    entries["PARALLEL_DOWNLOADS"] = "1";
    writeInstallation(entries);

    const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch");
    ASSERT_TRUE(patch.ended);
    EXPECT_EQ(patch.status, 0) << patch.err;
    EXPECT_EQ(readFile(install / "data/big.bin"), big);
    EXPECT_NE(patch.out.find("Status: Retrying... (attempt 2 of 4)\n"), std::string::npos) << patch.out;
    const std::string target = requestTarget("data\\big.bin");
    EXPECT_EQ(scripted.requests(), (std::vector<std::string>{"/patch/client.lst", target,
                                                             target + " bytes=" + std::to_string(big.size() / 2) + "-"}));
    EXPECT_TRUE(clientStarted(30));
}

// The list and a file each fail once in a way that may pass: the list's first
// answer is a 503, or the file's server says nothing before the first byte
// of its body. Each is asked for again, and the run ends as if nothing had
// failed.
TEST_F(NetworkUnderWine, TheListAfterA503AndAFileStalledBeforeItsFirstByteAreTriedAgain)
{
    const std::string content = testsupport::randomBytes(30000, 43);
    testsupport::TempDir scratch;
    const std::string listText =
        e2e::publish(scratch.path(), "patch", "client.lst", {{"data", "a.bin", content, false, 0}});
    const std::string fileTarget = requestTarget("data\\a.bin");
    const struct {
        const char* label;
        bool list;
        Route failing;
    } cases[] = {
        {"list busy", true, [] {
             Route r;
             r.status = 503;
             r.reason = "Service Unavailable";
             return r;
         }()},
        {"file stalled before its answer", false, [&] {
             Route r;
             r.body = content;
             r.stallSeconds = 60;
             return r;
         }()},
        {"file stalled after its head", false, [&] {
             Route r;
             r.body = content;
             r.bodyStallAfter = 0;
             r.stallSeconds = 60;
             return r;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        emptyInstallation();
        testsupport::ScriptedHttpServer scripted;
        Route list;
        list.body = listText;
        Route file;
        file.body = content;
        Route failing = c.failing;
        failing.then = {c.list ? list : file};
        scripted.route("/patch/client.lst", c.list ? failing : list);
        scripted.route(fileTarget, c.list ? file : failing);
        scripted.start();
        auto entries = config(scripted.server());
        entries["PARALLEL_DOWNLOADS"] = "1";
        entries["NETWORK_TIMEOUT"] = "3";
        writeInstallation(entries);

        const wine::Outcome patch = run("Patch.exe", startedByQuillet(), "patch");
        ASSERT_TRUE(patch.ended);
        EXPECT_EQ(patch.status, 0) << patch.err;
        EXPECT_TRUE(exists(install / "data/a.bin") && readFile(install / "data/a.bin") == content)
            << patch.out << patch.err;
        EXPECT_NE(patch.out.find("Status: Retrying... (attempt 2 of 4)\n"), std::string::npos) << patch.out;
        const std::vector<std::string> requests = scripted.requests();
        EXPECT_EQ(std::count(requests.begin(), requests.end(), c.list ? "/patch/client.lst" : fileTarget), 2)
            << testing::PrintToString(requests);
        EXPECT_TRUE(clientStarted(30));
    }
}

// The first run gets half of the file from a server that then falls silent
// and is killed; the next start asks nginx for the rest, guarded by the
// validator the part came with, which is the one nginx gives the same file.
TEST_F(NetworkUnderWine, ARunKilledHalfWayIsResumedByTheNextStartForTheRestOnly)
{
    const std::string big = testsupport::randomBytes(4 * 1024 * 1024, 61);
    const std::vector<ReleaseFile> release = {{"data", "big.bin", big, false, 0}};
    const std::string list = e2e::publish(server.path(), "patch", "client.lst", release);
    const std::string served = server / "patch/data\\big.bin";
    struct stat status {};
    ASSERT_EQ(::stat(served.c_str(), &status), 0);
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(status.st_mtime),
                  static_cast<unsigned long long>(status.st_size));

    testsupport::ScriptedHttpServer stalling;
    Route listRoute;
    listRoute.body = list;
    stalling.route("/patch/client.lst", listRoute);
    Route half;
    half.body = big;
    half.extraHeaders = std::string("ETag: ") + etag + "\r\n";
    half.bodyStallAfter = static_cast<double>(big.size() / 2);
    half.stallSeconds = 120;
    stalling.route(requestTarget("data\\big.bin"), half);
    stalling.start();
    auto entries = config(stalling.server());
    entries["NETWORK_TIMEOUT"] = "60";
    writeInstallation(entries);
    const std::string partial = partialOf("data\\big.bin");
    {
        auto first = start("Patch.exe", startedByQuillet(), "first");
        ASSERT_TRUE(e2e::waitUntil([&] { return sizeOf(partial) >= static_cast<int64_t>(big.size() * 2 / 5); }, 60))
            << readFile(install / "first.err");
        // What is still in the program's buffers reaches the file, or is lost with the kill.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first->killGroup();
        ASSERT_TRUE(first->waitFor(10));
    }
    const int64_t kept = sizeOf(partial);
    ASSERT_GT(kept, 0);
    ASSERT_TRUE(exists(partial + ".resume"));

    testsupport::NginxServer nginx(server.path());
    entries["HTTP_SERVER"] = nginx.server();
    testsupport::writeFile(install / "patch.cfg", e2e::configText(entries));
    const wine::Outcome again = run("Patch.exe", startedByQuillet(), "again");
    ASSERT_TRUE(again.ended);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(readFile(install / "data/big.bin") == big);
    const std::vector<std::string> log = nginx.rangeLogOf(2);
    ASSERT_EQ(log.size(), 2u);
    // nginx writes a quote in a header as \x22.
    std::string guard = etag;
    guard.replace(guard.rfind('"'), 1, "\\x22");
    guard.replace(0, 1, "\\x22");
    EXPECT_NE(log[1].find("\"GET " + requestTarget("data\\big.bin") + " HTTP/1.1\" \"bytes=" + std::to_string(kept) + "-\" \"" +
                          guard + "\" 206 " + std::to_string(static_cast<int64_t>(big.size()) - kept)),
              std::string::npos)
        << log[1];
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(partial + ".resume"));
    EXPECT_TRUE(clientStarted(30));
}

} // namespace
