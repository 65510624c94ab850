// MPEG-1 intra-picture decoder: bit reader, headers, macroblocks, integer IDCT, colour conversion.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "picture/mpeg1_internal.h"

namespace halvora::picture {

const uint8_t zigzagOrder[64] = {
     0,  1,  8, 16,  9,  2,  3, 10, 17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The default intra_quantizer_matrix, in scan order.
const uint8_t defaultIntraMatrix[64] = {
     8, 16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27,
    27, 27, 26, 26, 26, 26, 27, 27, 27, 29, 29, 29, 34, 34, 34, 29,
    29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38, 37, 35, 35, 34,
    35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83,
};

// dct_dc_size_luminance, first five bits of the look-ahead below 11111: {size, length}.
static const DcSizeCode kDcLumaShort[32] = {
    {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2},  // 00
    {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2},  // 01
    {0, 3}, {0, 3}, {0, 3}, {0, 3},                                  // 100
    {3, 3}, {3, 3}, {3, 3}, {3, 3},                                  // 101
    {4, 3}, {4, 3}, {4, 3}, {4, 3},                                  // 110
    {5, 4}, {5, 4},                                                  // 1110
    {6, 5},                                                          // 11110
    {0, 0},                                                          // 11111: long table
};
// dct_dc_size_luminance after 11111, indexed by the next four bits.
static const DcSizeCode kDcLumaLong[16] = {
    {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6},  // 111110
    {8, 7}, {8, 7}, {8, 7}, {8, 7},                                  // 1111110
    {9, 8}, {9, 8},                                                  // 11111110
    {10, 9},                                                         // 111111110
    {11, 9},                                                         // 111111111
};
// dct_dc_size_chrominance, first five bits of the look-ahead below 11111.
static const DcSizeCode kDcChromaShort[32] = {
    {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2},  // 00
    {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2},  // 01
    {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2},  // 10
    {3, 3}, {3, 3}, {3, 3}, {3, 3},                                  // 110
    {4, 4}, {4, 4},                                                  // 1110
    {5, 5},                                                          // 11110
    {0, 0},                                                          // 11111: long table
};
// dct_dc_size_chrominance after 11111, indexed by the next five bits.
static const DcSizeCode kDcChromaLong[32] = {
    {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6},  // 111110
    {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6},
    {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7},  // 1111110
    {8, 8}, {8, 8}, {8, 8}, {8, 8},                                  // 11111110
    {9, 9}, {9, 9},                                                  // 111111110
    {10, 10},                                                        // 1111111110
    {11, 10},                                                        // 1111111111
};

// dct_coeff_next as {run, level, length without sign}, in seven tables by the position of the
// look-ahead's leading one; run 64 is end_of_block, run 65 escape. Each row: the code it
// belongs to (s: the sign bit that follows); a code shorter than its table's index fills
// several rows.
static const CoeffCode kCoeffFrom16384[12] = {
    {0, 2, 4},  // 0100s             run 0, level 2
    {2, 1, 4},  // 0101s             run 2, level 1
    {1, 1, 3},  // 011s              run 1, level 1
    {1, 1, 3},  // 011s              run 1, level 1
    {64, 0, 2},  // 10                end_of_block
    {64, 0, 2},  // 10                end_of_block
    {64, 0, 2},  // 10                end_of_block
    {64, 0, 2},  // 10                end_of_block
    {0, 1, 2},  // 11s               run 0, level 1
    {0, 1, 2},  // 11s               run 0, level 1
    {0, 1, 2},  // 11s               run 0, level 1
    {0, 1, 2},  // 11s               run 0, level 1
};
static const CoeffCode kCoeffFrom1024[60] = {
    {65, 0, 6},  // 000001            escape
    {65, 0, 6},  // 000001            escape
    {65, 0, 6},  // 000001            escape
    {65, 0, 6},  // 000001            escape
    {2, 2, 7},  // 0000100s          run 2, level 2
    {2, 2, 7},  // 0000100s          run 2, level 2
    {9, 1, 7},  // 0000101s          run 9, level 1
    {9, 1, 7},  // 0000101s          run 9, level 1
    {0, 4, 7},  // 0000110s          run 0, level 4
    {0, 4, 7},  // 0000110s          run 0, level 4
    {8, 1, 7},  // 0000111s          run 8, level 1
    {8, 1, 7},  // 0000111s          run 8, level 1
    {7, 1, 6},  // 000100s           run 7, level 1
    {7, 1, 6},  // 000100s           run 7, level 1
    {7, 1, 6},  // 000100s           run 7, level 1
    {7, 1, 6},  // 000100s           run 7, level 1
    {6, 1, 6},  // 000101s           run 6, level 1
    {6, 1, 6},  // 000101s           run 6, level 1
    {6, 1, 6},  // 000101s           run 6, level 1
    {6, 1, 6},  // 000101s           run 6, level 1
    {1, 2, 6},  // 000110s           run 1, level 2
    {1, 2, 6},  // 000110s           run 1, level 2
    {1, 2, 6},  // 000110s           run 1, level 2
    {1, 2, 6},  // 000110s           run 1, level 2
    {5, 1, 6},  // 000111s           run 5, level 1
    {5, 1, 6},  // 000111s           run 5, level 1
    {5, 1, 6},  // 000111s           run 5, level 1
    {5, 1, 6},  // 000111s           run 5, level 1
    {13, 1, 8},  // 00100000s         run 13, level 1
    {0, 6, 8},  // 00100001s         run 0, level 6
    {12, 1, 8},  // 00100010s         run 12, level 1
    {11, 1, 8},  // 00100011s         run 11, level 1
    {3, 2, 8},  // 00100100s         run 3, level 2
    {1, 3, 8},  // 00100101s         run 1, level 3
    {0, 5, 8},  // 00100110s         run 0, level 5
    {10, 1, 8},  // 00100111s         run 10, level 1
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {0, 3, 5},  // 00101s            run 0, level 3
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {4, 1, 5},  // 00110s            run 4, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
    {3, 1, 5},  // 00111s            run 3, level 1
};
static const CoeffCode kCoeffFrom512[8] = {
    {16, 1, 10},  // 0000001000s       run 16, level 1
    {5, 2, 10},  // 0000001001s       run 5, level 2
    {0, 7, 10},  // 0000001010s       run 0, level 7
    {2, 3, 10},  // 0000001011s       run 2, level 3
    {1, 4, 10},  // 0000001100s       run 1, level 4
    {15, 1, 10},  // 0000001101s       run 15, level 1
    {14, 1, 10},  // 0000001110s       run 14, level 1
    {4, 2, 10},  // 0000001111s       run 4, level 2
};
static const CoeffCode kCoeffFrom256[16] = {
    {0, 11, 12},  // 000000010000s     run 0, level 11
    {8, 2, 12},  // 000000010001s     run 8, level 2
    {4, 3, 12},  // 000000010010s     run 4, level 3
    {0, 10, 12},  // 000000010011s     run 0, level 10
    {2, 4, 12},  // 000000010100s     run 2, level 4
    {7, 2, 12},  // 000000010101s     run 7, level 2
    {21, 1, 12},  // 000000010110s     run 21, level 1
    {20, 1, 12},  // 000000010111s     run 20, level 1
    {0, 9, 12},  // 000000011000s     run 0, level 9
    {19, 1, 12},  // 000000011001s     run 19, level 1
    {18, 1, 12},  // 000000011010s     run 18, level 1
    {1, 5, 12},  // 000000011011s     run 1, level 5
    {3, 3, 12},  // 000000011100s     run 3, level 3
    {0, 8, 12},  // 000000011101s     run 0, level 8
    {6, 2, 12},  // 000000011110s     run 6, level 2
    {17, 1, 12},  // 000000011111s     run 17, level 1
};
static const CoeffCode kCoeffFrom128[16] = {
    {10, 2, 13},  // 0000000010000s    run 10, level 2
    {9, 2, 13},  // 0000000010001s    run 9, level 2
    {5, 3, 13},  // 0000000010010s    run 5, level 3
    {3, 4, 13},  // 0000000010011s    run 3, level 4
    {2, 5, 13},  // 0000000010100s    run 2, level 5
    {1, 7, 13},  // 0000000010101s    run 1, level 7
    {1, 6, 13},  // 0000000010110s    run 1, level 6
    {0, 15, 13},  // 0000000010111s    run 0, level 15
    {0, 14, 13},  // 0000000011000s    run 0, level 14
    {0, 13, 13},  // 0000000011001s    run 0, level 13
    {0, 12, 13},  // 0000000011010s    run 0, level 12
    {26, 1, 13},  // 0000000011011s    run 26, level 1
    {25, 1, 13},  // 0000000011100s    run 25, level 1
    {24, 1, 13},  // 0000000011101s    run 24, level 1
    {23, 1, 13},  // 0000000011110s    run 23, level 1
    {22, 1, 13},  // 0000000011111s    run 22, level 1
};
static const CoeffCode kCoeffFrom64[16] = {
    {0, 31, 14},  // 00000000010000s   run 0, level 31
    {0, 30, 14},  // 00000000010001s   run 0, level 30
    {0, 29, 14},  // 00000000010010s   run 0, level 29
    {0, 28, 14},  // 00000000010011s   run 0, level 28
    {0, 27, 14},  // 00000000010100s   run 0, level 27
    {0, 26, 14},  // 00000000010101s   run 0, level 26
    {0, 25, 14},  // 00000000010110s   run 0, level 25
    {0, 24, 14},  // 00000000010111s   run 0, level 24
    {0, 23, 14},  // 00000000011000s   run 0, level 23
    {0, 22, 14},  // 00000000011001s   run 0, level 22
    {0, 21, 14},  // 00000000011010s   run 0, level 21
    {0, 20, 14},  // 00000000011011s   run 0, level 20
    {0, 19, 14},  // 00000000011100s   run 0, level 19
    {0, 18, 14},  // 00000000011101s   run 0, level 18
    {0, 17, 14},  // 00000000011110s   run 0, level 17
    {0, 16, 14},  // 00000000011111s   run 0, level 16
};
static const CoeffCode kCoeffFrom16[32] = {
    {0, 40, 15},  // 000000000010000s  run 0, level 40
    {0, 39, 15},  // 000000000010001s  run 0, level 39
    {0, 38, 15},  // 000000000010010s  run 0, level 38
    {0, 37, 15},  // 000000000010011s  run 0, level 37
    {0, 36, 15},  // 000000000010100s  run 0, level 36
    {0, 35, 15},  // 000000000010101s  run 0, level 35
    {0, 34, 15},  // 000000000010110s  run 0, level 34
    {0, 33, 15},  // 000000000010111s  run 0, level 33
    {0, 32, 15},  // 000000000011000s  run 0, level 32
    {1, 14, 15},  // 000000000011001s  run 1, level 14
    {1, 13, 15},  // 000000000011010s  run 1, level 13
    {1, 12, 15},  // 000000000011011s  run 1, level 12
    {1, 11, 15},  // 000000000011100s  run 1, level 11
    {1, 10, 15},  // 000000000011101s  run 1, level 10
    {1, 9, 15},  // 000000000011110s  run 1, level 9
    {1, 8, 15},  // 000000000011111s  run 1, level 8
    {1, 18, 16},  // 0000000000010000s run 1, level 18
    {1, 17, 16},  // 0000000000010001s run 1, level 17
    {1, 16, 16},  // 0000000000010010s run 1, level 16
    {1, 15, 16},  // 0000000000010011s run 1, level 15
    {6, 3, 16},  // 0000000000010100s run 6, level 3
    {16, 2, 16},  // 0000000000010101s run 16, level 2
    {15, 2, 16},  // 0000000000010110s run 15, level 2
    {14, 2, 16},  // 0000000000010111s run 14, level 2
    {13, 2, 16},  // 0000000000011000s run 13, level 2
    {12, 2, 16},  // 0000000000011001s run 12, level 2
    {11, 2, 16},  // 0000000000011010s run 11, level 2
    {31, 1, 16},  // 0000000000011011s run 31, level 1
    {30, 1, 16},  // 0000000000011100s run 30, level 1
    {29, 1, 16},  // 0000000000011101s run 29, level 1
    {28, 1, 16},  // 0000000000011110s run 28, level 1
    {27, 1, 16},  // 0000000000011111s run 27, level 1
};

// Colour terms for chroma values -512..511, each product shifted arithmetically.
struct ColourTables {
    int32_t cbToBlue[1024], cbToGreen[1024], crToRed[1024], crToGreen[1024];
};
static constexpr ColourTables makeColourTables() {
    ColourTables t{};
    for (int v = -512; v < 512; ++v) {
        t.cbToBlue[v + 512] = (v * 3629) >> 11;
        t.cbToGreen[v + 512] = (v * -11) >> 5;
        t.crToRed[v + 512] = (v * 11485) >> 13;
        t.crToGreen[v + 512] = (v * -2925) >> 12;
    }
    return t;
}
static constexpr ColourTables kColour = makeColourTables();

static int chromaIndex(int32_t v) { return std::clamp<int32_t>(v, -512, 511) + 512; }
int32_t cbToBlue(int32_t cb) { return kColour.cbToBlue[chromaIndex(cb)]; }
int32_t cbToGreen(int32_t cb) { return kColour.cbToGreen[chromaIndex(cb)]; }
int32_t crToRed(int32_t cr) { return kColour.crToRed[chromaIndex(cr)]; }
int32_t crToGreen(int32_t cr) { return kColour.crToGreen[chromaIndex(cr)]; }

uint32_t peekBits(const BitReader& d, int n) {
    const size_t byte = d.bitPosition >> 3;
    uint32_t word;
    if (byte + 4 <= d.length) {
        const uint8_t* p = d.stream + byte;
        word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    } else {
        word = 0;
        for (size_t i = 0; i < 4; ++i) word = word << 8 | (byte + i < d.length ? d.stream[byte + i] : 0u);
    }
    word <<= d.bitPosition & 7;
    return n == 32 ? word : word >> (32 - n);
}

void skipBits(BitReader& d, int n) { d.bitPosition += size_t(n); }

uint32_t readBits(BitReader& d, int n) {
    const uint32_t v = peekBits(d, n);
    d.bitPosition += size_t(n);
    return v;
}

uint32_t readBit(BitReader& d) {
    const size_t byte = d.bitPosition >> 3;
    const uint32_t bit = byte < d.length ? (d.stream[byte] >> (7 - (d.bitPosition & 7))) & 1u : 0u;
    d.bitPosition += 1;
    return bit;
}

bool nextStartCode(BitReader& d) {
    d.bitPosition = (d.bitPosition + 7) & ~size_t(7);
    for (;;) {
        if ((d.bitPosition >> 3) + 4 > d.length) return false;
        if (peekBits(d, 24) == 0x000001) return true;
        d.bitPosition += 8;
    }
}

bool parseHeaders(Mpeg1Decoder& d, const uint8_t* stream, size_t length) {
    for (int k = 0; k < 64; ++k) d.intraMatrix[k] = defaultIntraMatrix[k];
    d.stream = stream;
    d.length = length;
    d.bitPosition = 0;
    if (readBits(d, 32) != 0x000001B3) return false;
    d.horizontalSize = int(readBits(d, 12));
    d.verticalSize = int(readBits(d, 12));
    // pel_aspect_ratio, picture_rate, bit_rate, marker, vbv_buffer_size, constrained flag
    skipBits(d, 38);
    if (readBit(d))
        for (int k = 0; k < 64; ++k) d.intraMatrix[k] = int32_t(readBits(d, 8));
    if (readBit(d)) skipBits(d, 512);
    d.mbWidth = (d.horizontalSize + 15) >> 4;
    d.mbHeight = (d.verticalSize + 15) >> 4;
    for (;;) {
        if (!nextStartCode(d)) return false;
        const uint32_t code = readBits(d, 32);
        if (code == 0x00000100) break;
        if (code == 0x000001B8) {
            skipBits(d, 27);  // time_code, closed_gop, broken_link
            continue;
        }
        if (code != 0x000001B2) return false;
    }
    // Picture header: temporal_reference, picture_coding_type (intra only), vbv_delay, extra bytes.
    skipBits(d, 10);
    if (readBits(d, 3) != 1) return false;
    skipBits(d, 16);
    while (readBit(d)) skipBits(d, 8);
    // User data after the picture header.
    for (;;) {
        if (!nextStartCode(d)) return false;
        if (peekBits(d, 32) != 0x000001B2) break;
        skipBits(d, 32);
    }
    d.mbCount = d.mbWidth * d.mbHeight;
    return true;
}

DcSizeCode lookupDcSize(int component, uint32_t v) {
    if (component == 0) return v < 992 ? kDcLumaShort[v >> 5] : kDcLumaLong[(v >> 1) - 496];
    return v < 992 ? kDcChromaShort[v >> 5] : kDcChromaLong[v - 992];
}

const CoeffCode& lookupCoeff(uint32_t w) {
    if (w >= 16384) return kCoeffFrom16384[(w >> 12) - 4];
    if (w >= 1024) return kCoeffFrom1024[(w >> 8) - 4];
    if (w >= 512) return kCoeffFrom512[(w >> 6) - 8];
    if (w >= 256) return kCoeffFrom256[(w >> 4) - 16];
    if (w >= 128) return kCoeffFrom128[(w >> 3) - 16];
    if (w >= 64) return kCoeffFrom64[(w >> 2) - 16];
    if (w >= 32) return kCoeffFrom16[(w >> 1) - 16];
    return kCoeffFrom16[w];
}

int32_t dequantise(int level, int weight, int qscale) {
    int32_t m = ((level < 0 ? -level : level) * weight * qscale) >> 3;
    if ((m & 1) == 0 && m != 0) m -= 1;
    return level < 0 ? std::max(-m, -2048) : std::min(m, 2047);
}

static inline bool blockDecode(Mpeg1Decoder& d, int b, int32_t* coeff) {
    // The reader and the tables in locals: coeff lies inside d.
    BitReader r = d;
    const int32_t* matrix = d.intraMatrix;
    const int qscale = d.quantiserScale;
    const int c = b < 4 ? 0 : b - 3;
    std::memset(coeff, 0, 64 * sizeof(int32_t));
    // DC prediction
    const DcSizeCode dc = lookupDcSize(c, peekBits(r, 10));
    skipBits(r, dc.length);
    int32_t diff = 0;
    if (dc.size != 0) {
        diff = int32_t(readBits(r, dc.size));
        if (((diff >> (dc.size - 1)) & 1) == 0) diff = diff + 1 - (1 << dc.size);
    }
    d.dcPredictor[c] += diff;
    coeff[0] = int32_t(std::clamp<int64_t>(int64_t(d.dcPredictor[c]) * 8, -2048, 2047));
    // AC coefficients
    int last = 0, rows = 0;
    bool ended = false;
    for (int p = 1;;) {
        // The look-ahead word holds at least 25 exact bits: a code of up to 16 and its sign.
        const uint32_t ahead = peekBits(r, 32);
        const uint32_t w = ahead >> 16;
        if (w < 16) break;
        const CoeffCode& code = lookupCoeff(w);
        int level;
        if (code.run < 64) {
            p += code.run;
            level = (ahead << code.length) >> 31 ? -code.level : code.level;
            skipBits(r, code.length + 1);
        } else if (code.run == 64) {
            skipBits(r, code.length);
            ended = true;
            break;
        } else {
            skipBits(r, code.length);
            p += int(readBits(r, 6));
            const uint32_t l = readBits(r, 8);
            if (l == 0)
                level = int(readBits(r, 8));
            else if (l == 128)
                level = int(readBits(r, 8)) - 256;
            else
                level = int(int8_t(uint8_t(l)));
        }
        if (p > 63) break;
        // Dequantise, oddify
        coeff[zigzagOrder[p]] = dequantise(level, matrix[p], qscale);
        rows |= 1 << (zigzagOrder[p] >> 3);
        last = p;
        ++p;
    }
    static_cast<BitReader&>(d) = r;
    d.lastScanPosition = last;
    d.acRows = rows;
    return ended;
}

bool decodeBlock(Mpeg1Decoder& d, int b, int32_t* coeff) { return blockDecode(d, b, coeff); }

// Coefficients are within -2048..2047, so every intermediate fits in 64 bits and every output
// in 32; for the streams we carry the 64-bit arithmetic gives the 32-bit results. A column or row
// whose inputs after the first are all zero takes the short way, which gives the same values:
// every output of the column is x0 * 128, every output of the row (x0 + 512) >> 10.
static inline void columnPass(int32_t* x) {
    if ((x[8] | x[16] | x[24] | x[32] | x[40] | x[48] | x[56]) == 0) {
        const int32_t v = x[0] * 128;
        for (int k = 0; k < 64; k += 8) x[k] = v;
        return;
    }
    const int64_t x0 = x[0], x1 = x[8], x2 = x[16], x3 = x[24];
    const int64_t x4 = x[32], x5 = x[40], x6 = x[48], x7 = x[56];
    // Odd part
    const int64_t p1 = 5681 * x1 + 1130 * x7, p7 = 1130 * x1 - 5681 * x7;
    const int64_t p3 = 4816 * x3 + 3218 * x5, p5 = 4816 * x5 - 3218 * x3;
    // Even part
    const int64_t s0 = (x0 + x4) * 4096 + 16, s1 = (x0 - x4) * 4096 + 16;
    const int64_t q2 = 5352 * x2 + 2217 * x6, q6 = 2217 * x2 - 5352 * x6;
    const int64_t t = ((p1 - p3 + p7 - p5) * 181 + 128) >> 8;
    const int64_t u = ((p1 - p3 - p7 + p5) * 181 + 128) >> 8;
    x[0] = int32_t((s0 + q2 + p1 + p3) >> 5);
    x[8] = int32_t((s1 + q6 + t) >> 5);
    x[16] = int32_t((s1 - q6 + u) >> 5);
    x[24] = int32_t((s0 - q2 + p7 + p5) >> 5);
    x[32] = int32_t((s0 - q2 - p7 - p5) >> 5);
    x[40] = int32_t((s1 - q6 - u) >> 5);
    x[48] = int32_t((s1 + q6 - t) >> 5);
    x[56] = int32_t((s0 + q2 - p1 - p3) >> 5);
}

// out may be row itself: every input is read before the first output is written.
static inline void rowPass(const int32_t* row, int32_t* out) {
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
        const int32_t v = (row[0] + 512) >> 10;
        for (int k = 0; k < 8; ++k) out[k] = v;
        return;
    }
    const int64_t x0 = row[0], x1 = row[1], x2 = row[2], x3 = row[3];
    const int64_t x4 = row[4], x5 = row[5], x6 = row[6], x7 = row[7];
    const int64_t m = (x1 + x7) * 1130 + 2048;
    const int64_t P1 = (m + 4551 * x1) >> 12, P7 = (m - 6811 * x7) >> 12;
    const int64_t o = (x3 + x5) * 4816 + 2048;
    const int64_t P3 = (o - 1598 * x5) >> 12, P5 = (o - 8034 * x3) >> 12;
    const int64_t r = (x2 + x6) * 2217 + 2048;
    const int64_t Q2 = (r + 3135 * x2) >> 12, Q6 = (r - 7569 * x6) >> 12;
    const int64_t S0 = x0 + x4, S1 = x0 - x4;
    const int64_t T = ((P1 - P3 + P7 - P5) * 181 + 128) >> 8;
    const int64_t U = ((P1 - P3 - P7 + P5) * 181 + 128) >> 8;
    out[0] = int32_t((S0 + Q2 + P1 + P3 + 512) >> 10);
    out[1] = int32_t((S1 + Q6 + T + 512) >> 10);
    out[2] = int32_t((S1 - Q6 + U + 512) >> 10);
    out[3] = int32_t((S0 - Q2 + P7 + P5 + 512) >> 10);
    out[4] = int32_t((S0 - Q2 - P7 - P5 + 512) >> 10);
    out[5] = int32_t((S1 - Q6 - U + 512) >> 10);
    out[6] = int32_t((S1 + Q6 - T + 512) >> 10);
    out[7] = int32_t((S0 + Q2 - P1 - P3 + 512) >> 10);
}

void idctColumn(int32_t* block, int c) { columnPass(block + c); }
void idctRow(const int32_t* row, int32_t* out) { rowPass(row, out); }

uint32_t packPixel(int32_t r, int32_t g, int32_t b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// One row of 16 pixels: luminance samples (128 below their value) plus each pixel's three colour
// offsets, each sum clamped to 0..255. With SSE2 the two saturating packs do the clamp.
static inline void convertRow(const int32_t* y, const int32_t* red, const int32_t* green, const int32_t* blue,
                              uint32_t* out) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi32(128);
    auto channel = [&](const int32_t* offset) {
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i* yv = reinterpret_cast<const __m128i*>(y + 8 * h);
            const __m128i* ov = reinterpret_cast<const __m128i*>(offset + 8 * h);
            const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(yv), bias), _mm_loadu_si128(ov));
            const __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(yv + 1), bias), _mm_loadu_si128(ov + 1));
            half[h] = _mm_packs_epi32(a, b);
        }
        return _mm_packus_epi16(half[0], half[1]);
    };
    const __m128i r = channel(red), g = channel(green), b = channel(blue), zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i r0Lo = _mm_unpacklo_epi8(r, zero), r0Hi = _mm_unpackhi_epi8(r, zero);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, r0Lo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, r0Lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, r0Hi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, r0Hi));
