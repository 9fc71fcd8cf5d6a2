// The "Head" element of a patch list. The engine reads it only for a signed
// list: its sequence number and expiry keep an installation from being sent
// back to an older list or held on an old one.
#pragma once

#include <cstdint>

#include "patchcore/Element.h"

class HeadEntry : public Element {
public:
    HeadEntry() : Element("Head") {}

    // "Sequence": one to 19 decimal digits (leading zeros among them), so it fits 64 bits.
    bool getSequence(uint64_t& out) const;
    // "Expires": a UtcTime text, as seconds since 1970.
    bool getExpiry(int64_t& out) const;
};
