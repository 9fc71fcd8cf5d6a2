// ISA-L's carry-less-multiply CRC computes the common CRC-32, which inverts the
// register before and after; inverting around it leaves the bare register.
#include "checksum/CrcRegister.h"

#include <isa-l/crc.h>

uint32_t advanceCrcRegister(uint32_t value, const unsigned char* data, size_t n)
{
    return ~crc32_gzip_refl(~value, data, static_cast<uint64_t>(n));
}
