// The one percent encoder and its three uses: report values, HTTP request
// targets and FTP path segments. Each use's output must stay byte for byte
// what its own encoder wrote before they were joined.
#include "platform/PercentEncoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace std::string_literals;

namespace {

// The three encoders as each use wrote it, kept as the reference.
std::string reportValueBefore(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Each byte is taken as unsigned: where plain char is signed, 0xff would turn negative and c
    // >> 4 would index before the table. Here it gives digits[15] twice, "%ff".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            // A blank has a form of its own, so a real "+" must fall through to the escape and
            // become "%2b"; otherwise the two could not be told apart.
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string requestTargetBefore(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string target;
    for (unsigned char c : path) {
        // Only the bytes that would break or end the target are escaped. "/", "\", "&" and "="
        // pass as they are, so a whole path can be given at once.
        if (c <= ' ' || c >= 0x7f || c == '%' || c == '#' || c == '?') {
            target += '%';
            target += digits[c >> 4];
            target += digits[c & 15];
        } else {
            target += static_cast<char>(c);
        }
    }
    return target;
}

std::string pathSegmentBefore(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // "/" is not in this set and becomes "%2F", so a name that holds one stays a single
        // segment.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The encoding is held by reference, so it must live as long as the table.
struct Use {
    const char* name;
    const platform::PercentEncoding& encoding;
    std::string (*before)(const std::string&);
};

const Use uses[] = {
    {"report value", platform::reportValueEncoding, reportValueBefore},
    {"request target", platform::requestTargetEncoding, requestTargetBefore},
    {"path segment", platform::pathSegmentEncoding, pathSegmentBefore},
};

TEST(PercentEncodingTest, EveryByteAndBytePairAsEachUseWroteIt)
{
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        // The counters are int because a char could not count to 256 and end the loop. Byte 0 is
        // covered too, since the string is built from a length and not from a terminator.
        for (int a = 0; a < 256; ++a) {
            const std::string one(1, static_cast<char>(a));
            ASSERT_EQ(platform::percentEncode(one, use.encoding), use.before(one)) << "byte " << a;
            // Pairs show that a byte's encoding does not depend on its neighbour. ASSERT stops at
            // the first difference, which keeps a broken encoder from reporting 65536 of them.
            for (int b = 0; b < 256; ++b) {
                const std::string two = one + static_cast<char>(b);
                ASSERT_EQ(platform::percentEncode(two, use.encoding), use.before(two))
                    << "bytes " << a << " " << b;
            }
        }
    }
}

TEST(PercentEncodingTest, TextsOfEachUse)
{
    // The text with "\0" needs the s suffix: as a plain literal it would end after "a", and the
    // NUL and the bytes behind it would go untested.
    const struct {
        const platform::PercentEncoding& encoding;
        std::string text;
        std::string encoded;
    } cases[] = {
        {platform::reportValueEncoding, "Patcher: getFile() 100%", "Patcher%3a+getFile%28%29+100%25"},
        {platform::reportValueEncoding, "a\0\r\n\xff"s, "a%00%0d%0a%ff"},
        {platform::requestTargetEncoding, "/patch/dir\\a b%#?.bin", "/patch/dir\\a%20b%25%23%3F.bin"},
        {platform::requestTargetEncoding, "/\x7f\x80~;=&", "/%7F%80~;=&"},
        {platform::pathSegmentEncoding, "a\\b/c;d e", "a%5Cb%2Fc%3Bd%20e"},
        {platform::pathSegmentEncoding, "Az09-._~+", "Az09-._~%2B"},
        {platform::pathSegmentEncoding, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::percentEncode(c.text, c.encoding), c.encoded) << testing::PrintToString(c.text);
}

} // namespace
