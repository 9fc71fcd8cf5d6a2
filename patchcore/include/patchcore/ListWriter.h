// Writes patch lists in the markup PatchList reads, one element per line. The
// rules come from the reader's own: a value stands as it is where the reader
// takes it back unchanged, is quoted where it would not, and a value, name or
// tag that no form carries is refused rather than written differently.
#pragma once

#include <string>

class ListWriter {
public:
    // The value as it stands in an attribute: as it is, or between the quote
    // character it does not hold ('"' first). False when no form reads back
    // the same: it holds a NUL or a CR LF (read as LF), or it needs quoting
    // and holds both quote characters.
    static bool quoteValue(const std::string& value, std::string& out);
    // An attribute name reads back the same when it is not empty, does not
    // start with white space or ">", and holds no "=", NUL or CR LF.
    static bool isWritableName(const std::string& name);
    // A tag reads back the same when it is not empty, does not start with
    // white space, holds no NUL, white space delimiter or ">", and is not
    // "Comment" (the reader's name for a "#" line).
    static bool isWritableTag(const std::string& tag);

    // Starts an element; false, writing nothing, when the tag cannot be written.
    bool openElement(const std::string& tag);
    // Adds name=value to the open element; false, writing nothing, when
    // either cannot be written.
    bool addAttribute(const std::string& name, const std::string& value);
    // Closes the open element and ends its line.
    void closeElement();

    const std::string& text() const { return document; }

private:
    std::string document;
};
