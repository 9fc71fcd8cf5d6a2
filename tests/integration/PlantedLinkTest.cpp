// Links planted at the names the engine keeps for its own files ("tmpfile" and
// each target's temporary file), before a run and while it runs: nothing
// outside the installation may be written, emptied or change its mode, and no
// target may end up as a link.
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "patchcore/src/install/FileInstaller.h"
#include "tests/integration/EngineFixture.h"

using testsupport::NginxServer;

namespace {

// The listener of the run, with a hook that plants a link at the moment the
// engine tells it something (the status text, or progress).
class PlantingListener : public RecordingListener {
public:
    void setStatus(std::string text) override
    {
        if (onStatus)
            onStatus(text);
        RecordingListener::setStatus(std::move(text));
    }
    void addProgress(int32_t bytes) override
    {
        RecordingListener::addProgress(bytes);
        if (onProgress)
            onProgress(bytesDone);
    }
    std::function<void(const std::string&)> onStatus;
    std::function<void(int32_t)> onProgress;
};

enum class Planted { symbolicLink, hardLink };

struct LinkCase {
    const char* label;
    Planted kind;
    bool compressed;
    // When the link is planted: "before" the run at the target's temporary
    // name; "download" at "tmpfile" as the download is announced; "arrived" at
    // the name the whole file lies under once it has arrived, before it is installed.
    const char* when;
};

std::ostream& operator<<(std::ostream& out, const LinkCase& c)
{
    return out << c.label;
}

const std::string secret = "a file outside the installation";

// content compressed by "gzip -n".
std::string gzipped(const std::string& content)
{
    testsupport::TempDir scratch;
    testsupport::writeFile(scratch / "f", content);
    EXPECT_EQ(std::system(("gzip -n '" + (scratch / "f") + "'").c_str()), 0);
    return testsupport::readFile(scratch / "f.gz");
}

} // namespace

class PlantedLinkTest : public EngineFixture, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        outsidePath = outside / "secret.txt";
        testsupport::writeFile(outsidePath, secret);
        ::chmod(outsidePath.c_str(), 0600);
    }

    void plant(Planted kind, const std::string& name)
    {
        ::unlink(name.c_str());
        int rc = kind == Planted::symbolicLink ? ::symlink(outsidePath.c_str(), name.c_str())
                                               : ::link(outsidePath.c_str(), name.c_str());
        ASSERT_EQ(rc, 0) << name;
    }

    void expectOutsideUntouched()
    {
        const std::string now = testsupport::readFile(outsidePath);
        EXPECT_TRUE(now == secret) << "the file outside now holds " << now.size() << " bytes";
        struct stat st {};
        ASSERT_EQ(::stat(outsidePath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    static bool isLink(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    testsupport::TempDir outside;
    std::string outsidePath;
    PlantingListener planting;
};

TEST_P(PlantedLinkTest, NothingOutsideIsWrittenAndNoTargetBecomesALink)
{
    const LinkCase& c = GetParam();
    const std::string content = testsupport::randomBytes(5000, 21);
    const std::string target = work / "d/x.bin";
    const std::string temporary = target + FileInstaller::temporarySuffix;
    const std::string tmpfile = work / "tmpfile";
    testsupport::writeFile(target, "old");
    ::chmod(target.c_str(), 0640);
    const unsigned oldMode = 0640;

    NginxServer nginx(server.path());
    configure(nginx.server());
    std::string extra = "Mode=755";
    if (c.compressed) {
        const std::string copy = gzipped(content);
        publish("d\\x.bin.gz", copy);
        extra += " CompressedSize=" + std::to_string(copy.size()) + " CompressedSuffix=.gz";
    } else {
        publish("d\\x.bin", content);
    }
    publishList({fileLine("d", "x.bin", content, extra)});

    const std::string when = c.when;
    if (when == "before")
        plant(c.kind, temporary);
    bool planted = when == "before";
    if (when == "download") {
        planting.onStatus = [&](const std::string& text) {
            if (text == "Downloading..." && !planted) {
                plant(c.kind, tmpfile);
                planted = true;
            }
        };
    }
    if (when == "arrived") {
        const int32_t arrived = static_cast<int32_t>(c.compressed ? gzipped(content).size() : content.size());
        // A finished download lies under its partial name ("tmpfile-" and the
        // remote name's CRC in hex) until it moves to "tmpfile".
        char partialName[32];
        std::snprintf(partialName, sizeof partialName, "tmpfile-%08x",
                      static_cast<unsigned>(crcOf(c.compressed ? "d\\x.bin.gz" : "d\\x.bin")));
        const std::string partial = work / partialName;
        planting.onProgress = [&, arrived, partial](int32_t done) {
            if (done == arrived && !planted) {
                plant(c.kind, partial);
                planted = true;
            }
        };
    }

    auto engine = ClientPatcher::create(&config, &planting);
    engine->addArgument("Patch.exe");
    installClientScript();
    engine->run();
    std::string calls;
    for (const std::string& call : planting.log())
        calls += call + "\n";
    ASSERT_TRUE(planted) << calls;

    expectOutsideUntouched();
    EXPECT_FALSE(isLink(target));
    EXPECT_FALSE(isLink(temporary));
    if (when == "arrived" && !c.compressed) {
        // The finished download is no longer the engine's own file: refused,
        // the old file kept.
        EXPECT_EQ(engine->outcome(), RunOutcome::failed);
        EXPECT_EQ(testsupport::readFile(target), "old");
    } else {
        // Whatever had the name went first, the link and never what it leads to.
        EXPECT_EQ(engine->outcome(), RunOutcome::succeeded);
        EXPECT_TRUE(testsupport::readFile(target) == content);
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        // The old file's bits, never those of the file the link led to.
        EXPECT_EQ(st.st_mode & 07777, oldMode);
        EXPECT_EQ(st.st_nlink, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(
        LinkCase{"SymbolicLinkAtTheTemporaryOfAGzipCopy", Planted::symbolicLink, true, "before"},
        LinkCase{"HardLinkAtTheTemporaryOfAGzipCopy", Planted::hardLink, true, "before"},
        LinkCase{"SymbolicLinkAtTheTemporaryOfAPlainFile", Planted::symbolicLink, false, "before"},
        LinkCase{"HardLinkAtTheTemporaryOfAPlainFile", Planted::hardLink, false, "before"},
        LinkCase{"SymbolicLinkAtTmpfileBeforeADownload", Planted::symbolicLink, false, "download"},
        LinkCase{"HardLinkAtTmpfileBeforeADownload", Planted::hardLink, false, "download"},
        LinkCase{"SymbolicLinkAtTmpfileBeforeAGzipDownload", Planted::symbolicLink, true, "download"},
        LinkCase{"SymbolicLinkAtThePartialOnceThePlainFileArrived", Planted::symbolicLink, false, "arrived"},
        LinkCase{"HardLinkAtThePartialOnceThePlainFileArrived", Planted::hardLink, false, "arrived"}),
    [](const auto& info) { return std::string(info.param.label); });
