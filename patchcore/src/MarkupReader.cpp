#include "MarkupReader.h"

#include "patchcore/TextInput.h"
#include "TextScanner.h"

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
    if (scanner.readUntil(wordDelimiters, tag) == '>')
        input.unget('>');
    return true;
}

int readAttribute(TextInput& input, std::string& name, std::string& value)
{
    TextScanner scanner(input);
    if (scanner.readUntil("=", name) != '=')
        return -1;
    return scanner.readValue(wordDelimiters, value);
}
