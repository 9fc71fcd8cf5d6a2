#include "patchcore/ListWriter.h"

#include "MarkupReader.h"
#include "patchcore/CharClass.h"

namespace {

bool endsWord(char c)
{
    return wordDelimiters.find(c) != std::string_view::npos;
}

// Text input turns CR LF into LF, quoted or not, and a NUL ends the input.
bool survivesInput(const std::string& text)
{
    return text.find('\0') == std::string::npos && text.find("\r\n") == std::string::npos;
}

// The reader skips white space before a value and stops an unquoted one at a
// delimiter; a leading quote would be taken for an opening one.
bool needsQuotes(const std::string& value)
{
    if (value.empty())
        return true;
    const unsigned char first = static_cast<unsigned char>(value.front());
    if (CharClass::isSpace(first) || CharClass::isQuote(first))
        return true;
    for (char c : value)
        if (endsWord(c))
            return true;
    return false;
}

} // namespace

bool ListWriter::quoteValue(const std::string& value, std::string& out)
{
    if (!survivesInput(value))
        return false;
    if (!needsQuotes(value)) {
        out = value;
        return true;
    }
    char quote;
    if (value.find('"') == std::string::npos)
        quote = '"';
    else if (value.find('\'') == std::string::npos)
        quote = '\'';
    else
        return false;
    out = quote + value + quote;
    return true;
}

bool ListWriter::isWritableName(const std::string& name)
{
    if (name.empty() || !survivesInput(name) || name.find('=') != std::string::npos)
        return false;
    // A '>' where the next name would start closes the element.
    const unsigned char first = static_cast<unsigned char>(name.front());
    return !CharClass::isSpace(first) && first != '>';
}

bool ListWriter::isWritableTag(const std::string& tag)
{
    if (tag.empty() || tag == "Comment" || !survivesInput(tag))
        return false;
    if (CharClass::isSpace(static_cast<unsigned char>(tag.front())))
        return false;
    for (char c : tag)
        if (endsWord(c))
            return false;
    return true;
}

bool ListWriter::openElement(const std::string& tag)
{
    if (!isWritableTag(tag))
        return false;
    document += '<';
    document += tag;
    return true;
}

bool ListWriter::addAttribute(const std::string& name, const std::string& value)
{
    std::string text;
    if (!isWritableName(name) || !quoteValue(value, text))
        return false;
    document += ' ';
    document += name;
    document += '=';
    document += text;
    return true;
}

void ListWriter::closeElement()
{
    document += ">\n";
}
