#include "TextScanner.h"

#include <bitset>

#include "patchcore/CharClass.h"
#include "patchcore/TextInput.h"

namespace {

// A table lookup per character instead of a search of the delimiter text.
std::bitset<256> delimiterSet(std::string_view delimiters)
{
    std::bitset<256> set;
    for (char d : delimiters)
        set[static_cast<unsigned char>(d)] = true;
    return set;
}

} // namespace

int TextScanner::skipSpace(bool take)
{
    for (;;) {
        const int c = input.get();
        if (c < 0)
            return -1;
        if (!CharClass::isSpace(c)) {
            if (!take)
                input.unget(c);
            return c;
        }
    }
}

int TextScanner::skipSpaceInLine()
{
    for (;;) {
        const int c = input.get();
        if (c < 0)
            return -1;
        if (c == '\n' || !CharClass::isSpace(c)) {
            input.unget(c);
            return c;
        }
    }
}

int TextScanner::skipChars(int n)
{
    for (int i = 0; i < n; ++i) {
        if (input.get() < 0)
            return -1;
    }
    return n;
}

int TextScanner::readUntil(std::string_view delimiters, std::string& out)
{
    out.clear();
    if (skipSpace(false) < 0)
        return -1;
    return input.appendUntil(delimiterSet(delimiters), out);
}

int TextScanner::readValue(std::string_view delimiters, std::string& out)
{
    const int first = skipSpace(false);
    if (!CharClass::isQuote(first))
        return readUntil(delimiters, out);
    input.get();
    out.clear();
    std::bitset<256> closing;
    closing[static_cast<size_t>(first)] = true;
    return input.appendUntil(closing, out);
}
