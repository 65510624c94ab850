// Our MPEG-1 intra encoder and PCX writer, read back by our own decoders.
#include <gtest/gtest.h>

#include "picture/mpeg1_internal.h"
#include "picture_testing.h"

namespace halvora::picture {
namespace {

using testing::compare;
using testing::syntheticPicture;
using testing::toXrgb;

// The encoder writes a sequence header, a group, one picture with a single slice and a sequence
// end code, and our decoder must read all of it back.
TEST(IntraEncoder, WritesExactlyTheEmbeddedSubset) {
    const std::vector<uint8_t> s = assetgen::encodeIntraPicture(syntheticPicture(320, 240), 2);
    ASSERT_GE(s.size(), 40u);
    // After the start code, the next three bytes hold a 12-bit width and a 12-bit height:
    // 0x14,0x00,0xF0 split into 0x140 = 320 and 0x0F0 = 240.
    const std::vector<uint8_t> sequence = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0};
    EXPECT_TRUE(std::equal(sequence.begin(), sequence.end(), s.begin()));
    // Bytes 8 to 11 hold bit_rate (18 bits), a marker bit, vbv_buffer_size (10),
    // constrained_parameters_flag and then the two load-matrix flags, so those flags are the low
    // two bits of byte 11.
    EXPECT_EQ(s[11] & 0x03, 0) << "both load-matrix flags clear";
    const std::vector<uint8_t> end = {0x00, 0x00, 0x01, 0xB7};
    EXPECT_TRUE(std::equal(end.begin(), end.end(), s.end() - 4));
    // Start codes in order: sequence, group, picture, one slice, sequence end.
    std::vector<uint8_t> codes;
    // This collects the code byte after each 00 00 01 prefix; the i + 3 bound keeps the code byte
    // inside the stream.
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) codes.push_back(s[i + 3]);
    // Only one slice code (0x01) appears, so that single slice has to carry every macroblock of
    // the picture.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0xB3, 0xB8, 0x00, 0x01, 0xB7}));
    DecodeReport report;
    decodePicture(320, 240, s.data(), s.size(), &report);
    EXPECT_TRUE(report.complete);
    // 320 / 16 = 20 columns and 240 / 16 = 15 rows give 300 macroblocks.
    EXPECT_EQ(report.macroblocksDecoded, 300);
}

// Both test sizes are multiples of 16, so neither needs edge padding; only the quantiser scale and
// the required PSNR vary.
TEST(IntraEncoder, RoundTripKeepsQualityAtTheArtQscales) {
    struct Case {
        int qscale;
        double minPsnr;
    };
    for (const Case c : {Case{2, 38.0}, Case{3, 36.0}}) {
        for (auto [w, h] : {std::pair{320, 240}, std::pair{256, 256}}) {
            SCOPED_TRACE("qscale " + std::to_string(c.qscale) + " width " + std::to_string(w));
            const assetgen::RgbImage img = syntheticPicture(w, h, 11);
            const std::vector<uint8_t> s = assetgen::encodeIntraPicture(img, c.qscale);
            const Picture decoded = decodePicture(w, h, s.data(), s.size());
            // The reference is the source RGB converted to XRGB, so the PSNR measures the whole
            // encode-decode-convert path.
            const testing::Difference d = compare(decoded.data(), toXrgb(img).data(), decoded.pixelCount());
            // The printed size and PSNR show how much headroom remains above each threshold.
            std::printf("qscale %d %dx%d: %zu bytes, PSNR %.2f dB\n", c.qscale, w, h, s.size(), d.psnr);
            EXPECT_GE(d.psnr, c.minPsnr);
        }
    }
}

