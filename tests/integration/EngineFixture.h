// A working directory, a report collector, captured message boxes and helpers
// to publish files and a patch list, for running the engine against real servers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "patchcore/ClientPatcher.h"
#include "patchcore/Crc32.h"
#include "patchcore/ErrorReport.h"
#include "patchcore/PatchConfig.h"
#include "patchcore/QuilletPatcher.h"
#include "tests/integration/RecordingListener.h"
#include "tests/support/ReportCollector.h"
#include "tests/support/TestSupport.h"

using testsupport::SentReport;

class EngineFixture : public ::testing::Test {
public:
    static uint32_t crcOf(const std::string& content)
    {
        Crc32 crc;
        uint32_t value = 0;
        crc.update(content.data(), static_cast<int32_t>(content.size()), value);
        return value;
    }

protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            unsetenv(name);
        Patcher::releaseEngineForTesting();
        collector = std::make_unique<testsupport::ReportCollector>();
        reportAddress = collector->address();
        cwd = std::make_unique<testsupport::ScopedCwd>(installDir());
        boxes = std::make_unique<testsupport::MessageBoxRecorder>();
    }

    void TearDown() override
    {
        boxes.reset();
        cwd.reset();
        reportAddress.clear();
    }

    // The installation the engine updates (its working directory).
    virtual std::string installDir() { return work.path(); }

    // Puts a file on the server under the engine's remote name (backslashes kept).
    void publish(const std::string& remoteName, const std::string& content)
    {
        testsupport::writeFile(server / ("patch/" + remoteName), content);
    }

    // A "File" element describing content; extra attributes are appended as written.
    static std::string fileLine(const std::string& path, const std::string& name, const std::string& content,
                                const std::string& extra = "")
    {
        return "<File Name=\"" + name + "\" Path=\"" + path + "\" Size=" + std::to_string(content.size()) +
               " CRC=" + std::to_string(crcOf(content)) + (extra.empty() ? "" : " " + extra) + ">\n";
    }

    void publishList(const std::vector<std::string>& lines)
    {
        std::string text = "# test list\n<Head>\n";
        for (const auto& line : lines)
            text += line;
        publish("list.txt", text);
    }

    // Writes and loads "patch.cfg" for both programs' keys.
    void configure(const std::string& httpServer, const std::string& ftpServer = "",
                   std::map<std::string, std::string> extra = {})
    {
        std::map<std::string, std::string> keys = {
            {"HTTP_SERVER", httpServer}, {"HTTP_DIR", "/patch"},        {"FTP_SERVER", ftpServer},
            {"FTP_DIR", "patch"},        {"LATEST_CLIENT", "list.txt"}, {"LATEST_PATCHER", "list.txt"},
            {"CLIENT_EXE", "client.sh"}, {"PATCHER_EXE", "client.sh"},  {"NETWORK_TIMEOUT", "10"},
        };
        for (auto& [k, v] : extra)
            keys[k] = v;
        std::string text;
        for (auto& [k, v] : keys)
            if (!v.empty())
                text += k + "=" + v + "\n";
        testsupport::writeFile(work / "patch.cfg", text);
        ASSERT_TRUE(config.load(work / "patch.cfg"));
    }

    std::unique_ptr<ClientPatcher> client()
    {
        auto engine = ClientPatcher::create(&config, &listener);
        engine->addArgument("Patch.exe");
        return engine;
    }
    std::unique_ptr<QuilletPatcher> quillet()
    {
        auto engine = QuilletPatcher::create(&config, &listener);
        engine->addArgument("Quillet.exe");
        engine->addArgument("-c patch.cfg");
        return engine;
    }

    // The next program: a script that writes its arguments to "started.txt".
    void installClientScript()
    {
        testsupport::writeFile(work / "client.sh",
                               "#!/bin/sh\necho \"$#:$*\" > started.tmp\nmv started.tmp started.txt\n");
        ::chmod((work / "client.sh").c_str(), 0755);
    }
    // The started program's "argc:args" line, or empty when it did not run in time.
    std::string startedWith(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (testsupport::exists(work / "started.txt"))
                return testsupport::readFile(work / "started.txt");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    // The reports that reached the collector (reports are sent before run returns).
    std::vector<SentReport> reports() { return collector->reports(); }

    // The files of the working directory, less the test's own (configuration, script, its output).
    std::vector<std::string> leftFiles()
    {
        std::vector<std::string> names;
        for (const auto& name : testsupport::listTree(work.path()))
            if (name != "patch.cfg" && name != "client.sh" && name != "started.txt")
                names.push_back(name);
        return names;
    }

    std::vector<std::string> messages() const { return boxes->texts(); }
    // The second line of each message (empty where there is none).
    std::vector<std::string> messageDetails() const { return boxes->details(); }

    testsupport::TempDir work;
    testsupport::TempDir server;
    std::unique_ptr<testsupport::ReportCollector> collector;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::unique_ptr<testsupport::MessageBoxRecorder> boxes;
    PatchConfig config;
    RecordingListener listener;
};
