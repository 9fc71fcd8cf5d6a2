// The fast inner loop of the file checksum, one implementation per build.
#pragma once

#include <cstddef>
#include <cstdint>

// Advances the checksum register over n bytes: the result equals the one-byte
// table loop of Crc32 (initial value as given, no inversion on either side).
uint32_t advanceCrcRegister(uint32_t value, const unsigned char* data, size_t n);
