// The MPEG-1 intra decoder's pieces and whole streams made by hand, bit by bit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "picture/mpeg1_internal.h"
#include "picture_testing.h"

namespace halvora::picture {
namespace {

using testing::Bits;
using testing::putPictureHeader;
using testing::putSequenceHeader;

// One macroblock of flat blocks: luminance DC differences dy[0..3], chroma differences dcb, dcr.
void putFlatMacroblock(Bits& b, const int (&dy)[4], int dcb = 0, int dcr = 0, int newQscale = 0) {
    // For a new scale this writes address increment '1', macroblock type '01' (intra with
    // quantiser) and a 5-bit scale; otherwise it writes '1' and then '1' for plain intra.
    if (newQscale) b.put(1, 1).put(0b01, 2).put(newQscale, 5);
    else b.put(0b11, 2);  // address increment 1, intra
    auto putDc = [&](int component, int diff) {
        int size = 0;
        while ((std::abs(diff) >> size) != 0) ++size;
        static const uint32_t luma[] = {0b100, 0b00, 0b01, 0b101, 0b110, 0b1110, 0b11110, 0b111110, 0b1111110};
        static const int lumaLength[] = {3, 2, 2, 3, 3, 4, 5, 6, 7};
        static const uint32_t chroma[] = {0b00, 0b01, 0b10, 0b110, 0b1110, 0b11110, 0b111110, 0b1111110, 0b11111110};
        if (component == 0) b.put(luma[size], lumaLength[size]);
        else b.put(chroma[size], size < 3 ? 2 : size);
        // A negative difference is sent as diff + 2^size - 1, so -5 becomes 2 = 010, whose leading
        // 0 marks the sign.
        if (size) b.put(uint32_t(diff < 0 ? diff + (1 << size) - 1 : diff), size);
        b.put(0b10, 2);  // end_of_block
    };
    for (int k = 0; k < 4; ++k) putDc(0, dy[k]);
    putDc(1, dcb);
    putDc(2, dcr);
}
void putSlice(Bits& b, int verticalPosition, int qscale = 8) {
    // A slice start code is 0x100 plus its vertical position, followed by a 5-bit quantiser scale
    // and extra_bit_slice 0.
    b.align().put(0x100 + verticalPosition, 32).put(qscale, 5).put(0, 1);
}
std::vector<uint8_t> endStream(Bits& b) {
    b.align().put(0x1B7, 32);
    return b.done();
}

TEST(Mpeg1BitReader, ReadsMsbFirstAndSeesZerosPastTheEnd) {
    const std::vector<uint8_t> bytes = {0xA5, 0x0F, 0x80};
    Mpeg1Decoder d;
    d.stream = bytes.data();
    d.length = bytes.size();
    // The bytes A5 0F 80 are read most significant bit first: the first four bits are 1010, and
    // bit 3 is 0.
    EXPECT_EQ(peekBits(d, 4), 0xAu);
    EXPECT_EQ(readBits(d, 3), 0b101u);
    EXPECT_EQ(readBit(d), 0u);
    // Bits 4 to 15 are 0101 0000 1111 = 0x50F.
    EXPECT_EQ(readBits(d, 12), 0x50Fu);
    // Bit 16 starts at 0x80, and the 17 bits past the end of the data read as zeros.
    EXPECT_EQ(peekBits(d, 25), 0x80u << 17);
    skipBits(d, 1);
    EXPECT_EQ(readBits(d, 16), 0u);
    EXPECT_EQ(readBit(d), 0u);
    d.bitPosition = 0;
    EXPECT_EQ(peekBits(d, 32), 0xA50F8000u);
}

// A start code search from bit 3 first aligns to byte 1, then skips the extra zero bytes and the
// 0xFF to find 00 00 01 B2 at byte 3.
TEST(Mpeg1BitReader, StartCodeSearchAlignsPassesStuffingAndStopsAtTheEnd) {
    const std::vector<uint8_t> bytes = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB2, 0x00, 0x00, 0x01};
    Mpeg1Decoder d;
    d.stream = bytes.data();
    d.length = bytes.size();
    d.bitPosition = 3;
    ASSERT_TRUE(nextStartCode(d));
    EXPECT_EQ(d.bitPosition, 3u * 8);
    EXPECT_EQ(peekBits(d, 32), 0x1B2u);
    skipBits(d, 32);
    // The final 00 00 01 has no code byte after it, so no start code is found.
    EXPECT_FALSE(nextStartCode(d)) << "a prefix without its code byte is not a start code";
}

TEST(Mpeg1Tables, CodesAsTheStandardPrintsThem) {
    struct Case {
        uint32_t bits;
        int length, run, level;
    };
    const Case cases[] = {
        {0b10, 2, 64, 0},                  // end_of_block
        {0b11, 2, 0, 1},       {0b011, 3, 1, 1},          {0b0101, 4, 2, 1},
        {0b000001, 6, 65, 0},              // escape
        {0b00100110, 8, 0, 5}, {0b0000001000, 10, 16, 1}, {0b000000011101, 12, 0, 8},
        {0b0000000011011, 13, 26, 1},      {0b00000000011111, 14, 0, 16},
        {0b000000000010000, 15, 0, 40},    {0b000000000011001, 15, 1, 14},
        {0b0000000000010000, 16, 1, 18},   {0b0000000000011111, 16, 27, 1},
        {0b0000000000011011, 16, 31, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // A tail of all zeros and one of all ones must decode the same way, which proves the
        // lookup ignores the bits after the code.
        for (uint32_t tail : {0u, (1u << (16 - c.length)) - 1}) {
            // The lookup takes a 16-bit window. Run 64 marks end_of_block and run 65 marks an
            // escape.
            const CoeffCode& e = lookupCoeff(c.bits << (16 - c.length) | tail);
            EXPECT_EQ(e.length, c.length);
            EXPECT_EQ(e.run, c.run);
            EXPECT_EQ(e.level, c.level);
        }
    }
    struct DcCase {
        int component;
        uint32_t bits;
        int length, size;
    };
    const DcCase dc[] = {
        {0, 0b100, 3, 0},       {0, 0b00, 2, 1},         {0, 0b11110, 5, 6},      {0, 0b111110, 6, 7},
        {0, 0b1111110, 7, 8},   {0, 0b11111110, 8, 9},   {0, 0b111111110, 9, 10}, {0, 0b111111111, 9, 11},
        {1, 0b00, 2, 0},        {1, 0b10, 2, 2},         {1, 0b11110, 5, 5},      {1, 0b111110, 6, 6},
        {1, 0b1111110, 7, 7},   {1, 0b11111110, 8, 8},   {1, 0b1111111110, 10, 10}, {1, 0b1111111111, 10, 11},
    };
    for (const DcCase& c : dc) {
        SCOPED_TRACE(c.bits);
        // The DC size lookup takes a 10-bit window, so a 3-bit code is shifted left by 7.
        const DcSizeCode e = lookupDcSize(c.component, c.bits << (10 - c.length));
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.length, c.length);
    }
}

TEST(Mpeg1Dequantise, OddifiesTowardZeroAndSaturates) {
    struct Case {
        int level, weight, qscale, expected;
    };
    const Case cases[] = {
        {1, 16, 4, 7},    {-1, 16, 4, -7},  {3, 8, 1, 3},         {2, 8, 1, 1},
        {1, 8, 1, 1},     {0, 16, 4, 0},    {1, 1, 1, 0},         {255, 83, 31, 2047},
        {-256, 83, 31, -2048},              {200, 8, 1, 199},     {-200, 8, 1, -199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(dequantise(c.level, c.weight, c.qscale), c.expected);
    }
}

TEST(Mpeg1Block, EscapeLevels) {
    struct Case {
        uint32_t levelBits;
        int bits, level;
    };
    // Eight-bit escape levels are signed bytes, so 255 means -1. In the 16-bit forms, 0x00
    // followed by a byte gives 128..255, and 0x80 followed by 56 gives 56 - 256 = -200.
    const Case cases[] = {{200, 16, 200}, {(128u << 8) | 56, 16, -200}, {255, 8, -1}, {5, 8, 5}, {255, 16, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Bits b;
        b.put(0b100, 3);                          // DC size 0
        b.put(0b000001, 6).put(2, 6).put(c.levelBits, c.bits);  // escape, run 2
        b.put(0b10, 2);                           // end_of_block
        const std::vector<uint8_t> s = b.done();
        Mpeg1Decoder d;
        d.stream = s.data();
        d.length = s.size();
        d.quantiserScale = 1;
        // A flat weight of 8 with qscale 1 makes each dequantised value equal to its level, made
        // odd.
        for (int k = 0; k < 64; ++k) d.intraMatrix[k] = 8;
        int32_t coeff[64];
        ASSERT_TRUE(decodeBlock(d, 0, coeff));
        // Run 2 after the DC at scan position 0 lands on scan position 3, which zigzagOrder maps
        // to its raster index.
        EXPECT_EQ(coeff[zigzagOrder[3]], dequantise(c.level, 8, 1));
        EXPECT_EQ(std::abs(coeff[zigzagOrder[3]]), std::abs(c.level) % 2 ? std::abs(c.level) : std::abs(c.level) - 1);
    }
}

TEST(Mpeg1Block, ScanPastTheEndFails) {
    Bits b;
    // The escape's run of 63 starting from position 1 reaches position 64, beyond the 64
    // coefficients, so the block is rejected.
    b.put(0b100, 3).put(0b000001, 6).put(63, 6).put(1, 8).put(0b10, 2);  // run 63 from position 1
    const std::vector<uint8_t> s = b.done();
    Mpeg1Decoder d;
    d.stream = s.data();
    d.length = s.size();
    int32_t coeff[64];
    EXPECT_FALSE(decodeBlock(d, 0, coeff));
}

// Reference: the two-dimensional inverse DCT in double precision.
void referenceIdct(const int32_t* in, double* out) {
    const double pi = 3.141592653589793;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    s += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                }
            // The 1/4 factor with cu * cv = 1/2 for DC means a DC of 8d gives d everywhere.
            out[y * 8 + x] = s / 4;
        }
}
void integerIdct(int32_t* block, int32_t* out) {
    // The columns are transformed in place first and the rows read the result, so this order
    // cannot be swapped.
    for (int c = 0; c < 8; ++c) idctColumn(block, c);
    for (int r = 0; r < 8; ++r) idctRow(block + r * 8, out + r * 8);
}

TEST(Mpeg1Idct, LoneDcGivesAFlatBlock) {
    for (int d : {-256, -128, -1, 0, 1, 5, 127, 255}) {
        SCOPED_TRACE(d);
        int32_t block[64] = {}, out[64];
        block[0] = 8 * d;
        integerIdct(block, out);
        for (int32_t v : out) ASSERT_EQ(v, d);
    }
}

TEST(Mpeg1Idct, RandomBlocksWithinOneOfTheExactTransform) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        // Dense blocks over -256..255 and sparse ones over -300..300.
        const int range = trial % 3 == 0 ? 256 : 300;
        int32_t block[64] = {}, copy[64], out[64];
        for (int k = 0; k < 64; ++k)
            if (trial % 3 == 0 || rng() % 4 == 0) block[k] = std::min(int32_t(rng() % (2 * range + 1)) - range, 255);
        // integerIdct changes block, so the reference transform works on an untouched copy.
        std::copy(block, block + 64, copy);
        double ref[64];
        referenceIdct(copy, ref);
        integerIdct(block, out);
        for (int k = 0; k < 64; ++k) ASSERT_LE(std::fabs(out[k] - ref[k]), 1.0) << "trial " << trial << " sample " << k;
    }
}

