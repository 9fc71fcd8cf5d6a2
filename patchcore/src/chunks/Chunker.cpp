#include "patchcore/Chunker.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// 256 words from splitmix64 seeded with 0x51554C4C4554434B, written out so
// that no generator, library or compiler can change them.
constexpr uint64_t gearTable[256] = {
    0xe5533096c9710830ULL, 0x6eb580d36ccb18b7ULL, 0xce21c57cbf6e31eaULL, 0x29199b456f7e8b27ULL,
    0x7cd0455c644e00bcULL, 0x789853bb03dfddc6ULL, 0x520693bc8552e517ULL, 0x3020c9f9da101b35ULL,
    0xaa65d9536c9b2749ULL, 0x29dcf7aaadd5d91cULL, 0x85c844db9f17e394ULL, 0x87c7122521770332ULL,
    0x9c960139c76b6b98ULL, 0xc4351888ba4733a2ULL, 0x5f4a4e84e215e4e5ULL, 0xd49a43af38fe0b5fULL,
    0x7835c854cec1348cULL, 0xbf396236b8bd64d5ULL, 0xda633449f30d5ab2ULL, 0xdc014b812f386982ULL,
    0xc28f1df144314f5aULL, 0x7dfeaae8ed977f1fULL, 0xfe5fb8f4a999ad2aULL, 0xad418c876e23ce2bULL,
    0x2fe8fcc52a735df2ULL, 0x78c46fc6e346a61dULL, 0x9561d3371fc8c3ffULL, 0xb1beaac3fee3594fULL,
    0x861355625d8c8993ULL, 0xb13725a363e51200ULL, 0x67dda48f92bedcb9ULL, 0x5cf8a21e48c115c3ULL,
    0xf4186f208d437ee5ULL, 0x0b26e644cc5c5622ULL, 0xe01bd1021cd03ab0ULL, 0x21e6fe3e5afda538ULL,
    0x2fbee8d1f55d2fd5ULL, 0x82c867d31a68591fULL, 0x365a1631481d5182ULL, 0xc145c7907f809121ULL,
    0xe8dadede60a6dad3ULL, 0xdcef014b5043e53bULL, 0xd913d83577b07b35ULL, 0x477f58b1cde0875eULL,
    0x325161fdd1f17c11ULL, 0x14e0ffaeb3d776e1ULL, 0xc2def699480d4942ULL, 0x1a2aa3f1d414129cULL,
    0x0d536a61881943e2ULL, 0x92867dfe07e000d3ULL, 0xf0f0d7524691d6e5ULL, 0x6ca106271e23dfc3ULL,
    0xf25f2bc712a0cac7ULL, 0x309eabdee51d90d5ULL, 0x7ba391bd31d0d3a8ULL, 0xaa0066b2c9ff5a34ULL,
    0x9cca660437cceecfULL, 0x3c97095fad5f1dfaULL, 0x6a6c6d54e409d82fULL, 0xd2b8f5bdf0e8f567ULL,
    0xe09b02591c7e8ce3ULL, 0xf1371647c48c8f69ULL, 0x3a9560d4341d611bULL, 0xa7fee4d20564155dULL,
    0x64dde50c757f5f4cULL, 0x2c2221fb326e30c3ULL, 0x8de99f0f089143efULL, 0x6677681f6cf89f76ULL,
    0xaaa7c7c20c93c7e4ULL, 0xd591e9d1e2d11efeULL, 0x9f6283415fac7b0eULL, 0x29d073dc213e642fULL,
    0x9de9809acd14e201ULL, 0x8b17e87bb86b08f0ULL, 0x3afa1e5cec6b39c2ULL, 0x33c5d3214e595026ULL,
    0xb08010efd7322471ULL, 0x2119d7b6b926b7f6ULL, 0x63ce1d519143ba9dULL, 0x4076d49a62652d29ULL,
    0x5660fea5d7715b59ULL, 0xccf7503df8a033e8ULL, 0xf99382621827f152ULL, 0xf1e2feb3614673f6ULL,
    0x7c945b8843a004dbULL, 0x506d1ac5ffbcff29ULL, 0xec4011855a1a0d76ULL, 0xe294733e41efc76eULL,
    0x15b0ba211de6449aULL, 0x9ae42696f1e23439ULL, 0x1c0dc5e9249884b5ULL, 0x10812111e3c35207ULL,
    0x0a074ea1583ba357ULL, 0xd3db54d18dea43a3ULL, 0xf240fb824d74acc8ULL, 0xb4711d4415f5c920ULL,
    0x3f6cb98b86b25797ULL, 0xa0844316a4d5079bULL, 0xae56988db2b94fd0ULL, 0x9efef08b858d0520ULL,
    0x83feefe273aacb8cULL, 0x5be7b31a31f68039ULL, 0xa0c48bf40c4e83f9ULL, 0xddecff67a4abf3d1ULL,
    0xc6b9b57bec967cbeULL, 0xf26edbfba6bd49feULL, 0x65b063f62d96d43bULL, 0x53c16911836ad548ULL,
    0xcadf7fafe67c9c31ULL, 0xabbb88d094122964ULL, 0x2712becae6e859fbULL, 0xa49b3f442f987198ULL,
    0xb45f490be3ae3448ULL, 0x033a92cd20b04415ULL, 0x53416fc5e8356d11ULL, 0x060bbe5c77a9be17ULL,
    0x178f423a48e660b3ULL, 0x71b6f1bcec37e9d9ULL, 0x310a7030050e87d6ULL, 0xcd339d5b40a45c60ULL,
    0x5ad6e6772a310814ULL, 0x227e40b902d1dfb4ULL, 0xf92f2a6c7ac1c06fULL, 0x3f328b5bea128bd3ULL,
    0x2d52b10825c2b4e6ULL, 0xf7f34fbf72955f8cULL, 0xaae030d4aad0e2b9ULL, 0x09ca2a74023cdf55ULL,
    0xb945a5dc82c5e8b8ULL, 0x9c88208b33f18570ULL, 0xa52d1a01aeba95d4ULL, 0x5292f069e00ea96fULL,
    0x4dcf1ab3aaf45c21ULL, 0x14c86e04916f8215ULL, 0x99de28a6cb2cb25aULL, 0x91a805a3f045dae4ULL,
    0xee21be5f3e41089eULL, 0xdca3c8a7508ecbf8ULL, 0x93308a6b5c923f9cULL, 0xcda2cf7bfc31be23ULL,
    0x7f6117686e7e5423ULL, 0xf1d40bc000e29055ULL, 0xba9b8229db535770ULL, 0x6cea8bdab58c7569ULL,
    0xad6437d5984d8cdcULL, 0xbffad46bb2c0c058ULL, 0xa06521dcd4082b67ULL, 0xe7472234d6c05b22ULL,
    0xe91ccb41dc7d98e1ULL, 0xed6b8b610644cae4ULL, 0xa775ce0ea78f43dfULL, 0xac29de38b31ee511ULL,
    0x52576731676b85acULL, 0x0bba6df4a4349cf4ULL, 0xae257b9969bd3f91ULL, 0x4f29b44bd39d6b4aULL,
    0x9a7f1fe56d453f33ULL, 0x1aa1b3f92007a40fULL, 0x523995eb4c4892baULL, 0x5d22dae3ac59f210ULL,
    0xc125393d796be9d5ULL, 0x6a9d131cd7ad6998ULL, 0xd6782d37d7322543ULL, 0xf115dbc66a5f7d6aULL,
    0xd813d903ad9dc28eULL, 0xd20503f44fedda4aULL, 0xd08f159221a49c1dULL, 0xdc7c274ac2b31255ULL,
    0x6dd10e846314f48eULL, 0xd5b50e0ee2a218c9ULL, 0x77bf037258962043ULL, 0x315f70388e9066d1ULL,
    0xe78f68b6f0f9aee3ULL, 0x79f7a0f66bc593e1ULL, 0x1fe81ba848ad1210ULL, 0x25845ca49012fed0ULL,
    0xfb74f85f80857980ULL, 0xc5a79f3ad20cb6eeULL, 0x39cacb0b91eb073fULL, 0xca9a40bbe4708c73ULL,
    0xa9417f96cd1b14a9ULL, 0x26ad451147d2f9cdULL, 0xb79da894c930c0b4ULL, 0x330b81627bcb927bULL,
    0x010c2091f16244edULL, 0xefd2c1feb591c9d9ULL, 0x7715e9d4ace8fb38ULL, 0x8302da30fef95afeULL,
    0x69dcde837f62f344ULL, 0xce843661651eeed9ULL, 0x7cb180c91508dee3ULL, 0x04473e96d4e8317fULL,
    0x58c9bdad9cb9cc2cULL, 0xab8fe8a9aa476946ULL, 0xf937ad046dc56e3eULL, 0x2ea974f79eba2d19ULL,
    0x9c3eda41d7371531ULL, 0xaf9d59bdf5c33c18ULL, 0x19517f6b3cc8b79aULL, 0xd672a3de5ff0e8acULL,
    0x7972bd3596dbdffdULL, 0xae9b1f3bcd575105ULL, 0x7eb5fc580cf01c55ULL, 0xaa983726d6e44c42ULL,
    0x58b10b01566d40cfULL, 0x06a9ab0616ba8ef3ULL, 0xf944d8527e3f787dULL, 0x7526c28099b47ebdULL,
    0x82c3f6f507150753ULL, 0x8c84cd61a3c8c196ULL, 0x376557ad6f7de6cfULL, 0x84cd1fa04c7a4f25ULL,
    0xf051d5eeea3d27d6ULL, 0xeca5724b200b2347ULL, 0x4338d1e0c654655cULL, 0xb52c0674e2355356ULL,
    0x6dc754173f66ed31ULL, 0xecccad7146c2a289ULL, 0x31f320fc95aa468fULL, 0x24bf14b041acf33eULL,
    0xf3c729e008185e5cULL, 0x7603422d283a010fULL, 0xa898bea0f0fcb493ULL, 0x71b80745f13fc660ULL,
    0xd12d64fb3f23e1a3ULL, 0x53a17d295cd4e26aULL, 0x45018a9660e44be4ULL, 0x37341ec21f5c839bULL,
    0x60b45d0eacd785d3ULL, 0xd6021ead83eb92ebULL, 0xa9739b1b4a1ef002ULL, 0x66ceebfc9521fa96ULL,
    0x807a2fa13f987322ULL, 0x14adbdcbafc698e2ULL, 0xf7d7442b99df9a62ULL, 0x0d9ef3e9ba1663cdULL,
    0x881c7ba50a254afdULL, 0x36ff0c23328cfb0bULL, 0x1280835c893b4518ULL, 0xb055743222c197b9ULL,
    0x47b007d95c4035c4ULL, 0x84cc3d5b06137496ULL, 0x2acac4c4bd5e6854ULL, 0x9a0f8b086bce3859ULL,
    0xe65da5e7c4544adcULL, 0x94d18dadd1ad1203ULL, 0xb43e0237d208fc2fULL, 0xcc22d71fca89b280ULL,
    0x0f84f32efa9eb869ULL, 0x43fafbfa7fdf452dULL, 0x4d5d70b26fb4cebdULL, 0xb34415d5974bc224ULL,
    0xa5e5ce93efedfd02ULL, 0x473a2710bba6d6d5ULL, 0x52f19d36f2774e15ULL, 0x4248a2452468db21ULL,
};

