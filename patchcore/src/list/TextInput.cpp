#include "patchcore/TextInput.h"

TextInput::TextInput() : buffer(new unsigned char[blockSize]) {}

TextInput::~TextInput() = default;

bool TextInput::open(const std::string& name)
{
    close();
    if (file.tryOpen(name, platform::File::Access::read))
        return false;
    ended = false;
    return true;
}

void TextInput::close()
{
    if (file.isOpen()) {
        try {
            file.close();
        } catch (const platform::CFileException&) {
            // Nothing was written, so a failing close loses nothing.
        }
    }
    pos = end = 0;
    pushed = -1;
    ended = true;
    hasFailed = false;
}

void TextInput::fail()
{
    hasFailed = true;
    ended = true;
    pos = end = 0;
}

bool TextInput::fill()
{
    if (ended)
        return false;
    size_t n = 0;
    try {
        n = file.read(buffer.get(), blockSize);
    } catch (const platform::CFileException&) {
        fail();
        return false;
    }
    pos = 0;
    end = n;
    if (n == 0) {
        ended = true;
        return false;
    }
    return true;
}

int TextInput::getSlow()
{
    if (pushed >= 0) {
        const int c = pushed;
        pushed = -1;
        return c;
    }
    if (pos == end && !fill())
        return -1;
    const unsigned char c = buffer[pos++];
    if (c == '\0') {
        fail();
        return -1;
    }
    if (c == '\r') {
        // The LF of a CR LF pair may start the next block.
        if (pos == end && !fill())
            return hasFailed ? -1 : '\r';
        if (buffer[pos] == '\n') {
            ++pos;
            return '\n';
        }
    }
    return c;
}

int TextInput::appendUntil(const std::bitset<256>& stop, std::string& out)
{
    // One table for everything that ends a plain run: a test a byte.
    std::bitset<256> runEnds = stop;
    runEnds['\r'] = true;
    runEnds['\0'] = true;
    for (;;) {
        if (pushed < 0) {
            size_t i = pos;
            while (i < end && !runEnds[buffer[i]])
                ++i;
            out.append(reinterpret_cast<const char*>(buffer.get()) + pos, i - pos);
            pos = i;
        }
        // The run ended at a stop character, a CR, a NUL, a put-back
        // character or the end of the block: get() knows how to take each.
        const int c = get();
        if (c < 0)
            return -1;
        if (stop[static_cast<size_t>(c)])
            return c;
        out.push_back(static_cast<char>(c));
    }
}
