// A size as the publisher prints it: in the unit that fits, so that a 19 KiB
// file reads "19.0 KiB", not "0.0 MiB".
#pragma once

#include <cstdint>
#include <string>

class SizeText {
public:
    // "0 bytes", "1 byte" and "1023 bytes" below 1 KiB; then one decimal in
    // KiB below 1 MiB, MiB below 1 GiB, GiB from there on. A value that would
    // round up to 1024 of a unit is given in the next one ("1.0 MiB").
    static std::string of(int64_t bytes);
};