#else
    for (int x = 0; x < 16; ++x) {
        const int32_t v = y[x] + 128;
        out[x] = packPixel(v + red[x], v + green[x], v + blue[x]);
    }
#endif
}

// Converts macroblockWork's samples to pixels: each chroma sample serves a 2 x 2 block of
// luminance samples. Rows go to out with the given pitch.
static void convertMacroblock(const int32_t* work, uint32_t* out, size_t pitch) {
    const int32_t* cbArea = work + 256;
    const int32_t* crArea = work + 320;
    int32_t red[16], green[16], blue[16];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const int cb = chromaIndex(cbArea[i * 8 + j]), cr = chromaIndex(crArea[i * 8 + j]);
            red[2 * j] = red[2 * j + 1] = kColour.crToRed[cr];
            green[2 * j] = green[2 * j + 1] = kColour.cbToGreen[cb] + kColour.crToGreen[cr];
            blue[2 * j] = blue[2 * j + 1] = kColour.cbToBlue[cb];
        }
        convertRow(work + (2 * i) * 16, red, green, blue, out + (2 * i) * pitch);
        convertRow(work + (2 * i + 1) * 16, red, green, blue, out + (2 * i + 1) * pitch);
    }
}

// Sets every pixel to 0 except those of macroblocks 0..count-1 in row-major order.
static void clearAllBut(Picture& picture, int mbWidth, int count) {
    const int fullBands = mbWidth > 0 ? count / mbWidth : 0, partial = mbWidth > 0 ? count % mbWidth : 0;
    for (int y = 0; y < picture.height; ++y) {
        const int band = y / 16;
        const int covered = std::min(picture.width, band < fullBands ? mbWidth * 16 : band == fullBands ? partial * 16 : 0);
        uint32_t* row = picture.data() + size_t(y) * size_t(picture.width);
        std::fill(row + covered, row + picture.width, 0u);
    }
}

