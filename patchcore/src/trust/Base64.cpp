/*
 * Converts between raw bytes and padded Base64 text, working on groups of three bytes and four
 * characters through a 24-bit value. The decoder is strict: whitespace, misplaced padding and
 * nonzero spare bits all make it fail.
 */
#include "patchcore/Base64.h"

#include <cstdint>

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64::encode(const std::string& bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The unsigned casts keep bytes above 127 from sign-extending over their neighbours' bits.
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[v >> 18];
        text += alphabet[v >> 12 & 63];
        text += alphabet[v >> 6 & 63];
        text += alphabet[v & 63];
    }
    size_t left = bytes.size() - i;
    if (left > 0) {
        // A lone "M" (0x4D) gives v = 0x4D0000, whose top two sextets are 19 and 16, hence "TQ==".
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += alphabet[v >> 18];
        text += alphabet[v >> 12 & 63];
        text += left == 2 ? alphabet[v >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

bool Base64::decode(const std::string& text, std::string& bytes)
{
    // Empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0)
        return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // Only the padding counted at the end is read as zero; any other '=' gets -1 from
            // valueOf and is refused. "TQ==" decodes to "M", while "TR==" leaves 0x1000 in the low
            // bits and fails below.
            int d = k >= 4 - padding ? 0 : valueOf(text[i + k]);
            if (d < 0)
                return false;
            v = v << 6 | static_cast<uint32_t>(d);
        }
        out += static_cast<char>(v >> 16);
        if (padding < 2)
            out += static_cast<char>(v >> 8 & 255);
        if (padding < 1)
            out += static_cast<char>(v & 255);
        // Bits the padding leaves unused must be zero, or two texts would
        // stand for the same bytes.
        if ((padding == 1 && (v & 255) != 0) || (padding == 2 && (v & 0xffff) != 0))
            return false;
    }
    // Assigned only here, so a failed decode leaves the caller's bytes untouched.
    bytes = std::move(out);
    return true;
}
