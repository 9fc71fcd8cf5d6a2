// The fixed character classes of the configuration file, the patch list and
// the command line: no locale, so every machine reads a text the same way.
// A character is a byte value (0..255) or -1 for end of input, which belongs
// to no class.
#pragma once

class CharClass {
public:
    // Space, tab, LF, vertical tab, form feed, CR.
    static constexpr bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    // Double quote and apostrophe.
    static constexpr bool isQuote(int c) { return c == '"' || c == '\''; }
};
