#include "TextScanner.h"

#include <bitset>

#include "patchcore/CharClass.h"
#include "patchcore/TextInput.h"

// A table lookup per character instead of a search of the delimiter text.
TextScanner::Delimiters TextScanner::delimiterSet(std::string_view delimiters)
{
    Delimiters set;
    for (char d : delimiters)
        set[static_cast<unsigned char>(d)] = true;
    return set;
}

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
    return readUntil(delimiterSet(delimiters), out);
}

int TextScanner::readUntil(const Delimiters& delimiters, std::string& out)
{
    out.clear();
    if (skipSpace(false) < 0)
        return -1;
    return input.appendUntil(delimiters, out);
}

int TextScanner::readValue(std::string_view delimiters, std::string& out)
{
    return readValue(delimiterSet(delimiters), out);
}

int TextScanner::readValue(const Delimiters& delimiters, std::string& out)
{
    const int first = skipSpace(false);
    if (!CharClass::isQuote(first)) {
        // readUntil, without skipping the white space a second time.
        out.clear();
        if (first < 0)
            return -1;
        return input.appendUntil(delimiters, out);
    }
    input.get();
    out.clear();
    Delimiters closing;
    closing[static_cast<size_t>(first)] = true;
    return input.appendUntil(closing, out);
}
