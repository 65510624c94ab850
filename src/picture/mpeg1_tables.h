// The MPEG-1 intra decoder's constant tables: the scan order, the default intra matrix, the
// dct_dc_size and dct_coeff_next codes and the direct look-up tables built from them at compile time.
// Included by mpeg1.cpp alone (its block decoder inlines the look-ups), so nothing here is duplicated.
#pragma once
#include <array>
#include <cstdint>

#include "picture/mpeg1_internal.h"

namespace halvora::picture {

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

}  // namespace halvora::picture
