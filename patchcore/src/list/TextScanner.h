// The character scanner shared by the configuration reader and the markup
// reader: whitespace skipping and delimited or quoted reads over a TextInput.
// Its white space and quotes are CharClass's; every operation answers a
// character (0..255) or -1 for end of input.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

class TextInput;

class TextScanner {
public:
    // A set of delimiter characters, made once by a reader that uses it often.
    using Delimiters = std::bitset<256>;
    static Delimiters delimiterSet(std::string_view delimiters);

    explicit TextScanner(TextInput& input) : input(input) {}

    // Reads up to the first character that is not whitespace and answers it;
    // it is consumed when take is true, else put back.
    int skipSpace(bool take);
    // The same within one line: a line feed ends the skipping and is put back
    // like any other character that is not whitespace.
    int skipSpaceInLine();
    // Drops n characters; answers n, or -1 when input ends on any of them.
    int skipChars(int n);
    // After skipping whitespace, reads into out up to the first delimiter,
    // which is consumed and answered.
    int readUntil(std::string_view delimiters, std::string& out);
    int readUntil(const Delimiters& delimiters, std::string& out);
    // A quoted text (up to the same quote, answered) or else readUntil.
    int readValue(std::string_view delimiters, std::string& out);
    int readValue(const Delimiters& delimiters, std::string& out);

private:
    TextInput& input;
};
