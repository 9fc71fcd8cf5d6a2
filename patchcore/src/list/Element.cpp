#include "patchcore/Element.h"

#include <limits>

#include "MarkupReader.h"
#include "patchcore/CharClass.h"
#include "patchcore/TextInput.h"
#include "patchcore/UnsignedNumber.h"
#include "TextScanner.h"

namespace {

// A comment keeps what a 256-byte line buffer holds.
constexpr size_t maxCommentLength = 255;

struct LeadingNumber {
    bool negative = false;
    bool hasDigits = false;
    bool overflow = false; // the magnitude exceeds 2^32 - 1
    uint32_t magnitude = 0;
};

// Leading whitespace, an optional sign, then decimal digits.
LeadingNumber scanNumber(std::string_view text)
{
    LeadingNumber number;
    size_t i = 0;
    while (i < text.size() && CharClass::isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.negative = text[i] == '-';
        ++i;
    }
    const size_t digits = UnsignedNumber::digitsAt(text, i);
    number.hasDigits = digits > 0;
    if (number.hasDigits) {
        // Digits only: the one refusal left is a magnitude past 32 bits.
        const std::optional<uint64_t> magnitude =
            UnsignedNumber::parse(text.substr(i, digits), 0, std::numeric_limits<uint32_t>::max());
        number.overflow = !magnitude;
        number.magnitude = static_cast<uint32_t>(magnitude.value_or(0));
    }
    return number;
}

void appendLength(std::string& out, size_t length)
{
    while (length >= 0x80) {
        out.push_back(static_cast<char>(0x80 | (length & 0x7f)));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
}

size_t readLength(const std::string& in, size_t& pos)
{
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[pos++]);
        length |= static_cast<size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return length;
    }
}

} // namespace

Element::Element(std::string tag)
{
    appendLength(packed, tag.size());
    packed += tag;
}

std::string_view Element::tagText() const
{
    size_t pos = 0;
    const size_t length = readLength(packed, pos);
    return std::string_view(packed).substr(pos, length);
}

std::string Element::getTag() const
{
    return std::string(tagText());
}

std::optional<Element::Place> Element::find(const std::string& store, std::string_view name)
{
    size_t pos = 0;
    const size_t tagLength = readLength(store, pos);
    pos += tagLength;
    while (pos < store.size()) {
        const size_t nameLength = readLength(store, pos);
        const size_t nameStart = pos;
        pos += nameLength;
        Place place;
        place.lengthStart = pos;
        place.valueLength = readLength(store, pos);
        place.valueStart = pos;
        pos += place.valueLength;
        if (std::string_view(store).substr(nameStart, nameLength) == name)
            return place;
    }
    return std::nullopt;
}

void Element::set(std::string& store, uint32_t& count, std::string_view name, std::string_view value)
{
    if (const std::optional<Place> place = find(store, name)) {
        // The later value replaces the earlier one in its place, length and text.
        std::string replacement;
        appendLength(replacement, value.size());
        replacement += value;
        store.replace(place->lengthStart, place->valueStart + place->valueLength - place->lengthStart,
                      replacement);
        return;
    }
    appendLength(store, name.size());
    store += name;
    appendLength(store, value.size());
    store += value;
    ++count;
}

std::optional<std::string_view> Element::value(std::string_view name) const
{
    const std::optional<Place> place = find(packed, name);
    if (!place)
        return std::nullopt;
    return std::string_view(packed).substr(place->valueStart, place->valueLength);
}

bool Element::readBody(TextInput& input)
{
    std::string scratch;
    return readBody(input, scratch);
}

bool Element::readBody(TextInput& input, std::string& scratch)
{
    TextScanner scanner(input);
    if (tagText() == "Comment") {
        std::string line;
        for (int c = input.get(); c >= 0 && c != '\n'; c = input.get()) {
            // The rest of an overlong line is dropped so that it cannot be
            // taken for markup.
            if (line.size() < maxCommentLength)
                line.push_back(static_cast<char>(c));
        }
        setAttribute("Text", line);
        return true;
    }
    if (scanner.skipSpace(false) == '>') {
        scanner.skipChars(1);
        return true;
    }
    // Growing the element's own storage would allocate several times for
    // each element of a long list; scratch grows once for all of them.
    scratch.assign(packed);
    uint32_t gatheredCount = count;
    std::string name;
    std::string value;
    bool closed = false;
    for (;;) {
        const int r = readAttribute(input, name, value);
        if (r < 0)
            break;
        set(scratch, gatheredCount, name, value);
        if (r == '>' || scanner.skipSpace(false) == '>') {
            if (r != '>')
                scanner.skipChars(1);
            closed = true;
            break;
        }
    }
    packed = scratch;
    count = gatheredCount;
    return closed;
}

void Element::setAttribute(const std::string& name, const std::string& value)
{
    set(packed, count, name, value);
}

bool Element::getAttribute(const std::string& name, std::string& out) const
{
    const std::optional<std::string_view> text = value(name);
    if (!text)
        return false;
    out.assign(text->data(), text->size());
    return true;
}

bool Element::getIntAttribute(const std::string& name, int32_t& out) const
{
    const std::optional<std::string_view> text = value(name);
    if (!text)
        return false;
    const LeadingNumber number = scanNumber(*text);
    // Saturate rather than wrap: 2^31 itself is in range only when negative.
    constexpr uint32_t limit = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (number.negative) {
        if (number.overflow || number.magnitude > limit)
            out = std::numeric_limits<int32_t>::min();
        else
            out = -static_cast<int32_t>(number.magnitude);
    } else {
        out = number.overflow || number.magnitude > limit ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(number.magnitude);
    }
    return true;
}

bool Element::getUnsignedAttribute(const std::string& name, uint32_t& out) const
{
    const std::optional<std::string_view> text = value(name);
    if (!text)
        return false;
    const LeadingNumber number = scanNumber(*text);
    if (number.hasDigits) {
        if (number.overflow)
            out = std::numeric_limits<uint32_t>::max();
        else
            out = number.negative ? 0u - number.magnitude : number.magnitude;
    }
    return true;
}

std::optional<std::string> Element::attribute(const std::string& name) const
{
    std::string value;
    if (!getAttribute(name, value))
        return std::nullopt;
    return value;
}

std::optional<int32_t> Element::intValue(const std::string& name) const
{
    int32_t value = 0;
    if (!getIntAttribute(name, value))
        return std::nullopt;
    return value;
}

std::optional<uint32_t> Element::unsignedValue(const std::string& name) const
{
    const std::optional<std::string_view> text = value(name);
    if (!text || !scanNumber(*text).hasDigits)
        return std::nullopt;
    uint32_t value = 0;
    getUnsignedAttribute(name, value);
    return value;
}