static bool decodeSlices(Mpeg1Decoder& d, Picture& picture);

bool decodeMacroblocks(Mpeg1Decoder& d, Picture& picture) {
    // Pixels no macroblock writes are cleared: while macroblocks arrive in order from address 0
    // only what follows them is, once at the end; the first jump clears the rest at once.
    d.inOrderMacroblocks = 0;
    d.pictureCleared = false;
    const bool complete = decodeSlices(d, picture);
    if (!d.pictureCleared) clearAllBut(picture, d.mbWidth, d.inOrderMacroblocks);
    return complete;
}

static bool decodeSlices(Mpeg1Decoder& d, Picture& picture) {
    d.mbAddress = 0;
    d.macroblocksDecoded = 0;
    d.quantisedMacroblocks = 0;
    int32_t* work = d.macroblockWork;
    int32_t* coeff = work + 320;
    for (;;) {
        if (peekBits(d, 23) == 0) {
            if (d.mbAddress >= d.mbCount) return nextStartCode(d);
            if (!nextStartCode(d)) return false;
            const uint32_t code = readBits(d, 32);
            if (code < 0x00000101 || code > 0x000001AF) return false;
            d.quantiserScale = int(readBits(d, 5));
            while (readBit(d)) skipBits(d, 8);
            d.mbAddress = int(code - 0x101) * d.mbWidth;
            d.dcPredictor[0] = d.dcPredictor[1] = d.dcPredictor[2] = 0;
        }
        if (d.mbAddress >= d.mbCount) return false;
        // macroblock_address_increment: only an increment of one
        if (!readBit(d)) return false;
        // macroblock_type: intra, or intra with quantiser
        if (!readBit(d)) {
            if (!readBit(d)) return false;
            d.quantiserScale = int(readBits(d, 5));
            ++d.quantisedMacroblocks;
        }
        for (int b = 0; b < 6; ++b) {
            if (!blockDecode(d, b, coeff)) return false;
            int32_t* dst = b < 4 ? work + 8 * (b >> 1) * 16 + 8 * (b & 1) : work + (b == 4 ? 256 : 320);
            const int stride = b < 4 ? 16 : 8;
            if (d.lastScanPosition == 0) {
                // DC only: both passes give (coefficient x 128 + 512) >> 10 everywhere.
                const int32_t v = (coeff[0] * 128 + 512) >> 10;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c) dst[r * stride + c] = v;
                continue;
            }
            if (d.acRows == 1) {
                // Only row 0 coded: every column pass gives x0 x 128 down its column, so all
                // eight rows are the same row.
                int32_t row[8];
                for (int c = 0; c < 8; ++c) row[c] = coeff[c] * 128;
                rowPass(row, row);
                for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, row, sizeof(row));
                continue;
            }
            for (int c = 0; c < 8; ++c) columnPass(coeff + c);
            for (int r = 0; r < 8; ++r) rowPass(coeff + r * 8, dst + r * stride);
        }
        // A macroblock whose last codes were completed by the zeros past the end is not written.
        if (d.bitPosition > d.length * 8) return false;
        if (!d.pictureCleared && d.mbAddress != d.inOrderMacroblocks) {
            clearAllBut(picture, d.mbWidth, d.inOrderMacroblocks);
            d.pictureCleared = true;
        }
        if (!d.pictureCleared) ++d.inOrderMacroblocks;
        // Into the Picture, clipped to its size.
        const int x0 = (d.mbAddress % d.mbWidth) * 16, y0 = (d.mbAddress / d.mbWidth) * 16;
        const int w = std::min(16, picture.width - x0), h = std::min(16, picture.height - y0);
        const size_t pitch = size_t(picture.width);
        if (w == 16 && h == 16) {
            convertMacroblock(work, picture.data() + size_t(y0) * pitch + size_t(x0), pitch);
        } else if (w > 0 && h > 0) {
            uint32_t pixels[256];
            convertMacroblock(work, pixels, 16);
            for (int y = 0; y < h; ++y)
                std::memcpy(picture.data() + size_t(y0 + y) * pitch + size_t(x0), pixels + y * 16,
                            size_t(w) * sizeof(uint32_t));
        }
        ++d.macroblocksDecoded;
        ++d.mbAddress;
    }
}

