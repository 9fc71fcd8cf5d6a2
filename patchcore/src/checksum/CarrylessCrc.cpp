// The checksum as polynomial arithmetic over GF(2). The register after a
// message M of n bits, started from v, is (v x^n + M x^32) mod P, P the
// polynomial 0x04C11DB7 with x^32; v counts as the first 32 bits of M. Bits are
// taken in the reflected order of the table loop: bit 0 of the first byte is
// the highest power. Sixteen bytes loaded little-endian are then a polynomial
// of degree below 128 whose bit k holds the coefficient of x^(127-k); the low
// 64 bits are its upper half H, the high 64 bits its lower half L.
//
// Folding: a block S = H x^64 + L followed by k more bits counts as
// S x^k = H x^(k+64) + L x^k, and mod P that is H (x^(k+64) mod P) + L (x^k mod P):
// two 64 x 32-bit carry-less products of under 96 bits, which XOR into the
// block k bits further on. Four lanes step over 512 bits at a time, then fold
// into one another and over the remaining 16-byte blocks 128 bits at a time.
// What is left is a block that stands for everything before it: its 16 bytes
// and the last few of the data go through zlib's loop from a register of 0.
//
// The constants are computed here from P. In the reflected order a product of
// two 64-bit values comes out one place short (its bit i + j holds the
// coefficient of x^(126-i-j)), so each constant is x^(k-1) mod P, and a
// polynomial of degree below 32 sits in the high half of its 64-bit word.
#include "CarrylessCrc.h"

#include <zlib.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUILLET_CARRYLESS_CRC 1
#endif

namespace {

// zlib's crc32 inverts the register before and after; inverting around it
// leaves the bare register. Only for short runs (under 64 bytes).
uint32_t zlibRegister(uint32_t value, const unsigned char* data, size_t n)
{
    return ~static_cast<uint32_t>(crc32(~value, data, static_cast<uInt>(n)));
}

#ifdef QUILLET_CARRYLESS_CRC

// P's coefficients below x^32, bit i for x^i.
constexpr uint32_t polynomial = 0x04C11DB7;

// x^n mod P, bit i for x^i.
constexpr uint32_t powerModP(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ polynomial : r << 1;
    return r;
}

constexpr uint32_t reversed(uint32_t value)
{
    uint32_t result = 0;
    for (int i = 0; i < 32; ++i)
        result |= ((value >> i) & 1u) << (31 - i);
    return result;
}

// The multiplier that moves a 64-bit half k bits on.
constexpr uint64_t shiftBy(unsigned k)
{
    return uint64_t{reversed(powerModP(k - 1))} << 32;
}

// Worked values of the derivation: x^31 mod P is x^31 itself, x^32 is P's low
// part, x^33 that times x (its top bit is 0, so nothing to reduce), and x^38
// the first power that needs a second reduction.
static_assert(powerModP(31) == 0x80000000u && powerModP(32) == polynomial);
static_assert(powerModP(33) == polynomial << 1);
static_assert(powerModP(38) == ((polynomial << 6) ^ polynomial));
static_assert(shiftBy(32) == 0x0000000100000000u);

constexpr size_t laneBytes = 16;
constexpr size_t stepBytes = 4 * laneBytes;

// Each constant pair: the low word moves the upper half H, the high word the lower half L.
__attribute__((target("pclmul,sse4.1"))) inline __m128i foldOver(__m128i block, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const unsigned char* data)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t foldedRegister(uint32_t value, const unsigned char* data,
                                                                  size_t n)
{
    const __m128i overStep = _mm_set_epi64x(static_cast<long long>(shiftBy(8 * stepBytes)),
                                            static_cast<long long>(shiftBy(8 * stepBytes + 64)));
    const __m128i overLane = _mm_set_epi64x(static_cast<long long>(shiftBy(8 * laneBytes)),
                                            static_cast<long long>(shiftBy(8 * laneBytes + 64)));

    // The starting register is the first 32 bits of the message.
    __m128i lane0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(value)));
    __m128i lane1 = load(data + laneBytes);
    __m128i lane2 = load(data + 2 * laneBytes);
    __m128i lane3 = load(data + 3 * laneBytes);
    data += stepBytes;
    n -= stepBytes;
    for (; n >= stepBytes; data += stepBytes, n -= stepBytes) {
        lane0 = _mm_xor_si128(foldOver(lane0, overStep), load(data));
        lane1 = _mm_xor_si128(foldOver(lane1, overStep), load(data + laneBytes));
        lane2 = _mm_xor_si128(foldOver(lane2, overStep), load(data + 2 * laneBytes));
        lane3 = _mm_xor_si128(foldOver(lane3, overStep), load(data + 3 * laneBytes));
    }
    __m128i block = _mm_xor_si128(foldOver(lane0, overLane), lane1);
    block = _mm_xor_si128(foldOver(block, overLane), lane2);
    block = _mm_xor_si128(foldOver(block, overLane), lane3);
    for (; n >= laneBytes; data += laneBytes, n -= laneBytes)
        block = _mm_xor_si128(foldOver(block, overLane), load(data));

    alignas(16) unsigned char rest[laneBytes];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), block);
    return zlibRegister(zlibRegister(0, rest, laneBytes), data, n);
}

#endif

} // namespace

bool carrylessCrcSupported()
{
#ifdef QUILLET_CARRYLESS_CRC
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

uint32_t advanceCarrylessCrc(uint32_t value, const unsigned char* data, size_t n)
{
#ifdef QUILLET_CARRYLESS_CRC
    if (n >= stepBytes)
        return foldedRegister(value, data, n);
#endif
    return zlibRegister(value, data, n);
}
