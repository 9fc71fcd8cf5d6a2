// Content-defined chunking: cuts a file where its own bytes say, so that an
// insertion or a change moves only the boundaries next to it and every other
// chunk keeps its bytes, and with them its hash. FastCDC: a gear hash rolled
// over the bytes, a boundary where its masked bits are all zero; a stricter
// mask below the average size and a looser one above it keep the sizes close
// to the average. The gear table is fixed in the source and the arithmetic
// is on 64-bit unsigned words only, so the same bytes give the same chunks
// on every platform and in every release; changing either would make every
// published chunk store useless to the clients, which is what the table of
// fixed boundaries in the tests guards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Chunker {
public:
    // 16, 64 and 256 KiB. The average sets the cost of a change: a changed
    // byte costs about one chunk, so a smaller average fetches less for
    // scattered changes but names more chunks: 4096 of them for a 256 MiB
    // file, an index of some 160 KiB and one request each. Below 16 KiB a
    // chunk's request and its index line weigh more than its bytes; past
    // 256 KiB a file without boundaries (zeros, a run of one byte) still
    // splits into pieces that are fetched and retried on their own.
    static constexpr size_t minSize = 16 * 1024;
    static constexpr size_t averageSize = 64 * 1024;
    static constexpr size_t maxSize = 256 * 1024;

    // The length of the chunk that starts at data. It depends on the first
    // maxSize bytes only, so `available` must be at least maxSize unless
    // the input ends within it (then it is all that is left).
    static size_t cut(const unsigned char* data, size_t available);

    // The chunks at the start of a block of available bytes, as cut() gives
    // them one after another while a maximal chunk lies ahead of the next
    // (or, when the input ends with the block, up to its end): their lengths
    // are appended to lengths, and the bytes they cover answered. A large
    // block is cut in parts on up to threads threads at once, each part from
    // its own start; the cuts coming from before a part fall in step with
    // its own within a few chunks (a cut depends only on the bytes from the
    // chunk's start), and from that cut on the part's are taken. Where they
    // never meet (a long run of one byte), the part is cut again in turn: the
    // answer is always that of cutting one chunk after another.
    static size_t cutBlock(const unsigned char* data, size_t available, bool ends, unsigned threads,
                           std::vector<size_t>& lengths);

    // Fills the buffer it is given with the next bytes of the input and
    // returns how many; 0 at the end. Errors are the reader's to raise.
    using Reader = std::function<size_t(unsigned char* buffer, size_t capacity)>;
    // Called once per chunk, in order; the bytes are valid during the call.
    using Sink = std::function<void(const unsigned char* data, size_t length)>;

    // Splits a whole stream, whatever the sizes the reader hands over.
    static void split(const Reader& read, const Sink& chunk);
};