Picture decodePicture(int width, int height, const uint8_t* stream, size_t length, DecodeReport* report) {
    // Not cleared here: decodeMacroblocks clears what it does not write.
    Picture picture;
    picture.width = std::max(width, 0);
    picture.height = std::max(height, 0);
    picture.pixels = std::make_unique_for_overwrite<uint32_t[]>(picture.pixelCount());
    Mpeg1Decoder d;
    const bool accepted = parseHeaders(d, stream, length);
    const bool complete = accepted && decodeMacroblocks(d, picture);
    if (!accepted) clearAllBut(picture, 0, 0);
    if (report) {
        report->headersAccepted = accepted;
        report->horizontalSize = d.horizontalSize;
        report->verticalSize = d.verticalSize;
        report->mbCount = d.mbCount;
        report->macroblocksDecoded = d.macroblocksDecoded;
        report->complete = complete;
    }
    return picture;
}

bool readPictureSize(const uint8_t* stream, size_t length, int* width, int* height) {
    if (length < 7 || stream[0] != 0 || stream[1] != 0 || stream[2] != 1 || stream[3] != 0xB3) return false;
    *width = stream[4] << 4 | stream[5] >> 4;
    *height = (stream[5] & 0x0F) << 8 | stream[6];
    return true;
}

}  // namespace halvora::picture
