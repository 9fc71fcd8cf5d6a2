// The reading steps of the patch-list markup: find the next mark, read a tag,
// read one name=value attribute. Element::readBody reads the rest.
#pragma once

#include <string>
#include <string_view>

class TextInput;

// The characters that end an unquoted tag name or attribute value.
constexpr std::string_view wordDelimiters = " \t\n\r>";

// Drops characters up to the next '#' or '<', puts it back and answers it;
// -1 at end of input.
int skipToMarkup(TextInput& input);

// True when an element or a comment starts here (tag set, "Comment" for '#');
// false, with the character left unread and tag unchanged, otherwise.
bool readTag(TextInput& input, std::string& tag);

// Reads name=value; answers the character that ended the value (a delimiter
// or the closing quote), or -1 at end of input.
int readAttribute(TextInput& input, std::string& name, std::string& value);
