// The build tag and how its version numbers are read.
#include "appcore/Version.h"

#include <limits>

#include "patchcore/CharClass.h"
#include "patchcore/UnsignedNumber.h"

// The build defines the tag from the project's version (appcore/CMakeLists.txt).
const std::string buildTag = QUILLET_BUILD_TAG;

namespace {

// One "%d" conversion: white space, an optional sign, at least one digit.
// Values beyond 32 bits saturate instead of overflowing.
bool readNumber(const std::string& text, size_t& pos, int32_t& number)
{
    size_t i = pos;
    while (i < text.size() && CharClass::isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t digits = UnsignedNumber::digitsAt(text, i);
    if (digits == 0)
        return false;

    // Every digit is read; a magnitude past the limit counts as the limit.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    const auto magnitude = static_cast<int64_t>(
        UnsignedNumber::parse(std::string_view(text).substr(i, digits), 0, limit).value_or(limit));
    i += digits;
    if (negative)
        number = magnitude >= limit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-magnitude);
    else
        number = magnitude >= limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
    pos = i;
    return true;
}

} // namespace

void parseVersion(const std::string& tag, int32_t& major, int32_t& minor, int32_t& patch)
{
    major = 0;
    minor = 0;
    patch = 0;

    size_t start = 0;
    int underscores = 0;
    for (size_t i = tag.size(); i > 0; --i) {
        if (tag[i - 1] == '_' && ++underscores == 3) {
            start = i;
            break;
        }
    }

    int32_t* const targets[] = {&major, &minor, &patch};
    size_t pos = start;
    for (size_t k = 0; k < 3; ++k) {
        if (k > 0) {
            if (pos >= tag.size() || tag[pos] != '_')
                return;
            ++pos;
        }
        if (!readNumber(tag, pos, *targets[k]))
            return;
    }
}
