#include "patchcore/TextInput.h"

TextInput::TextInput() : buffer_(new unsigned char[blockSize]) {}

TextInput::~TextInput() = default;

bool TextInput::open(const std::string& name)
{
    close();
    if (file_.tryOpen(name, platform::File::Access::read))
        return false;
    ended_ = false;
    return true;
}

void TextInput::close()
{
    if (file_.isOpen()) {
        try {
            file_.close();
        } catch (const platform::CFileException&) {
            // Nothing was written, so a failing close loses nothing.
        }
    }
    pos_ = end_ = 0;
    pushed_ = -1;
    ended_ = true;
    failed_ = false;
}

void TextInput::fail()
{
    failed_ = true;
    ended_ = true;
    pos_ = end_ = 0;
}

bool TextInput::fill()
{
    if (ended_)
        return false;
    size_t n = 0;
    try {
        n = file_.read(buffer_.get(), blockSize);
    } catch (const platform::CFileException&) {
        fail();
        return false;
    }
    pos_ = 0;
    end_ = n;
    if (n == 0) {
        ended_ = true;
        return false;
    }
    return true;
}

int TextInput::getSlow()
{
    if (pushed_ >= 0) {
        const int c = pushed_;
        pushed_ = -1;
        return c;
    }
    if (pos_ == end_ && !fill())
        return -1;
    const unsigned char c = buffer_[pos_++];
    if (c == '\0') {
        fail();
        return -1;
    }
    if (c == '\r') {
        // The LF of a CR LF pair may start the next block.
        if (pos_ == end_ && !fill())
            return failed_ ? -1 : '\r';
        if (buffer_[pos_] == '\n') {
            ++pos_;
            return '\n';
        }
    }
    return c;
}

int TextInput::appendUntil(const std::bitset<256>& stop, std::string& out)
{
    for (;;) {
        if (pushed_ < 0) {
            size_t i = pos_;
            while (i < end_) {
                const unsigned char c = buffer_[i];
                if (stop[c] || c == '\r' || c == '\0')
                    break;
                ++i;
            }
            out.append(reinterpret_cast<const char*>(buffer_.get()) + pos_, i - pos_);
            pos_ = i;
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