// Black and white bars 1 to 8 pixels wide (left half) and high (top right), and cells of saturated
// colours across the block edges (bottom right): about the largest coefficients a picture can have.
assetgen::RgbImage highContrastPicture(int width, int height) {
    // Index 0 is black and 1 is white, which the two bar patterns use; the cell pattern uses all
    // seven entries.
    static const uint8_t colours[][3] = {
        {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
    assetgen::RgbImage img{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int colour = 0;
            // Bar width is 1 + (x / 20) % 8, so it grows every 20 columns. At x = 45 the width is
            // 3, and 45 / 3 = 15 is odd, so the pixel is white.
            if (x < width / 2)
                colour = x / (1 + x / 20 % 8) % 2;
            else if (y < height / 2)
                colour = y / (1 + y / 15 % 8) % 2;
            else
                colour = (x / 12 + y / 12) % 7;
            // Pixels are appended row by row as three bytes each, which is the layout
            // encodeIntraPicture receives.
            img.rgb.insert(img.rgb.end(), colours[colour], colours[colour] + 3);
        }
    return img;
}

// Each case bounds both the mean error (PSNR) and the worst single pixel, so one badly coded block
// cannot hide behind a good average.
TEST(IntraEncoder, SmallQuantiserScalesKeepHighContrastPictures) {
    // At qscale 1 the largest coefficients need levels beyond 255: they are clamped to it, never
    // dropped (dropping them left 10.5 dB and pixels off by 255).
    struct Case {
        int qscale;
        double minPsnr;
        int maxError;
    };
    const assetgen::RgbImage img = highContrastPicture(320, 240);
    // The qscale 1 bounds are the loosest because clamped levels lose the peaks; qscale 8 loosens
    // again because its steps are coarser.
    for (const Case c : {Case{1, 20.0, 128}, Case{2, 45.0, 24}, Case{3, 43.0, 24}, Case{8, 35.0, 64}}) {
        SCOPED_TRACE("qscale " + std::to_string(c.qscale));
        const std::vector<uint8_t> s = assetgen::encodeIntraPicture(img, c.qscale);
        DecodeReport report;
        const Picture decoded = decodePicture(320, 240, s.data(), s.size(), &report);
        EXPECT_TRUE(report.complete);
        const testing::Difference d = compare(decoded.data(), toXrgb(img).data(), decoded.pixelCount());
        std::printf("qscale %d: PSNR %.2f dB, worst pixel off by %d\n", c.qscale, d.psnr, d.maxError);
        EXPECT_GE(d.psnr, c.minPsnr);
        EXPECT_LE(d.maxError, c.maxError);
    }
}

// One flat colour fills a 32 by 32 picture, so the coding error of each block comes almost
// entirely from its DC and chroma levels.
TEST(IntraEncoder, FlatColoursSurviveExactlyEnough) {
    // Saturated primaries and greys stay within a few steps; large levels go out as escapes.
    for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u}) {
        SCOPED_TRACE(colour);
        assetgen::RgbImage img{32, 32, {}};
        for (int i = 0; i < 32 * 32; ++i)
            img.rgb.insert(img.rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
        const std::vector<uint8_t> s = assetgen::encodeIntraPicture(img, 2);
        const Picture decoded = decodePicture(32, 32, s.data(), s.size());
        EXPECT_LE(compare(decoded.data(), toXrgb(img).data(), decoded.pixelCount()).maxError, 3);
    }
}

// A 37 by 21 picture needs ceil(37/16) = 3 by ceil(21/16) = 2 macroblocks, while the header must
// still report the unpadded size.
TEST(IntraEncoder, OddSizesRepeatTheirEdgePixels) {
    const assetgen::RgbImage img = syntheticPicture(37, 21, 3);
    const std::vector<uint8_t> s = assetgen::encodeIntraPicture(img, 2);
    int w = 0, h = 0;
    ASSERT_TRUE(readPictureSize(s.data(), s.size(), &w, &h));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 21);
    DecodeReport report;
    const Picture decoded = decodePicture(37, 21, s.data(), s.size(), &report);
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.mbCount, 3 * 2);
    // The same as coding the picture extended by hand.
    assetgen::RgbImage padded{48, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // Coordinates are clamped to the last row (20) and column (36), which copies the edge
            // pixels into a 48 by 32 picture.
            const uint8_t* p = &img.rgb[(size_t(std::min(y, 20)) * 37 + size_t(std::min(x, 36))) * 3];
            padded.rgb.insert(padded.rgb.end(), p, p + 3);
        }
    const std::vector<uint8_t> t = assetgen::encodeIntraPicture(padded, 2);
    const Picture whole = decodePicture(48, 32, t.data(), t.size());
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(decoded.data()[y * 37 + x], whole.data()[y * 48 + x]) << x << "," << y;
}