// A boundary where these bits of the rolling hash are all zero. With a left
// shift per byte, bit k of the hash depends on the last k+1 bytes, so the
// bits sit in the upper half: a boundary depends on the last 40 or more
// bytes, never on a short run. 18 bits (1 in 262144) below the average size
// and 14 bits (1 in 16384) above it: FastCDC's normalisation by two levels.
constexpr uint64_t spreadMask(int bits)
{
    uint64_t mask = 0;
    for (int i = 0; i < bits; ++i)
        mask |= uint64_t{1} << (63 - 2 * i);
    return mask;
}
constexpr uint64_t strictMask = spreadMask(18);
constexpr uint64_t looseMask = spreadMask(14);

// The reading buffer: a few maximal chunks at a time keeps the moves of the
// tail (always less than one maximal chunk) rare.
constexpr size_t bufferSize = 16 * Chunker::maxSize;

} // namespace

size_t Chunker::cut(const unsigned char* data, size_t available)
{
    if (available <= minSize)
        return available;
    size_t end = std::min(available, maxSize);
    size_t normal = std::min(end, averageSize);
    uint64_t hash = 0;
    // The hash starts at the minimum size: the bytes before it can never
    // hold a boundary, and skipping them is a quarter of the speed.
    size_t i = minSize;
    for (; i < normal; ++i) {
        hash = (hash << 1) + gearTable[data[i]];
        if ((hash & strictMask) == 0)
            return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + gearTable[data[i]];
        if ((hash & looseMask) == 0)
            return i + 1;
    }
    return end;
}

