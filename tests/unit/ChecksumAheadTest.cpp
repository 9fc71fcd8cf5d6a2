#include <gtest/gtest.h>

#include "patchcore/src/checksum/ChecksumAhead.h"
#include "patchcore/Crc32.h"
#include "tests/support/TestSupport.h"

#include <stdexcept>

TEST(ChecksumAheadTest, AnswersWhatOneChecksumAtATimeWould)
{
    testsupport::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i) {
        std::string path = dir / testsupport::numbered("f", i);
        if (i % 7 != 3) // some files are missing
            testsupport::writeFile(path, testsupport::randomBytes(static_cast<size_t>(i) * 517, i));
        paths.push_back(i % 11 == 5 ? "" : path); // some are not to be checksummed
    }
    for (unsigned threads : {1u, 4u, 0u}) {
        ChecksumAhead ahead(paths, threads);
        // Asked out of order: the answer for one index never depends on another.
        for (size_t k = 0; k < paths.size(); ++k) {
            size_t i = (k * 37) % paths.size();
            ChecksumAhead::Result got = ahead.get(i);
            Crc32 crc;
            uint32_t sum = 0, length = 0;
            bool ok = !paths[i].empty() && crc.checksumFile(paths[i], sum, length);
            EXPECT_EQ(got.ok, ok) << i;
            if (ok) {
                EXPECT_EQ(got.checksum, sum) << i;
                EXPECT_EQ(got.length, length) << i;
            }
        }
    }
}

TEST(ChecksumAheadTest, StopsEarlyWithoutWaitingForTheRest)
{
    testsupport::TempDir dir;
    std::vector<std::string> paths(2000, dir / "missing");
    ChecksumAhead ahead(paths, 2);
    EXPECT_FALSE(ahead.get(0).ok);
}

TEST(ChecksumAheadTest, WhatAChecksumRaisesReachesTheOneWhoAsks)
{
    // A failing length query raises; on a worker thread it must not end the
    // process, and the walk sees it when it reaches that file.
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(testsupport::numbered("f", i));
    auto checksum = [](const std::string& path) {
        if (path == "f7" || path == "f39")
            throw std::runtime_error("cannot query " + path);
        ChecksumAhead::Result result;
        result.ok = true;
        result.length = static_cast<uint32_t>(path.size());
        return result;
    };
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        ChecksumAhead ahead(paths, threads, checksum);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_TRUE(ahead.get(i).ok) << i;
        EXPECT_THROW(ahead.get(7), std::runtime_error);
        EXPECT_TRUE(ahead.get(8).ok);
        // f39 raises too, but nobody asks for it before the end.
    }
}