TEST(PcxWriter, HeaderRunsAndPaletteAsTheDecoderReadsThem) {
    assetgen::GreyImage img{70, 3, std::vector<uint8_t>(70 * 3)};
    for (int x = 0; x < 70; ++x) {
        // A PCX run byte stores its count in six bits (0xC0 | count), so 70 equal bytes need a run
        // of 63 and then a run of 7.
        img.grey[x] = 0x41;                      // one run of 63, then a run of 7
        // Values from 0xC0 up collide with run bytes, so even single pixels of those values have
        // to be written as runs of one.
        img.grey[70 + x] = uint8_t(x * 4 % 256);  // literals and values >= 192
        img.grey[140 + x] = 200;                 // runs of a value >= 192
    }
    const std::vector<uint8_t> f = assetgen::writeGreyPcx(img);
    // These are the PCX header fields: manufacturer 10, version 5, encoding 1 (run-length) and 8
    // bits per pixel.
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[4] | f[5] << 8 | f[6] << 16 | f[7] << 24, 0);
    // Xmax and Ymax are inclusive, so a 70 by 3 picture stores 69 and 2.
    EXPECT_EQ(f[8] | f[9] << 8, 69);
    EXPECT_EQ(f[10] | f[11] << 8, 2);
    // Byte 65 holds the number of colour planes and bytes 66-67 the bytes per line, which here
    // equals the width.
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66] | f[67] << 8, 70);
    // Pixel data starts right after the 128-byte header. 0xC0 | 63 = 0xFF is the first run byte.
    EXPECT_EQ(f[128], 0xC0 | 63);
    EXPECT_EQ(f[129], 0x41);
    EXPECT_EQ(f[130], 0xC0 | 7);
    ASSERT_GE(f.size(), 769u);
    // The palette is the last 769 bytes: the marker 0x0C followed by 256 RGB triples.
    const size_t palette = f.size() - 769;
    EXPECT_EQ(f[palette], 0x0C);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(f[palette + 1 + 3 * i + c], i);
    size_t consumed = 0;
    const Picture p = decodeGreyRle(f.data(), f.size(), 70, 3, &consumed);
    // The decoder has to stop just before the palette marker, so the bytes it consumed end exactly
    // at the palette offset.
    EXPECT_EQ(consumed, palette);
    // Multiplying by 0x01010101 copies the grey byte into all four bytes, for example 0x41 becomes
    // 0x41414141.
    for (size_t i = 0; i < img.grey.size(); ++i) ASSERT_EQ(p.data()[i], img.grey[i] * 0x01010101u) << i;
}

TEST(PcxWriter, NoRunCrossesARowEnd) {
    assetgen::GreyImage img{5, 4, std::vector<uint8_t>(20, 7)};
    const std::vector<uint8_t> f = assetgen::writeGreyPcx(img);
    // Each row is one run of five.
    const std::vector<uint8_t> data(f.begin() + 128, f.end() - 769);
    // 0xC5 is a run of 5; four rows give four separate runs rather than one run of 20.
    EXPECT_EQ(data, (std::vector<uint8_t>{0xC5, 7, 0xC5, 7, 0xC5, 7, 0xC5, 7}));
}

}  // namespace
}  // namespace halvora::picture
