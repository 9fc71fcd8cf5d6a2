/*
 * Copies text byte by byte, replacing control characters with visible escapes.
 */
#include "tools/Printable.h"

#include <cstdio>

std::string printable(const std::string& text)
{
    std::string out;
    // Unsigned, so bytes from 0x80 up are not negative and UTF-8 names pass unchanged.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
