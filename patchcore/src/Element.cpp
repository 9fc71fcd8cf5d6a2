/*
 * Reads the attributes of one markup element and hands them out as text or numbers. readBody fills
 * the attribute map through setAttribute; the getters look names up there and convert the text
 * anew on each call. The numeric getters share scanNumber but differ in how they treat signs,
 * overflow and text without digits.
 */
#include "patchcore/Element.h"

#include <limits>

#include "MarkupReader.h"
#include "patchcore/CharClass.h"
#include "patchcore/TextInput.h"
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
LeadingNumber scanNumber(const std::string& text)
{
    LeadingNumber number;
    size_t i = 0;
    while (i < text.size() && CharClass::isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.negative = text[i] == '-';
        ++i;
    }
    // Scanning stops at the first other character, so "12abc" gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number.hasDigits = true;
        if (number.overflow)
            continue;
        const uint32_t digit = static_cast<uint32_t>(text[i] - '0');
        // Tested before multiplying, since the product could wrap: with 429496729 so far, a 5
        // still fits (4294967295) but a 6 sets overflow.
        if (number.magnitude > (std::numeric_limits<uint32_t>::max() - digit) / 10)
            number.overflow = true;
        else
            number.magnitude = number.magnitude * 10 + digit;
    }
    return number;
}

} // namespace

Element::Element(std::string tag) : tag(std::move(tag)) {}

// Returns false only when readAttribute reports an error; attributes stored before that stay in
// the map.
bool Element::readBody(TextInput& input)
{
    TextScanner scanner(input);
    if (tag == "Comment") {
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
    std::string name;
    std::string value;
    for (;;) {
        const int r = readAttribute(input, name, value);
        if (r < 0)
            return false;
        setAttribute(name, value);
        // When readAttribute returns '>' the element has ended and nothing is left to skip,
        // whereas a '>' seen by skipSpace must still be taken off the input.
        if (r == '>')
            return true;
        if (scanner.skipSpace(false) == '>') {
            scanner.skipChars(1);
            return true;
        }
    }
}

void Element::setAttribute(const std::string& name, const std::string& value)
{
    // A name given twice keeps its last value.
    attributes.insert_or_assign(name, value);
}

bool Element::getAttribute(const std::string& name, std::string& out) const
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return false;
    out = it->second;
    return true;
}

// False means the attribute is absent; text without digits still returns true, with out set to 0.
bool Element::getIntAttribute(const std::string& name, int32_t& out) const
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return false;
    const LeadingNumber number = scanNumber(it->second);
    // Saturate rather than wrap: 2^31 itself is in range only when negative.
    constexpr uint32_t limit = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (number.negative) {
        // "-2147483648" has a magnitude one above limit and lands here, which avoids negating a
        // value int32_t cannot hold.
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

// Text without digits returns true but leaves out as it was, so the caller's initial value stands.
bool Element::getUnsignedAttribute(const std::string& name, uint32_t& out) const
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return false;
    const LeadingNumber number = scanNumber(it->second);
    if (number.hasDigits) {
        // A minus sign wraps modulo 2^32, so "-1" gives 4294967295; an overflowing magnitude gives
        // that same maximum whatever its sign.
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
    const auto it = attributes.find(name);
    // Digits are checked here because getUnsignedAttribute returns true without them; intValue
    // makes no such check and gives 0 for "abc".
    if (it == attributes.end() || !scanNumber(it->second).hasDigits)
        return std::nullopt;
    uint32_t value = 0;
    getUnsignedAttribute(name, value);
    return value;
}
