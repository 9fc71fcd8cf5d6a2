// The one white-space and quote class of every reader: the C locale's, whatever
// locale the process runs in.
#include "patchcore/CharClass.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(CharClassTest, SpaceIsTheCLocaleClassForEveryByte)
{
    // The process has not called setlocale, so <cctype> answers for "C".
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(CharClass::isSpace(c), std::isspace(c) != 0) << "byte " << c;
    EXPECT_FALSE(CharClass::isSpace(-1)) << "end of input is no white space";
}

TEST(CharClassTest, QuotesAreTheTwoQuoteCharacters)
{
    for (int c = -1; c < 256; ++c)
        EXPECT_EQ(CharClass::isQuote(c), c == '"' || c == '\'') << "byte " << c;
}

} // namespace
