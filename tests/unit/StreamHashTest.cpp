// The streamed hash equals the plain one for every size around its inline
// limit and its chunk size, fed in blocks of any length.
#include "patchcore/src/checksum/StreamHash.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(StreamHashTest, EqualsThePlainHashForEverySizeAndBlock)
{
    const size_t mib = 1024 * 1024;
    const std::string data = testsupport::randomBytes(10 * mib + 777, 4);
    for (size_t length : {size_t(0), size_t(1), mib, mib + 1, 5 * mib, 5 * mib + 1, 9 * mib, data.size()}) {
        for (size_t block : {size_t(1024), size_t(4097), size_t(300000)}) {
            StreamHash hash;
            for (size_t i = 0; i < length; i += block)
                hash.update(data.data() + i, std::min(block, length - i));
            EXPECT_EQ(hash.finish(), Sha256::of(data.substr(0, length))) << length << " in " << block;
        }
    }
}

TEST(StreamHashTest, AnUnfinishedHashStopsItsThread)
{
    const std::string data = testsupport::randomBytes(9 * 1024 * 1024, 5);
    StreamHash hash;
    hash.update(data.data(), data.size()); // destroyed without finish: must not hang
}
