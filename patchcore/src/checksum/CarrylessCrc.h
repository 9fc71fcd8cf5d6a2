// The checksum register advanced with the processor's carry-less multiply
// (PCLMULQDQ), 64 bytes a step in four 128-bit lanes. It computes what the
// one-byte table loop of Crc32 computes; the Windows build runs on it, the
// other builds keep it for comparison.
#pragma once

#include <cstddef>
#include <cstdint>

// True when this processor has the instructions it needs (PCLMULQDQ, SSE4.1).
bool carrylessCrcSupported();

// The contract of advanceCrcRegister (CrcRegister.h); call it only where
// carrylessCrcSupported() is true.
uint32_t advanceCarrylessCrc(uint32_t value, const unsigned char* data, size_t n);