TEST(Mpeg1Colour, TablesShiftTowardMinusInfinityAndClampTheirIndex) {
    // Each table rounds toward minus infinity: cbToBlue(-1) is -2, not -1.
    EXPECT_EQ(cbToBlue(100), 177);
    EXPECT_EQ(cbToBlue(-1), -2);
    EXPECT_EQ(crToRed(-1), -2);
    EXPECT_EQ(crToRed(100), 140);
    EXPECT_EQ(cbToGreen(1), -1);
    EXPECT_EQ(crToGreen(1), -1);
    EXPECT_EQ(crToGreen(-100), 71);
    // Indices outside -512..511 are clamped first, so 600 reads like 511.
    EXPECT_EQ(cbToBlue(600), cbToBlue(511));
    EXPECT_EQ(crToRed(-100000), crToRed(-512));
    // packPixel clamps each channel to 0..255: -5 becomes 00, 300 becomes FF and 128 stays 80.
    EXPECT_EQ(packPixel(-5, 300, 128), 0x0000FF80u);
    EXPECT_EQ(packPixel(250 + 20, 250, 250 - 3), 0x00FFFAF7u);
    EXPECT_EQ(packPixel(0, 255, 1), 0x0000FF01u);
}

TEST(Mpeg1Stream, FlatMacroblocksGiveGreyAndColourPixels) {
    struct Case {
        int dy, dcb, dcr;
        uint32_t pixel;
    };
    const Case cases[] = {
        {0, 0, 0, 0x808080},
        {-128, 0, 0, 0x000000},
        {127, 0, 0, 0xFFFFFF},
        {122, 0, 20, 0xFFEBFA},  // y 250: red clamped, green 250 - 15, blue 250
        {0, 50, -50, 0x3991D8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        Bits b;
        putSequenceHeader(b, 16, 16);
        putPictureHeader(b);
        putSlice(b, 1);
        putFlatMacroblock(b, {c.dy, 0, 0, 0}, c.dcb, c.dcr);
        const std::vector<uint8_t> s = endStream(b);
        DecodeReport report;
        const Picture p = decodePicture(16, 16, s.data(), s.size(), &report);
        EXPECT_TRUE(report.complete);
        // The DC difference times 8 transforms to a flat dy, and adding 128 gives the sample.
        const int32_t y = c.dy + 128;
        EXPECT_EQ(p.data()[0], packPixel(y + crToRed(c.dcr), y + cbToGreen(c.dcb) + crToGreen(c.dcr), y + cbToBlue(c.dcb)));
        // The other three luminance blocks carry difference 0 and keep the predictor, so all 256
        // pixels match.
        for (size_t i = 0; i < p.pixelCount(); ++i) ASSERT_EQ(p.data()[i], c.pixel) << i;
    }
}

TEST(Mpeg1Stream, BlockShortcutsGiveTheFullTransform) {
    // Luminance block 0 carries the levels (scan position, level); everything else is flat.
    using Levels = std::vector<std::pair<int, int>>;
    const Levels cases[] = {
        {},                                   // DC only
        {{1, 120}, {5, -90}, {6, 70}, {14, -50}, {15, 40}, {27, -30}, {28, 20}},  // row 0 only
        {{2, 120}, {3, -90}, {9, 70}, {10, -50}, {20, 40}},                      // column 0 only
        {{1, 40}, {2, 100}, {4, -7}, {63, 5}},
        {{1, 127}, {2, -127}, {3, 127}, {4, -127}, {12, 127}},
    };
    for (const Levels& levels : cases) {
        SCOPED_TRACE(levels.size());
        Bits b;
        putSequenceHeader(b, 16, 16);
        putPictureHeader(b);
        putSlice(b, 1, 5);
        b.put(0b11, 2);
        // Code 110 is luminance DC size 4. Difference 9 (1001) becomes a coefficient of 9 * 8.
        b.put(0b110, 3).put(0b1001, 4);  // DC size 4, difference 9
        int p = 1;
        int32_t coeff[64] = {};
        coeff[0] = 9 * 8;
        for (auto [position, level] : levels) {
            // Each escape stores the gap since the previous coefficient as its run, then the level
            // as a signed byte, which fits because every level here lies within -127..127.
            b.put(0b000001, 6).put(position - p, 6).put(uint32_t(level) & 0xFF, 8);
            // The expected coefficients use the default intra matrix at qscale 5, the scale the
            // slice sets.
            coeff[zigzagOrder[position]] = dequantise(level, defaultIntraMatrix[position], 5);
            p = position + 1;
        }
        b.put(0b10, 2);
        // The remaining three luminance blocks send DC size 0 (100) and end_of_block; the chroma
        // blocks use 00 for size 0.
        for (int k = 0; k < 3; ++k) b.put(0b100, 3).put(0b10, 2);
        for (int k = 0; k < 2; ++k) b.put(0b00, 2).put(0b10, 2);
        const std::vector<uint8_t> s = endStream(b);
        const Picture picture = decodePicture(16, 16, s.data(), s.size());
        int32_t samples[64];
        // The expected samples come from the full integer transform, so whatever path the decoder
        // takes for the block must give the same result.
        for (int c = 0; c < 8; ++c) idctColumn(coeff, c);
        for (int r = 0; r < 8; ++r) idctRow(coeff + r * 8, samples + r * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int32_t v = samples[y * 8 + x] + 128;
                ASSERT_EQ(picture.data()[y * 16 + x], packPixel(v, v, v)) << x << "," << y;
            }
    }
}

TEST(Mpeg1Stream, SliceRestartsAtItsRowWithPredictorsReset) {
    Bits b;
    putSequenceHeader(b, 320, 240);
    putPictureHeader(b);
    putSlice(b, 1);
    putFlatMacroblock(b, {50, 0, 0, 0});    // Y predictor ends at 50
    // Vertical position 5 is macroblock row 4, address 4 * 20 = 80.
    putSlice(b, 5);                          // row 4: mbAddress 80
    putFlatMacroblock(b, {10, 5, -5, 0});   // samples 10, 15, 10, 10 if the predictor was reset
    const std::vector<uint8_t> s = endStream(b);
    DecodeReport report;
    const Picture p = decodePicture(320, 240, s.data(), s.size(), &report);
    EXPECT_EQ(report.macroblocksDecoded, 2);
    EXPECT_FALSE(report.complete) << "the stream ends before macroblock 300";
    // 0xB2 = 178 = 50 + 128.
    EXPECT_EQ(p.data()[0], 0xB2B2B2u);                  // 50 + 128
    EXPECT_EQ(p.data()[64 * 320 + 0], 0x8A8A8Au);       // 10 + 128
    // Pixel (8, 64) lies in block 1 of macroblock 80, whose predicted DC is 10 + 5.
    EXPECT_EQ(p.data()[64 * 320 + 8], 0x8F8F8Fu);       // 15 + 128
    // Pixel (15, 72) lies in block 3, which is back at 10 after the -5 of block 2.
    EXPECT_EQ(p.data()[72 * 320 + 15], 0x8A8A8Au);
    EXPECT_EQ(p.data()[16], 0u) << "macroblocks not decoded stay black";
    EXPECT_EQ(p.data()[239 * 320 + 319], 0u);
}

TEST(Mpeg1Stream, IntraWithQuantiserChangesTheScaleFromThatMacroblockOn) {
    // Two macroblocks, each with one AC level 1 at scan position 1 of its first block.
    Bits b;
    putSequenceHeader(b, 32, 16);
    putPictureHeader(b);
    putSlice(b, 1, 4);
    for (int mb = 0; mb < 2; ++mb) {
        if (mb == 0) b.put(0b11, 2);
        else b.put(1, 1).put(0b01, 2).put(12, 5);
        // Code 11 with sign bit 0 is run 0, level +1.
        b.put(0b100, 3).put(0b110, 3).put(0b10, 2);  // DC size 0, run 0 level 1 (+), end_of_block
        for (int k = 0; k < 3; ++k) b.put(0b100, 3).put(0b10, 2);
        for (int k = 0; k < 2; ++k) b.put(0b00, 2).put(0b10, 2);
    }
    const std::vector<uint8_t> s = endStream(b);
    Mpeg1Decoder d;
    ASSERT_TRUE(parseHeaders(d, s.data(), s.size()));
    Picture p = makePicture(32, 16);
    EXPECT_TRUE(decodeMacroblocks(d, p));
    EXPECT_EQ(d.quantiserScale, 12);
    EXPECT_EQ(d.quantisedMacroblocks, 1);
    // Coefficient 7 (qscale 4) against 23 (qscale 12) at raster position 1: column tilt differs.
    auto tilt = [&](int x0) { return int(p.data()[x0] & 0xFF) - int(p.data()[x0 + 7] & 0xFF); };
    // The coefficients are 7 (1 * 16 * 4 / 8 = 8, made odd) and 23 (24, made odd), so the second
    // macroblock tilts more than twice as much.
    EXPECT_GT(tilt(16), 2 * tilt(0));
    EXPECT_GT(tilt(0), 0);
}

std::vector<uint8_t> streamWithOneAcLevel(const std::vector<uint8_t>* matrix) {
    Bits b;
    putSequenceHeader(b, 16, 16, matrix);
    putPictureHeader(b);
    putSlice(b, 1, 4);
    b.put(0b11, 2);
    // 0100 is run 0 level 2, followed by sign bit 0.
    b.put(0b100, 3).put(0b0100, 4).put(0, 1).put(0b10, 2);  // DC 0, run 0 level 2, end_of_block
    for (int k = 0; k < 3; ++k) b.put(0b100, 3).put(0b10, 2);
    for (int k = 0; k < 2; ++k) b.put(0b00, 2).put(0b10, 2);
    return endStream(b);
}

TEST(Mpeg1Stream, LoadedIntraMatrixIsUsedAndDoesNotReachTheNextStream) {
    // Every weight is 64, unlike the default matrix, whose weight at index 1 is 16.
    const std::vector<uint8_t> matrix(64, 64);
    const std::vector<uint8_t> loaded = streamWithOneAcLevel(&matrix), plain = streamWithOneAcLevel(nullptr);
    const Picture plainAlone = decodePicture(16, 16, plain.data(), plain.size());
    Mpeg1Decoder d;
    ASSERT_TRUE(parseHeaders(d, loaded.data(), loaded.size()));
    EXPECT_EQ(d.intraMatrix[1], 64);
    const Picture withMatrix = decodePicture(16, 16, loaded.data(), loaded.size());
    EXPECT_NE(std::vector<uint32_t>(withMatrix.data(), withMatrix.data() + 256),
              std::vector<uint32_t>(plainAlone.data(), plainAlone.data() + 256));
    // The same decoder parses a stream with no matrix and must fall back to the default weights.
    ASSERT_TRUE(parseHeaders(d, plain.data(), plain.size()));
    EXPECT_EQ(d.intraMatrix[1], 16);
    const Picture plainAfter = decodePicture(16, 16, plain.data(), plain.size());
    EXPECT_EQ(std::vector<uint32_t>(plainAfter.data(), plainAfter.data() + 256),
              std::vector<uint32_t>(plainAlone.data(), plainAlone.data() + 256));
}

TEST(Mpeg1Headers, SizesStuffingAndUserDataArePassedOver) {
    Bits b;
    putSequenceHeader(b, 320, 240);
    // Zero stuffing and then user data (0x1B2) with four bytes follow the sequence header.
    b.put(0, 32).put(0x1B2, 32).put(0x12345678, 32);           // stuffing, user data
    // This is a group header: a 25-bit time code, closed_gop 1, broken_link 0, then byte
    // alignment.
    b.put(0x1B8, 32).put(1 << 12, 25).put(1, 1).put(0, 1).align();
    b.put(0x1B2, 32).put(0xABCDEF, 24);                         // user data before the picture
    // This is a picture header: temporal reference, coding type 1 (intra) and vbv_delay 0xFFFF.
    b.put(0x100, 32).put(0, 10).put(1, 3).put(0xFFFF, 16);
    // extra_bit_picture 1 announces one byte, and the following 0 ends the extra information.
    b.put(1, 1).put(0x55, 8).put(0, 1).align();                 // one extra_information_picture byte
    b.put(0x1B2, 32).put(0x00000042, 32).put(0, 16);            // user data, stuffing
    const size_t sliceAt = b.bytes.size();
    putSlice(b, 1);
    const std::vector<uint8_t> s = endStream(b);
    Mpeg1Decoder d;
    ASSERT_TRUE(parseHeaders(d, s.data(), s.size()));
    // Parsing stops exactly on the slice start code.
    EXPECT_EQ(d.bitPosition, sliceAt * 8);
    EXPECT_EQ(d.mbWidth, 20);
    EXPECT_EQ(d.mbHeight, 15);
    EXPECT_EQ(d.mbCount, 300);
    int w = 0, h = 0;
    ASSERT_TRUE(readPictureSize(s.data(), s.size(), &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST(Mpeg1Headers, RejectedStreamsGiveABlackPicture) {
    const std::vector<uint8_t> good = assetgen::encodeIntraPicture(testing::syntheticPicture(32, 32), 4);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    std::vector<uint8_t> shifted = good;
    // The extra leading byte moves the sequence header off byte 0.
    shifted.insert(shifted.begin(), 0x00);
    cases.push_back({"no sequence header at byte 0", shifted});
    // MPEG-1 type 2 is P, type 3 is B and type 0 is forbidden; only intra is accepted.
    for (int type : {2, 3, 0}) {
        Bits b;
        putSequenceHeader(b, 32, 32);
        putPictureHeader(b, type);
        putSlice(b, 1);
        putFlatMacroblock(b, {50, 0, 0, 0});
        cases.push_back({"picture type " + std::to_string(type), endStream(b)});
    }
    Bits ext;
    putSequenceHeader(ext, 32, 32);
    // An extension start code (0x1B5) appears before the picture header.
    ext.put(0x1B5, 32).put(0x12, 8);
    putPictureHeader(ext);
    cases.push_back({"extension before the picture", endStream(ext)});
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        DecodeReport report;
        const Picture p = decodePicture(32, 32, s.data(), s.size(), &report);
        EXPECT_FALSE(report.headersAccepted);
        EXPECT_EQ(report.macroblocksDecoded, 0);
        for (size_t i = 0; i < p.pixelCount(); ++i) ASSERT_EQ(p.data()[i], 0u);
    }
}

TEST(Mpeg1Stream, MacroblocksAreClippedToThePicture) {
    const std::vector<uint8_t> s = assetgen::encodeIntraPicture(testing::syntheticPicture(64, 48), 3);
    const Picture full = decodePicture(64, 48, s.data(), s.size());
    // The stream codes 64 by 48. Smaller targets are cut down, a larger one is black outside 64 by
    // 48, and 0 by 0 must still report complete.
    for (auto [w, h] : {std::pair{40, 20}, std::pair{64, 47}, std::pair{1, 1}, std::pair{0, 0}, std::pair{100, 60}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        DecodeReport report;
        const Picture p = decodePicture(w, h, s.data(), s.size(), &report);
        EXPECT_TRUE(report.complete);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(p.data()[y * w + x], x < 64 && y < 48 ? full.data()[y * 64 + x] : 0u) << x << "," << y;
    }
}

TEST(Mpeg1Robustness, TruncatedStreamsKeepTheirDecodedPrefixAndNothingElse) {
    const std::vector<uint8_t> s = assetgen::encodeIntraPicture(testing::syntheticPicture(64, 48), 4);
    const Picture full = decodePicture(64, 48, s.data(), s.size());
    int lastCount = 0;
    for (size_t len = 0; len < s.size(); ++len) {
        const std::vector<uint8_t> cut(s.begin(), s.begin() + len);  // exactly len bytes on the heap
        DecodeReport report;
        const Picture p = decodePicture(64, 48, cut.data(), cut.size(), &report);
        // No proper prefix contains the end code, so none may report complete.
        ASSERT_FALSE(report.complete) << len;
        // Macroblocks decoded never drops as the prefix grows.
        ASSERT_GE(report.macroblocksDecoded, lastCount) << len;
        lastCount = report.macroblocksDecoded;
        for (int mb = 0; mb < 12; ++mb)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Macroblock mb sits at row mb / 4 and column mb % 4 of the 4 by 3 grid.
                    const size_t i = size_t((mb / 4) * 16 + y) * 64 + (mb % 4) * 16 + x;
                    // Decoded macroblocks match the full decode and every later one stays black.
                    ASSERT_EQ(p.data()[i], mb < report.macroblocksDecoded ? full.data()[i] : 0u) << len;
                }
    }
    EXPECT_EQ(lastCount, 12) << "the last macroblock is complete before the end code";
}

TEST(Mpeg1Robustness, RandomBytesAndGarbageAfterAValidHeader) {
    std::mt19937 rng(9);
    const std::vector<uint8_t> real = assetgen::encodeIntraPicture(testing::syntheticPicture(48, 32), 2);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> s;
        if (trial % 2 == 0) {
            s.resize(rng() % 600);
            for (uint8_t& v : s) v = uint8_t(rng());
            // In a quarter of the trials the data starts with a sequence header start code, so
            // parsing gets further.
            if (trial % 4 == 0 && s.size() >= 4) s[0] = 0, s[1] = 0, s[2] = 1, s[3] = 0xB3;
        } else {
            // At least 20 bytes of a real stream are kept, then garbage follows in which one byte
            // in three is zero, so start code prefixes turn up.
            const size_t keep = 20 + rng() % (real.size() - 20);
            s.assign(real.begin(), real.begin() + keep);
            for (int k = rng() % 300; k > 0; --k) s.push_back(uint8_t(rng() % 3 == 0 ? 0 : rng()));
        }
        const Picture p = decodePicture(48, 32, s.data(), s.size());
        ASSERT_EQ(p.pixelCount(), 48u * 32u);
        // Whatever the input, the output has the right size and a zero top byte in every pixel.
        for (size_t i = 0; i < p.pixelCount(); ++i) ASSERT_EQ(p.data()[i] >> 24, 0u);
    }
}

}  // namespace
}  // namespace halvora::picture
