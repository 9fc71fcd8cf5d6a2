/*
 * Rewrites text byte by byte, escaping as "%XX" whatever the chosen PercentEncoding does not keep.
 * The three constants pair a test for kept bytes with the two choices of how a space and the hex
 * digits are written.
 */
#include "platform/PercentEncoding.h"

namespace platform {
namespace {

// Fixed classes, so an address does not depend on the process's locale.
bool isAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(unsigned char c)
{
    return isAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool standsInTarget(unsigned char c)
{
    // "%" is not kept, so text that is already escaped is escaped again: "%20" becomes "%2520".
    return c > ' ' && c < 0x7f && c != '%' && c != '#' && c != '?';
}

} // namespace

const PercentEncoding reportValueEncoding{isAlphanumeric, true, true};
const PercentEncoding requestTargetEncoding{standsInTarget, false, false};
const PercentEncoding pathSegmentEncoding{isUnreserved, false, false};

std::string percentEncode(std::string_view text, const PercentEncoding& encoding)
{
    const char* const digits = encoding.lowerCaseDigits ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char byte : text) {
        // Without the unsigned type, a byte above 0x7f could be negative and index outside digits.
        const unsigned char c = static_cast<unsigned char>(byte);
        if (encoding.keeps(c)) {
            out += byte;
        } else if (c == ' ' && encoding.spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            // High half first: "/" is 0x2F, so 2 and 15 give "%2F".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace platform
