// Percent-encoding for the texts the programs put into addresses: which bytes
// pass as they are differs by where the text goes, the encoding does not.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct PercentEncoding {
    // The bytes copied as they are; every other byte becomes "%" and two
    // hexadecimal digits.
    bool (*keeps)(unsigned char c);
    // A space that is not kept becomes "+" instead of "%20".
    bool spaceAsPlus;
    bool lowerCaseDigits;
};

// A query value of an error report: letters and digits pass, a space becomes
// "+", everything else is escaped with lowercase digits.
extern const PercentEncoding reportValueEncoding;
// An HTTP request target naming the same object: only the bytes that cannot
// stand in a target are escaped (controls, space, DEL and above, "%", "#",
// "?"); "/" and "\" pass.
extern const PercentEncoding requestTargetEncoding;
// One URL path segment: all but the unreserved characters (letters, digits,
// "-", ".", "_", "~") are escaped, "/" and ";" included.
extern const PercentEncoding pathSegmentEncoding;

std::string percentEncode(std::string_view text, const PercentEncoding& encoding);

} // namespace platform