void Chunker::split(const Reader& read, const Sink& chunk)
{
    std::vector<unsigned char> buffer(bufferSize);
    size_t start = 0;
    size_t filled = 0;
    bool ended = false;
    for (;;) {
        // Keep at least a maximal chunk ahead, so that every cut sees what
        // it would see in the whole input.
        while (!ended && filled - start < maxSize) {
            if (start > 0) {
                std::memmove(buffer.data(), buffer.data() + start, filled - start);
                filled -= start;
                start = 0;
            }
            size_t got = read(buffer.data() + filled, buffer.size() - filled);
            if (got == 0)
                ended = true;
            filled += got;
        }
        if (start == filled)
            return;
        size_t length = cut(buffer.data() + start, filled - start);
        chunk(buffer.data() + start, length);
        start += length;
    }
}

size_t Chunker::cutBlock(const unsigned char* data, size_t available, bool ends, unsigned threads,
                         std::vector<size_t>& lengths)
{
    // Whether a chunk is cut at pos: only with a maximal chunk ahead, unless the input ends here.
    auto cutsAt = [&](size_t pos) { return pos < available && (ends || available - pos >= maxSize); };
    // A part worth a thread of its own, and how far past its end each part
    // is cut, so that the cuts from before it can meet its own there.
    constexpr size_t minPart = 4 * maxSize;
    constexpr size_t overlap = 4 * maxSize;
    const size_t parts = std::max<size_t>(1, std::min<size_t>(threads, available / minPart));
    const size_t partSize = available / parts;

    // The chunk starts of each part after the first, cut from the part's start.
    std::vector<std::vector<size_t>> starts(parts);
    auto cutPart = [&](size_t part) {
        const size_t stop = part + 1 < parts ? (part + 1) * partSize + overlap : available;
        std::vector<size_t>& own = starts[part];
        size_t pos = part * partSize;
        own.push_back(pos);
        while (pos < stop && cutsAt(pos)) {
            pos += cut(data + pos, available - pos);
            own.push_back(pos);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part)
        helpers.emplace_back(cutPart, part);

    size_t pos = 0;
    auto cutHere = [&] {
        const size_t length = cut(data + pos, available - pos);
        lengths.push_back(length);
        pos += length;
    };
    for (size_t part = 1; part < parts; ++part) {
        while (cutsAt(pos) && pos < part * partSize)
            cutHere();
        helpers[part - 1].join();
        const std::vector<size_t>& own = starts[part];
        // In turn up to the first cut the part has too, or past all of its cuts.
        auto found = std::lower_bound(own.begin(), own.end(), pos);
        while (cutsAt(pos) && pos < own.back() && (found == own.end() || *found != pos)) {
            cutHere();
            found = std::lower_bound(found, own.end(), pos);
        }
        if (found == own.end() || *found != pos)
            continue;
        for (; found + 1 != own.end(); ++found)
            lengths.push_back(*(found + 1) - *found);
        pos = own.back();
    }
    while (cutsAt(pos))
        cutHere();
    return pos;
}
