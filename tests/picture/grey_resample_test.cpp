// Run-length greyscale pictures, per-byte blending, bilinear resampling and PNG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "picture/picture.h"

namespace halvora::picture {
namespace {

std::vector<uint8_t> pcxWithData(std::initializer_list<uint8_t> data) {
    // The data starts at byte 128, after a 128-byte filler of 0xEE.
    std::vector<uint8_t> file(128, 0xEE);  // the header is never read
    file.insert(file.end(), data);
    return file;
}

TEST(GreyRle, RunsAndLiterals) {
    struct Case {
        std::vector<uint8_t> data;
        std::vector<uint32_t> row;
    };
    const Case cases[] = {
        {{0xC5, 0x80}, {0x80808080, 0x80808080, 0x80808080, 0x80808080, 0x80808080}},
        {{0x41, 0xC1, 0xFF, 0x00, 0xBF, 0xC2, 0x07}, {0x41414141, 0xFFFFFFFF, 0, 0xBFBFBFBF, 0x07070707}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file(128, 0xEE);
        file.insert(file.end(), c.data.begin(), c.data.end());
        // The picture is 5 wide and 1 high, so only the first five decoded pixels count.
        const Picture p = decodeGreyRle(file.data(), file.size(), 5, 1);
        EXPECT_EQ(std::vector<uint32_t>(p.data(), p.data() + 5), c.row);
    }
}

TEST(GreyRle, RunsAreClippedAtTheirRowEnd) {
    // A run of five in a row of three: the next row starts with the next byte.
    const std::vector<uint8_t> file = pcxWithData({0xC5, 0x10, 0x20, 0xC3, 0x30});
    // Row 0 takes 0x10 three times, dropping two of the run. Row 1 takes the literal 0x20 and then
    // two of the run of three 0x30.
    const Picture p = decodeGreyRle(file.data(), file.size(), 3, 2);
    EXPECT_EQ(std::vector<uint32_t>(p.data(), p.data() + 6),
              (std::vector<uint32_t>{0x10101010, 0x10101010, 0x10101010, 0x20202020, 0x30303030, 0x30303030}));
}

TEST(GreyRle, ReadingStopsAtTheEndOfTheData) {
    // Cuts at 0 and 100 end inside the header. 129 keeps 0x01, 130 adds the run byte 0xC3 without
    // its value, and 131 adds the value 0x02.
    for (size_t cut : {0u, 100u, 129u, 130u, 131u}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> file = pcxWithData({0x01, 0xC3, 0x02, 0x03});
        file.resize(cut);
        size_t consumed = 0;
        const Picture p = decodeGreyRle(file.data(), file.size(), 3, 2, &consumed);
        ASSERT_EQ(p.pixelCount(), 6u);
        // Pixel 0 is written only if data byte 128 survived the cut.
        EXPECT_EQ(p.data()[0], cut > 128 ? 0x01010101u : 0u);
        EXPECT_EQ(p.data()[1], cut > 130 ? 0x02020202u : 0u) << "a run byte without its value writes nothing";
        // Row 1 would start with the 0x03 at byte 131, which every cut here removes.
        for (int i = 3; i < 6; ++i) EXPECT_EQ(p.data()[i], 0u);
        // Whatever the cut, consumption never goes beyond the larger of the cut length and the
        // 128-byte header.
        EXPECT_LE(consumed, std::max<size_t>(cut, 128));
    }
}

TEST(GreyRle, StopsInFrontOfThePaletteMarker) {
    std::vector<uint8_t> file(128, 0);
    for (int y = 0; y < 100; ++y) {
        // 0xFF is a run of 63 (0xC0 | 63), and four of them give 252 pixels of the value y.
        for (int k = 0; k < 4; ++k) file.insert(file.end(), {0xFF, uint8_t(y)});  // 4 x 63
        // 0xC4 0xC8 is a run of four of 0xC8, a value that itself looks like a run byte, which
        // completes the 256-pixel row.
        file.insert(file.end(), {0xC4, 0xC8});                                      // + 4 = 256
    }
    const size_t dataEnd = file.size();
    file.push_back(0x0C);
    // The 768 palette bytes are 0x55, so reading them as pixel data would show up in the picture.
    file.resize(file.size() + 768, 0x55);
    size_t consumed = 0;
    const Picture p = decodeGreyRle(file.data(), file.size(), 256, 100, &consumed);
    EXPECT_EQ(consumed, dataEnd);
    // Pixel 251 is the last one of the fourth run of 63 in row 99.
    EXPECT_EQ(p.data()[99 * 256 + 251], 99u * 0x01010101u);
    // Pixels 252 to 255 come from the final run of 0xC8.
    EXPECT_EQ(p.data()[99 * 256 + 255], 0xC8C8C8C8u);
}

TEST(LerpColour, PerByteTruncatedBlend) {
    // With t = 0.5, the bytes 1 and 2 blend to 1.5, which is truncated to 1. t = 1 gives the first
    // colour and t = 0 the second.
    EXPECT_EQ(lerpColour(0x00000001, 0x00000002, 0.5f), 0x00000001u);
    EXPECT_EQ(lerpColour(0xFF102030, 0x01020304, 0.0f), 0x01020304u);
    EXPECT_EQ(lerpColour(0xFF102030, 0x01020304, 1.0f), 0xFF102030u);
    EXPECT_EQ(lerpColour(0xFF000000, 0x00000000, 0.5f), 0x7F000000u) << "the top byte is blended too";
    // 255 * 0.25 = 63.75 truncates to 63 = 0x3F.
    EXPECT_EQ(lerpColour(0x000000FF, 0x00000000, 0.25f), 0x0000003Fu);
}

Picture numbered(int w, int h) {
    Picture p = makePicture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.data()[y * w + x] = uint32_t((x * 7 + y * 13) & 0xFF) * 0x00010101u + (uint32_t(x & 0xFF) << 24);
    return p;
}

TEST(Resample, HalvingCopiesEveryOtherPixel) {
    const Picture src = numbered(640, 480);
    // resamplePicture works in place on slot, which starts at the source size and must end with
    // the new width and height.
    Picture slot = numbered(640, 480);
    resamplePicture(slot, 640, 480, 320, 240);
    ASSERT_EQ(slot.width, 320);
    ASSERT_EQ(slot.height, 240);
    for (int i = 0; i < 240; ++i)
        for (int j = 0; j < 320; ++j) ASSERT_EQ(slot.data()[i * 320 + j], src.data()[2 * i * 640 + 2 * j]);
}

TEST(Resample, DoublingTakesTruncatedMeansAndTheEdgePixelBeyondTheEdge) {
    const Picture src = numbered(320, 240);
    Picture slot = numbered(320, 240);
    resamplePicture(slot, 320, 240, 640, 480);
    auto S = [&](int x, int y) { return src.data()[y * 320 + x]; };
    auto D = [&](int x, int y) { return slot.data()[y * 640 + x]; };
    EXPECT_EQ(D(0, 0), S(0, 0));
    // Destination x = 1 maps to source x 0.5, an equal blend of columns 1 and 0 with the
    // right-hand pixel passed first.
    EXPECT_EQ(D(1, 0), lerpColour(S(1, 0), S(0, 0), 0.5f));
    EXPECT_EQ(D(0, 1), lerpColour(S(0, 1), S(0, 0), 0.5f));
    // Destination (3, 3) maps to source (1.5, 1.5): the two rows are blended horizontally, then
    // the results are blended vertically.
    EXPECT_EQ(D(3, 3), lerpColour(lerpColour(S(2, 2), S(1, 2), 0.5f), lerpColour(S(2, 1), S(1, 1), 0.5f), 0.5f));
    // Source x = 319.5 has x0 = 319, and x1 is clamped to 319 too, so the blend is of the edge
    // pixel with itself.
    EXPECT_EQ(D(639, 0), S(319, 0)) << "right of the last column is the edge pixel itself";
    EXPECT_EQ(D(0, 479), S(0, 239));
    EXPECT_EQ(D(639, 479), S(319, 239));
    // Destination x 638 maps to exactly 319.0, so its fraction is zero.
    EXPECT_EQ(D(638, 479), S(319, 239));
}

// The blend of every destination pixel by its definition, for comparison with the resampler.
Picture resampledByDefinition(const Picture& src, int dw, int dh) {
    Picture out = makePicture(dw, dh);
    const int sw = src.width, sh = src.height;
    // The scales are rounded to float, and each source coordinate is the destination coordinate
    // divided by its scale.
    const float xScale = float(double(dw) / sw), yScale = float(double(dh) / sh);
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            const double sx = j / double(xScale), sy = i / double(yScale);
            // x0 and y0 are clamped to the last column and row, and x1 and y1 clamped again, so
            // edge pixels blend with themselves.
            const int x0 = std::min(int(sx), sw - 1), y0 = std::min(int(sy), sh - 1);
            const int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const float fx = float(sx - x0), fy = float(sy - y0);
            auto S = [&](int x, int y) { return src.data()[y * sw + x]; };
            // Rows y1 and y0 are each blended by fx, then those two results are blended by fy,
            // always passing the far sample first.
            out.data()[i * dw + j] =
                lerpColour(lerpColour(S(x1, y1), S(x0, y1), fx), lerpColour(S(x1, y0), S(x0, y0), fx), fy);
        }
    return out;
}

TEST(Resample, EveryScaleMatchesTheBlendDefinitionOnRandomPixels) {
    struct Case { int sw, sh, dw, dh; };
    // The cases scale up by 2, down by 2, up by an uneven factor, and down in one direction while
    // up in the other.
    for (const Case c : {Case{32, 24, 64, 48}, Case{64, 48, 32, 24}, Case{40, 30, 57, 41}, Case{50, 20, 23, 37}}) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Picture src = makePicture(c.sw, c.sh);
        uint32_t seed = 12345;
        // A linear congruential sequence fills all 32 bits, including the top byte that the blend
        // also covers.
        for (size_t k = 0; k < src.pixelCount(); ++k) src.data()[k] = seed = seed * 1664525u + 1013904223u;
        Picture slot = makePicture(c.sw, c.sh);
        std::copy(src.data(), src.data() + src.pixelCount(), slot.data());
        resamplePicture(slot, c.sw, c.sh, c.dw, c.dh);
        const Picture expected = resampledByDefinition(src, c.dw, c.dh);
        // The comparison is exact, so the resampler must round exactly as the definition does.
        for (size_t k = 0; k < expected.pixelCount(); ++k) ASSERT_EQ(slot.data()[k], expected.data()[k]) << k;
    }
}

TEST(Png, WritesAndReadsBackEveryChannelCount) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("halvora-png-" + std::to_string(getpid()) + ".png")).string();
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        std::vector<uint8_t> data(size_t(5) * 3 * channels);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 17);
        ASSERT_TRUE(writePng(path, 5, 3, channels, data.data()));
        int w = 0, h = 0;
        std::vector<uint8_t> back;
        ASSERT_TRUE(readPng(path, channels, &w, &h, &back));
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(back, data);
    }
    // Rows are 3 pixels apart but only 2 wide, so the third entry of each row is padding; the 0xFF
    // top byte of the second pixel must be dropped.
    const uint32_t pixels[] = {0x00112233, 0xFF445566, 0, 0x00778899, 0x00AABBCC, 0};  // pitch 3
    ASSERT_TRUE(writePngXrgb(path, pixels, 2, 2, 3));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(readPng(path, 3, &w, &h, &rgb));
    // Only the four visible pixels come back, as RGB without their top bytes.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}));
    std::remove(path.c_str());
    std::string error;
    // Once the file is removed, reading must fail and fill in the error text.
    EXPECT_FALSE(readPng(path, 3, &w, &h, &rgb, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace halvora::picture
