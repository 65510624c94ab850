// MPEG-1 intra-picture decoder: bit reader, headers, slices, macroblocks and blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include "picture/mpeg1_internal.h"

namespace halvora::picture {

// Start codes, as 32-bit words read at a byte boundary.
static constexpr uint32_t kPictureStartCode = 0x00000100;
static constexpr uint32_t kFirstSliceStartCode = 0x00000101;  // slice_vertical_position 1
static constexpr uint32_t kLastSliceStartCode = 0x000001AF;
static constexpr uint32_t kUserDataStartCode = 0x000001B2;
static constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
static constexpr uint32_t kSequenceEndCode = 0x000001B7;
static constexpr uint32_t kGroupStartCode = 0x000001B8;
static constexpr uint32_t kStartCodePrefix = 0x000001;    // the 24 bits before a code byte
static_assert(kSequenceEndCode > kLastSliceStartCode, "a sequence end is never taken for a slice");

constexpr uint8_t zigzagOrder[64] = {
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
static constexpr DcSizeCode kDcLumaShort[32] = {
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
static constexpr DcSizeCode kDcLumaLong[16] = {
    {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6}, {7, 6},  // 111110
    {8, 7}, {8, 7}, {8, 7}, {8, 7},                                  // 1111110
    {9, 8}, {9, 8},                                                  // 11111110
    {10, 9},                                                         // 111111110
    {11, 9},                                                         // 111111111
};
// dct_dc_size_chrominance, first five bits of the look-ahead below 11111.
static constexpr DcSizeCode kDcChromaShort[32] = {
    {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2},  // 00
    {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2},  // 01
    {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2},  // 10
    {3, 3}, {3, 3}, {3, 3}, {3, 3},                                  // 110
    {4, 4}, {4, 4},                                                  // 1110
    {5, 5},                                                          // 11110
    {0, 0},                                                          // 11111: long table
};
// dct_dc_size_chrominance after 11111, indexed by the next five bits.
static constexpr DcSizeCode kDcChromaLong[32] = {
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
static constexpr CoeffCode kCoeffFrom16384[12] = {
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
static constexpr CoeffCode kCoeffFrom1024[60] = {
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
static constexpr CoeffCode kCoeffFrom512[8] = {
    {16, 1, 10},  // 0000001000s       run 16, level 1
    {5, 2, 10},  // 0000001001s       run 5, level 2
    {0, 7, 10},  // 0000001010s       run 0, level 7
    {2, 3, 10},  // 0000001011s       run 2, level 3
    {1, 4, 10},  // 0000001100s       run 1, level 4
    {15, 1, 10},  // 0000001101s       run 15, level 1
    {14, 1, 10},  // 0000001110s       run 14, level 1
    {4, 2, 10},  // 0000001111s       run 4, level 2
};
static constexpr CoeffCode kCoeffFrom256[16] = {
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
static constexpr CoeffCode kCoeffFrom128[16] = {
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
static constexpr CoeffCode kCoeffFrom64[16] = {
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
static constexpr CoeffCode kCoeffFrom16[32] = {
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

// Special runs of dct_coeff_next.
static constexpr uint8_t kEndOfBlock = 64;
static constexpr uint8_t kEscape = 65;
static constexpr uint8_t kLongCode = 66;  // six leading zeros: look up kLongCoeffCodes
static constexpr uint8_t kNoCode = 67;    // twelve or more leading zeros

static constexpr const CoeffCode& coeffCode(uint32_t w) {
    if (w >= 16384) return kCoeffFrom16384[(w >> 12) - 4];
    if (w >= 1024) return kCoeffFrom1024[(w >> 8) - 4];
    if (w >= 512) return kCoeffFrom512[(w >> 6) - 8];
    if (w >= 256) return kCoeffFrom256[(w >> 4) - 16];
    if (w >= 128) return kCoeffFrom128[(w >> 3) - 16];
    if (w >= 64) return kCoeffFrom64[(w >> 2) - 16];
    if (w >= 32) return kCoeffFrom16[(w >> 1) - 16];
    return kCoeffFrom16[w];
}

static constexpr DcSizeCode dcSizeCode(int component, uint32_t v) {
    if (component == 0) return v < 992 ? kDcLumaShort[v >> 5] : kDcLumaLong[(v >> 1) - 496];
    return v < 992 ? kDcChromaShort[v >> 5] : kDcChromaLong[v - 992];
}

// dct_coeff_next with its sign bit, looked up directly from the bits ahead: run, bits taken
// (code and sign), the level's magnitude and sign; end_of_block and escape take their code's bits
// only.
struct CoeffLookup {
    uint8_t run;
    uint8_t length;
    uint8_t magnitude;
    uint8_t negative;
};
// Indexed by the next 9 bits: every code without six leading zeros, with its sign, fits in them.
static constexpr std::array<CoeffLookup, 512> makeShortCoeffCodes() {
    std::array<CoeffLookup, 512> t{};
    for (uint32_t i = 0; i < 512; ++i) {
        if (i < 8) {
            t[i] = {kLongCode, 0, 0, 0};
            continue;
        }
        const CoeffCode& c = coeffCode(i << 7);
        const bool negative = (i >> (8 - c.length)) & 1;
        t[i] = c.run >= 64 ? CoeffLookup{c.run, c.length, 0, 0}
                           : CoeffLookup{c.run, uint8_t(c.length + 1), c.level, negative};
    }
    return t;
}
// After six zeros, indexed by the 11 bits that follow them (the rest of a 16-bit code and its sign).
static constexpr std::array<CoeffLookup, 2048> makeLongCoeffCodes() {
    std::array<CoeffLookup, 2048> t{};
    for (uint32_t j = 0; j < 2048; ++j) {
        if ((j >> 1) < 16) {
            t[j] = {kNoCode, 0, 0, 0};
            continue;
        }
        const CoeffCode& c = coeffCode(j >> 1);
        const bool negative = (j >> (16 - c.length)) & 1;
        t[j] = {c.run, uint8_t(c.length + 1), c.level, negative};
    }
    return t;
}
static constexpr std::array<CoeffLookup, 512> kShortCoeffCodes = makeShortCoeffCodes();
static constexpr std::array<CoeffLookup, 2048> kLongCoeffCodes = makeLongCoeffCodes();

// dct_dc_size from the next 10 bits: luminance at 0..1023, chrominance at 1024..2047.
static constexpr std::array<DcSizeCode, 2048> makeDcSizeCodes() {
    std::array<DcSizeCode, 2048> t{};
    for (uint32_t v = 0; v < 1024; ++v) {
        t[v] = dcSizeCode(0, v);
        t[1024 + v] = dcSizeCode(1, v);
    }
    return t;
}
static constexpr std::array<DcSizeCode, 2048> kDcSizeCodes = makeDcSizeCodes();

// Scan position -> raster position in the low byte, the bit of its row in the high byte.
static constexpr std::array<uint16_t, 64> makeScanPlaces() {
    std::array<uint16_t, 64> t{};
    for (int p = 0; p < 64; ++p) t[size_t(p)] = uint16_t(zigzagOrder[p] | (1 << (zigzagOrder[p] >> 3)) << 8);
    return t;
}
static constexpr std::array<uint16_t, 64> kScanPlaces = makeScanPlaces();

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
        if (peekBits(d, 24) == kStartCodePrefix) return true;
        d.bitPosition += 8;
    }
}


bool parseHeaders(Mpeg1Decoder& d, const uint8_t* stream, size_t length) {
    for (int k = 0; k < 64; ++k) d.intraMatrix[k] = defaultIntraMatrix[k];
    d.stream = stream;
    d.length = length;
    d.bitPosition = 0;
    if (readBits(d, 32) != kSequenceHeaderCode) return false;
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
        if (code == kPictureStartCode) break;
        if (code == kGroupStartCode) {
            skipBits(d, 27);  // time_code, closed_gop, broken_link
            continue;
        }
        if (code != kUserDataStartCode) return false;
    }
    // Picture header: temporal_reference, picture_coding_type (intra only), vbv_delay, extra bytes.
    skipBits(d, 10);
    if (readBits(d, 3) != 1) return false;
    skipBits(d, 16);
    while (readBit(d)) skipBits(d, 8);
    // User data after the picture header.
    for (;;) {
        if (!nextStartCode(d)) return false;
        if (peekBits(d, 32) != kUserDataStartCode) break;
        skipBits(d, 32);
    }
    d.mbCount = d.mbWidth * d.mbHeight;
    return true;
}

DcSizeCode lookupDcSize(int component, uint32_t v) { return dcSizeCode(component, v); }

const CoeffCode& lookupCoeff(uint32_t w) { return coeffCode(w); }

// Magnitude m = |level| x weight x qscale >> 3, made odd toward zero, saturated to -2048..2047.
static inline int32_t dequantiseScaled(int32_t magnitude, bool negative, int32_t scaledWeight) {
    int32_t m = (magnitude * scaledWeight) >> 3;
    m -= (m != 0) & ~m & 1;
    m = std::min(m, 2047 + int32_t(negative));
    return negative ? -m : m;
}

int32_t dequantise(int level, int weight, int qscale) {
    return dequantiseScaled(level < 0 ? -level : level, level < 0, weight * qscale);
}

// The slice decoder's reader: up to 64 bits of the stream in `bits`, most significant first,
// `count` of them valid; refilled eight bytes at a time. Bytes past the end read as 0 and are
// never touched. The bits below the valid ones are the stream's own or 0.
struct BitCache {
    const uint8_t* stream;
    size_t length;
    size_t nextByte;  // the first byte not yet in the cache (may pass the end)
    uint64_t bits;
    int count;
};

// At least 57 valid bits afterwards.
static inline void fill(BitCache& c) {
    if (c.nextByte + 8 <= c.length) {
        uint64_t word;
        std::memcpy(&word, c.stream + c.nextByte, 8);
        c.bits |= __builtin_bswap64(word) >> c.count;
        c.nextByte += size_t(63 - c.count) >> 3;
        c.count |= 56;
        return;
    }
    for (; c.count <= 56; c.count += 8, ++c.nextByte)
        c.bits |= uint64_t(c.nextByte < c.length ? c.stream[c.nextByte] : 0) << (56 - c.count);
}
static inline BitCache cacheAt(const BitReader& r) {
    BitCache c{r.stream, r.length, r.bitPosition >> 3, 0, 0};
    fill(c);
    c.bits <<= r.bitPosition & 7;
    c.count -= int(r.bitPosition & 7);
    return c;
}
static inline size_t positionOf(const BitCache& c) { return c.nextByte * 8 - size_t(c.count); }
// n in 1..32, at most count.
static inline uint32_t peek(const BitCache& c, int n) { return uint32_t(c.bits >> (64 - n)); }
static inline void skip(BitCache& c, int n) {
    c.bits <<= n;
    c.count -= n;
}
static inline uint32_t take(BitCache& c, int n) {
    const uint32_t v = peek(c, n);
    skip(c, n);
    return v;
}

// Decodes one block's DC difference and AC codes into coeff (raster order, all 0 before), with
// scaledMatrix[p] = intraMatrix[p] x quantiserScale. Returns the scan position of the last
// coefficient stored (0: DC only), or -1 on a decoding failure; rows gets bit r set for every row
// r holding a coefficient after the DC.
static inline int blockDecode(BitCache& c, const int32_t* scaledMatrix, int32_t& dcPredictor, int component,
                              int32_t* coeff, int& rows) {
    // DC prediction
    fill(c);
    const DcSizeCode dc = kDcSizeCodes[(component ? 1024 : 0) + peek(c, 10)];
    skip(c, dc.length);
    int32_t diff = 0;
    if (dc.size != 0) {
        diff = int32_t(take(c, dc.size));
        if (((diff >> (dc.size - 1)) & 1) == 0) diff = diff + 1 - (1 << dc.size);
    }
    dcPredictor += diff;
    coeff[0] = int32_t(std::clamp<int64_t>(int64_t(dcPredictor) * 8, -2048, 2047));
    // AC coefficients: at least 28 bits in the cache for each, an escape's length.
    int last = 0, rowBits = 0;
    for (int p = 1;; ++p) {
        if (c.count < 28) fill(c);
        CoeffLookup code = kShortCoeffCodes[peek(c, 9)];
        int32_t magnitude = code.magnitude;
        if (code.run >= 64) {
            if (code.run == kEndOfBlock) {
                skip(c, code.length);
                rows = rowBits;
                return last;
            }
            if (code.run != kEscape) {
                code = kLongCoeffCodes[peek(c, 17) & 2047];
                if (code.run == kNoCode) return -1;
                magnitude = code.magnitude;
            } else {
                // Escape: run, then an 8-bit level, or 0 or 128 and 8 bits more.
                skip(c, code.length);
                code.run = uint8_t(take(c, 6));
                const uint32_t l = take(c, 8);
                int32_t level;
                if (l == 0)
                    level = int32_t(take(c, 8));
                else if (l == 128)
                    level = int32_t(take(c, 8)) - 256;
                else
                    level = int8_t(uint8_t(l));
                code.length = 0;
                code.negative = level < 0;
                magnitude = level < 0 ? -level : level;
            }
        }
        skip(c, code.length);
        p += code.run;
        if (p > 63) return -1;
        // Dequantise, oddify
        const uint16_t place = kScanPlaces[size_t(p)];
        coeff[place & 0xFF] = dequantiseScaled(magnitude, code.negative, scaledMatrix[p]);
        rowBits |= place >> 8;
        last = p;
    }
}

static void scaleMatrix(const Mpeg1Decoder& d, int32_t* scaledMatrix) {
    for (int k = 0; k < 64; ++k) scaledMatrix[k] = d.intraMatrix[k] * d.quantiserScale;
}

bool decodeBlock(Mpeg1Decoder& d, int b, int32_t* coeff) {
    int32_t scaledMatrix[64];
    scaleMatrix(d, scaledMatrix);
    BitCache c = cacheAt(d);
    const int component = b < 4 ? 0 : b - 3;
    int rows = 0;
    std::memset(coeff, 0, 64 * sizeof(int32_t));
    const int last = blockDecode(c, scaledMatrix, d.dcPredictor[component], component, coeff, rows);
    d.bitPosition = positionOf(c);
    return last >= 0;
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

// The samples of block b, decoded into coeff, to their place in macroblockWork; coeff is left
// all 0.
static void reconstructBlock(KernelForm kernels, int32_t* work, int b, int last, int rows, int32_t* coeff) {
    int32_t* dst = b < 4 ? work + 8 * (b >> 1) * 16 + 8 * (b & 1) : work + (b == 4 ? 256 : 320);
    const int stride = b < 4 ? 16 : 8;
    if (last == 0) {
        // DC only: both passes give (coefficient x 128 + 512) >> 10 everywhere.
        int32_t row[8];
        std::fill_n(row, 8, (coeff[0] * 128 + 512) >> 10);
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, row, sizeof(row));
        coeff[0] = 0;
        return;
    }
    if (rows == 1) {
        // Only row 0 coded: every column pass gives x0 x 128 down its column, so all eight rows
        // are the same row.
        int32_t row[8];
        for (int k = 0; k < 8; ++k) row[k] = coeff[k] * 128;
        idctRow(row, row);
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, row, sizeof(row));
    } else {
        idctBlock(kernels, coeff, dst, stride);
    }
    for (int k = 0; k < 64; k += 8) std::memset(coeff + k, 0, 8 * sizeof(int32_t));
}

static bool decodeSlices(Mpeg1Decoder& d, Picture& picture) {
    d.mbAddress = 0;
    d.macroblocksDecoded = 0;
    d.quantisedMacroblocks = 0;
    int32_t* work = d.macroblockWork;
    int32_t* coeff = d.coefficients;
    std::memset(coeff, 0, sizeof(d.coefficients));
    int32_t scaledMatrix[64];
    scaleMatrix(d, scaledMatrix);
    BitCache c = cacheAt(d);
    // Every way out leaves bitPosition where the cache stands.
    auto stop = [&](bool complete) {
        d.bitPosition = positionOf(c);
        return complete;
    };
    for (;;) {
        if (c.count < 28) fill(c);
        if (peek(c, 23) == 0) {
            d.bitPosition = positionOf(c);
            if (d.mbAddress >= d.mbCount) return nextStartCode(d);
            if (!nextStartCode(d)) return false;
            const uint32_t code = readBits(d, 32);
            if (code < kFirstSliceStartCode || code > kLastSliceStartCode) return false;
            d.quantiserScale = int(readBits(d, 5));
            while (readBit(d)) skipBits(d, 8);  // extra_information_slice
            d.mbAddress = int(code - kFirstSliceStartCode) * d.mbWidth;
            d.dcPredictor[0] = d.dcPredictor[1] = d.dcPredictor[2] = 0;
            scaleMatrix(d, scaledMatrix);
            c = cacheAt(d);
        }
        if (d.mbAddress >= d.mbCount) return stop(false);
        // macroblock_address_increment: only an increment of one
        if (!take(c, 1)) return stop(false);
        // macroblock_type: intra, or intra with quantiser
        if (!take(c, 1)) {
            if (!take(c, 1)) return stop(false);
            d.quantiserScale = int(take(c, 5));
            scaleMatrix(d, scaledMatrix);
            ++d.quantisedMacroblocks;
        }
        for (int b = 0; b < 6; ++b) {
            const int component = b < 4 ? 0 : b - 3;
            int rows = 0;
            const int last = blockDecode(c, scaledMatrix, d.dcPredictor[component], component, coeff, rows);
            if (last < 0) return stop(false);
            reconstructBlock(d.kernels, work, b, last, rows, coeff);
        }
        // A macroblock whose last codes were completed by the zeros past the end is not written.
        if (positionOf(c) > d.length * 8) return stop(false);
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
            convertMacroblock(d.kernels, work, picture.data() + size_t(y0) * pitch + size_t(x0), pitch);
        } else if (w > 0 && h > 0) {
            uint32_t pixels[256];
            convertMacroblock(d.kernels, work, pixels, 16);
            for (int y = 0; y < h; ++y)
                std::memcpy(picture.data() + size_t(y0 + y) * pitch + size_t(x0), pixels + y * 16,
                            size_t(w) * sizeof(uint32_t));
        }
        ++d.macroblocksDecoded;
        ++d.mbAddress;
    }
}

bool decodeMacroblocks(Mpeg1Decoder& d, Picture& picture) {
    // Pixels no macroblock writes are cleared: while macroblocks arrive in order from address 0
    // only what follows them is, once at the end; the first jump clears the rest at once.
    d.inOrderMacroblocks = 0;
    d.pictureCleared = false;
    const bool complete = decodeSlices(d, picture);
    if (!d.pictureCleared) clearAllBut(picture, d.mbWidth, d.inOrderMacroblocks);
    return complete;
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
    if (length < 7 || (uint32_t(stream[0]) << 24 | uint32_t(stream[1]) << 16 | uint32_t(stream[2]) << 8 | stream[3]) !=
                          kSequenceHeaderCode)
        return false;
    *width = stream[4] << 4 | stream[5] >> 4;
    *height = (stream[5] & 0x0F) << 8 | stream[6];
    return true;
}

}  // namespace halvora::picture
