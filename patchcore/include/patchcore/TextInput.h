// The byte stream that configuration files and patch lists are read from:
// a local file read in large blocks, delivered one character at a time with
// CR LF turned into LF, and one character of put-back.
#pragma once

#include <bitset>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/File.h"

class TextInput {
public:
    static constexpr size_t blockSize = 64 * 1024;

    TextInput();
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    // False when the file cannot be opened for reading.
    bool open(const std::string& name);
    void close();

    // The next character (0..255), or -1 at end of input. A NUL byte or a
    // read error ends the input for good and marks it failed.
    int get()
    {
        if (pushed < 0 && pos < end) {
            const unsigned char c = buffer[pos];
            if (c != '\r' && c != '\0') {
                ++pos;
                return c;
            }
        }
        return getSlow();
    }

    // Puts back one character, the next one get() delivers; -1 is ignored.
    // When the block's previous byte is that character the position just
    // steps back, so that the next read runs on the block's fast path (get
    // then delivers the same: a CR LF pair was taken as its LF, which is that
    // byte).
    void unget(int c)
    {
        if (c < 0)
            return;
        if (pushed < 0 && pos > 0 && buffer[pos - 1] == c)
            --pos;
        else
            pushed = c;
    }

    // Appends characters to out up to the first one marked in stop, which is
    // consumed, not appended, and answered; -1 at end of input. The same as a
    // get() loop, but plain runs are copied straight from the block.
    int appendUntil(const std::bitset<256>& stop, std::string& out);

    // True once the input held a NUL byte or could not be read: text after
    // that point was never seen, so no reader may take the input as complete.
    bool failed() const { return hasFailed; }

private:
    int getSlow();
    bool fill();
    void fail();

    platform::File file;
    std::unique_ptr<unsigned char[]> buffer;
    size_t pos = 0;
    size_t end = 0;
    int pushed = -1;
    bool ended = true;
    bool hasFailed = false;
};
