// The build's register loop where ISA-L is not packaged (Windows): our own
// carry-less multiply where the processor has it (over three times zlib's
// rate, as fast as ISA-L's: bench/CrcRegisterBench), else zlib's crc32.
#include "checksum/CrcRegister.h"

#include "checksum/CarrylessCrc.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

uint32_t advanceCrcRegister(uint32_t value, const unsigned char* data, size_t n)
{
    static const bool carryless = carrylessCrcSupported();
    if (carryless)
        return advanceCarrylessCrc(value, data, n);
    // zlib's crc32 inverts the register before and after; inverting around it
    // leaves the bare register. It counts in uInt; larger blocks go in pieces.
    constexpr size_t piece = std::numeric_limits<uInt>::max();
    unsigned long state = ~value;
    while (n > 0) {
        const size_t take = std::min(n, piece);
        state = crc32(state, data, static_cast<uInt>(take));
        data += take;
        n -= take;
    }
    return ~static_cast<uint32_t>(state);
}
