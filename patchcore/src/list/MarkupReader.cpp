#include "MarkupReader.h"

#include "patchcore/TextInput.h"
#include "TextScanner.h"

namespace {

// Made once: a list of a million entries reads several million names and values.
const TextScanner::Delimiters wordEnds = TextScanner::delimiterSet(wordDelimiters);
const TextScanner::Delimiters nameEnd = TextScanner::delimiterSet("=");

} // namespace

int skipToMarkup(TextInput& input)
{
    for (;;) {
        const int c = input.get();
        if (c < 0)
            return -1;
        if (c == '#' || c == '<') {
            input.unget(c);
            return c;
        }
    }
}

bool readTag(TextInput& input, std::string& tag)
{
    TextScanner scanner(input);
    const int c = scanner.skipSpace(true);
    if (c == '#') {
        tag = "Comment";
        return true;
    }
    if (c != '<') {
        input.unget(c);
        return false;
    }
    // A '>' ends the name but also closes the element, so readBody must see it.
    if (scanner.readUntil(wordEnds, tag) == '>')
        input.unget('>');
    return true;
}

int readAttribute(TextInput& input, std::string& name, std::string& value)
{
    TextScanner scanner(input);
    if (scanner.readUntil(nameEnd, name) != '=')
        return -1;
    return scanner.readValue(wordEnds, value);
}
