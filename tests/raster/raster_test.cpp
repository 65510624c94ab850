// Edge walk, fill rule, clipping, texel addressing and pixel rules of the triangle fillers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/simd.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

namespace halvora::raster {
namespace {

RasterVertex at(int32_t x, int32_t y, int32_t u = 0, int32_t v = 0) { return RasterVertex{x, y, 0, u, v}; }

void expectTableEmpty() {
    for (int y = 0; y < kEdgeTableRows; ++y) {
        SCOPED_TRACE(y);
        ASSERT_EQ(edgeTable[y].leftX, kEmptyLeft);
        ASSERT_EQ(edgeTable[y].rightX, kEmptyRight);
    }
}

// A texture whose texel is its own index, so a drawn pixel tells which texel it sampled.
std::vector<uint32_t> indexTexture() {
    std::vector<uint32_t> t(65536);
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = i;
    return t;
}

class RasterTest : public ::testing::Test {
protected:
    void SetUp() override { resetEdgeTable(); }
    void TearDown() override { expectTableEmpty(); }

    // Coverage of a flat white triangle at level 255 (adds 254) as rows of '#' and '.'.
    std::vector<std::string> coverage(RasterVertex p0, RasterVertex p1, RasterVertex p2, int w, int h) {
        std::vector<uint32_t> dst(size_t(w) * h, 0);
        fillFlatAdd(p0, p1, p2, Canvas::packed(dst.data(), w, h), 0xFFFFFF, 255);
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) {
                const uint32_t d = dst[size_t(y) * w + x];
                EXPECT_TRUE(d == 0 || d == 0xFEFEFE) << x << "," << y;
                row += d ? '#' : '.';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(RasterTest, EdgeCrossingsRoundToNearestColumn) {
    // Exact crossings 0, 3.33, 6.67, 10; either direction of the edge gives the same rows.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        const RasterVertex a = at(0, 0, 0, 0), b = at(10, 3, 3 << 16, 6 << 16);
        reversed ? scanEdge(b, a, 480) : scanEdge(a, b, 480);
        const int32_t cols[4] = {0, 3, 7, 10};
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(edgeTable[y].leftX, cols[y]);
            EXPECT_EQ(edgeTable[y].rightX, cols[y]);
            // Texture coordinates carry half a texel.
            EXPECT_EQ(edgeTable[y].leftU, 32768 + y * 65536);
            EXPECT_EQ(edgeTable[y].leftV, 32768 + y * 2 * 65536);
        }
        EXPECT_EQ(edgeTable[4].rightX, kEmptyRight);
        resetEdgeTable();
    }
}

TEST_F(RasterTest, FirstEdgeKeepsItsCoordinatesAtAnEqualColumn) {
    scanEdge(at(3, 0, 1 << 16, 2 << 16), at(3, 2, 1 << 16, 2 << 16), 480);
    scanEdge(at(3, 1, 9 << 16, 9 << 16), at(3, 1, 9 << 16, 9 << 16), 480);
    EXPECT_EQ(edgeTable[1].leftU, (1 << 16) + 32768);
    EXPECT_EQ(edgeTable[1].rightV, (2 << 16) + 32768);
    resetEdgeTable();
}

TEST_F(RasterTest, EdgeTouchesOnlyRowsInsideTheDestination) {
    scanEdge(at(5, -3), at(5, 12), 10);
    for (int y = 0; y < kEdgeTableRows; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(edgeTable[y].leftX, y < 10 ? 5 : kEmptyLeft);
    }
    resetEdgeTable();
}

TEST_F(RasterTest, PointedTopRowDrawsNothingAndLeftCrossingIsNotDrawn) {
    const std::vector<std::string> expected = {
        "............",
        ".....##.....",
        "....#####...",
        "..########..",
        ".##########.",
        "............",
    };
    EXPECT_EQ(coverage(at(5, 0), at(0, 4), at(10, 4), 12, 6), expected);
}

TEST_F(RasterTest, FlatAndDegenerateTriangles) {
    EXPECT_EQ(coverage(at(3, 2), at(9, 2), at(5, 2), 12, 4),
              (std::vector<std::string>{"............", "............", "....######..", "............"}));
    const std::vector<std::string> empty(4, "............");
    EXPECT_EQ(coverage(at(4, 0), at(4, 3), at(4, 1), 12, 4), empty);
    EXPECT_EQ(coverage(at(4, 2), at(4, 2), at(4, 2), 12, 4), empty);
}

TEST_F(RasterTest, TrianglesOffScreenDrawNothing) {
    const std::vector<std::string> empty(4, "........");
    const RasterVertex cases[][3] = {
        {at(0, -9), at(7, -9), at(3, -1)},     // above
        {at(0, 4), at(7, 4), at(3, 30)},       // below
        {at(-20, 0), at(-1, 0), at(-9, 3)},    // left: spans end at column -1
        {at(7, 0), at(30, 0), at(20, 3)},      // right: spans start at column 8
    };
    for (const auto& c : cases) EXPECT_EQ(coverage(c[0], c[1], c[2], 8, 4), empty);
}

TEST_F(RasterTest, LeftClippingAdvancesTextureCoordinates) {
    // Row 0 runs from the left crossing at -3 (u 0.5) to 4 (u 7.5), one texel per column; drawn
    // columns -2 .. 4 take texels 0 .. 6, so the visible columns 0 .. 4 show texels 2 .. 6.
    const std::vector<uint32_t> tex = indexTexture();
    std::vector<uint32_t> dst(8 * 2, 0);
    fillTexturedAdd(at(-3, 0, 0), at(4, 0, 7 << 16), at(-3, 1, 0), Canvas::packed(dst.data(), 8, 2), tex.data());
    EXPECT_EQ(std::vector<uint32_t>(dst.begin(), dst.begin() + 8), (std::vector<uint32_t>{2, 3, 4, 5, 6, 0, 0, 0}));
}

TEST_F(RasterTest, ClippedTriangleMatchesTheSameTriangleShiftedOnScreen) {
    const std::vector<uint32_t> tex = indexTexture();
    const RasterVertex p[3] = {at(-37, -5, 3 << 16, 250 << 16), at(29, 11, 200 << 16, 7 << 16),
                               at(-11, 40, -(40 << 16), 90 << 16)};
    const int w = 32, h = 36, shift = 40, wide = w + shift;
    std::vector<uint32_t> clipped(size_t(w) * h, 0), whole(size_t(wide) * h, 0);
    fillTexturedAdd(p[0], p[1], p[2], Canvas::packed(clipped.data(), w, h), tex.data());
    RasterVertex q[3] = {p[0], p[1], p[2]};
    for (RasterVertex& c : q) c.x += shift;
    fillTexturedAdd(q[0], q[1], q[2], Canvas::packed(whole.data(), wide, h), tex.data());
    int drawn = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(clipped[size_t(y) * w + x], whole[size_t(y) * wide + x + shift]) << x << "," << y;
            drawn += whole[size_t(y) * wide + x + shift] != 0;
        }
    EXPECT_GT(drawn, 300);
}

TEST_F(RasterTest, TexelAddressWrapsAndCarriesHalfATexel) {
    struct Case {
        int32_t u, v;
        uint32_t texel;
    };
    const Case cases[] = {
        {256 << 16, 0, 256},                // u = 256.0: row 1, column 0
        {0, 256 << 16, 0},                  // v = 256.0: row 0
        {0xC000, 0, 1},                     // u = 0.75 plus half a texel: column 1
        {0x3FFF, 0, 0},
        {5 << 16, 3 << 16, 3 * 256 + 5},
        {-(1 << 16), 0, 65535},             // column -1 runs into the last texel
        {0, -(1 << 16), 255 * 256},
    };
    const std::vector<uint32_t> tex = indexTexture();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
        std::vector<uint32_t> dst(6 * 3, 0);
        fillTexturedAdd(at(0, 1, c.u, c.v), at(4, 1, c.u, c.v), at(2, 1, c.u, c.v), Canvas::packed(dst.data(), 6, 3),
                        tex.data());
        EXPECT_EQ(dst[6 + 1], c.texel);
        EXPECT_EQ(dst[6 + 4], c.texel);
        EXPECT_EQ(dst[6 + 0], 0u);
    }
}

TEST_F(RasterTest, PixelRules) {
    enum Filler { Textured, TexturedLevel, Flat };
    struct Case {
        const char* name;
        Filler filler;
        uint32_t d, source;
        int level;
        uint32_t expected;
    };
    const Case cases[] = {
        {"texel saturates, fourth bytes add", Textured, 0x01102030, 0x02F0F0F0, 0, 0x03FFFFFF},
        {"fourth bytes wrap", Textured, 0xFF807F01, 0x02807F01, 0, 0x01FFFE02},
        {"level 254 adds 253 of 255", TexturedLevel, 0x5A000000, 0xFFFFFFFF, 254, 0x5AFDFDFD},
        {"level 128", TexturedLevel, 0x00010101, 0x00FF8001, 128, 0x00804101},
        {"level 1", TexturedLevel, 0x00000000, 0x00FFFFFF, 1, 0x00000000},
        {"level 0 draws nothing", TexturedLevel, 0x00123456, 0x00FFFFFF, 0, 0x00123456},
        {"level 255 is unscaled", TexturedLevel, 0x01000000, 0x02FFFFFF, 255, 0x03FFFFFF},
        {"grey 127 at 255 adds 126", Flat, 0x00000000, 0x007F7F7F, 255, 0x007E7E7E},
        {"white at 200 adds 199, red saturates", Flat, 0x77640000, 0xFFFFFFFF, 200, 0x77FFC7C7},
        {"white at 255 adds 254", Flat, 0x00000000, 0x00FFFFFF, 255, 0x00FEFEFE},
        {"flat level 0 draws nothing", Flat, 0x00123456, 0x00FFFFFF, 0, 0x00123456},
        {"full stays full", Flat, 0x00FFFFFF, 0x00FFFFFF, 255, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> dst(8 * 3, c.d);
        const std::vector<uint32_t> tex(65536, c.source);
        const RasterVertex p0 = at(0, 1), p1 = at(6, 1), p2 = at(3, 1);
        switch (c.filler) {
            case Textured:
                fillTexturedAdd(p0, p1, p2, Canvas::packed(dst.data(), 8, 3), tex.data());
                break;
            case TexturedLevel:
                fillTexturedAddLevel(p0, p1, p2, Canvas::packed(dst.data(), 8, 3), tex.data(), c.level);
                break;
            case Flat:
                fillFlatAdd(p0, p1, p2, Canvas::packed(dst.data(), 8, 3), c.source, c.level);
                break;
        }
        EXPECT_EQ(dst[8 + 3], c.expected);
        EXPECT_EQ(dst[8 + 0], c.d);
        EXPECT_EQ(dst[8 + 7], c.d);
    }
}

TEST_F(RasterTest, LevelZeroLeavesTheTableAlone) {
    const std::vector<uint32_t> tex(65536, 0xFFFFFF);
    scanEdge(at(3, 2), at(3, 2), 8);
    std::vector<uint32_t> dst(8 * 8, 0);
    fillTexturedAddLevel(at(0, 0), at(7, 0), at(0, 7), Canvas::packed(dst.data(), 8, 8), tex.data(), 0);
    fillFlatAdd(at(0, 0), at(7, 0), at(0, 7), Canvas::packed(dst.data(), 8, 8), 0xFFFFFF, 0);
    EXPECT_EQ(edgeTable[2].leftX, 3);
    EXPECT_EQ(edgeTable[0].leftX, kEmptyLeft);
    EXPECT_EQ(dst, std::vector<uint32_t>(8 * 8, 0));
    resetEdgeTable();
}

TEST_F(RasterTest, LevelFillerAt255IsTheUnscaledFiller) {
    std::mt19937 rng(7);
    std::vector<uint32_t> tex(65536);
    for (uint32_t& t : tex) t = rng();
    std::vector<uint32_t> a(64 * 48);
    for (uint32_t& d : a) d = rng();
    std::vector<uint32_t> b = a;
    const RasterVertex p0 = at(-5, 3, 10 << 16, -(3 << 16)), p1 = at(70, 20, 300 << 16, 40 << 16),
                       p2 = at(12, 60, -(20 << 16), 200 << 16);
    fillTexturedAdd(p0, p1, p2, Canvas::packed(a.data(), 64, 48), tex.data());
    fillTexturedAddLevel(p0, p1, p2, Canvas::packed(b.data(), 64, 48), tex.data(), 255);
    EXPECT_EQ(a, b);
}

TEST_F(RasterTest, OverlapsSaturateAndNeverWrap) {
    std::vector<uint32_t> dst(8 * 3, 0);
    for (int i = 0; i < 5; ++i)
        fillFlatAdd(at(0, 1), at(6, 1), at(3, 1), Canvas::packed(dst.data(), 8, 3), 0x00FF4010, 255);
    EXPECT_EQ(dst[8 + 3], 0x00FFFF4Bu);
}

TEST_F(RasterTest, TableIsEmptyAfterAnyTriangles) {
    // Random triangles, many off screen, some with corners far beyond 16.16 range; the tall
    // destination checks that nothing past the table's 480 rows is used.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> near(-200, 900);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const std::vector<uint32_t> tex = indexTexture();
    const int w = 64, h = 600;
    std::vector<uint32_t> dst(size_t(w) * h, 0);
    for (int i = 0; i < 300; ++i) {
        RasterVertex p[3];
        for (RasterVertex& c : p) {
            const bool wild = rng() % 8 == 0;
            c = at(wild ? any(rng) : near(rng) / 8, wild ? any(rng) : near(rng), any(rng), any(rng));
        }
        if (i % 2)
            fillTexturedAdd(p[0], p[1], p[2], Canvas::packed(dst.data(), w, h), tex.data());
        else
            fillFlatAdd(p[0], p[1], p[2], Canvas::packed(dst.data(), w, h), 0x010101, 255);
    }
    for (size_t i = size_t(kEdgeTableRows) * w; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0u) << i;
}

// Random triangles (some wild) drawn whole, and drawn in bands of 7 rows by two threads taking
// alternate bands: the same pixels, and each thread's table left empty. The plain filler and the
// level filler (scaled, and at 255 through the plain one).
TEST_F(RasterTest, BandsOfRowsOnTwoThreadsDrawTheWholeTriangles) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> near(-100, 600);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::vector<std::array<RasterVertex, 3>> triangles(200);
    for (auto& t : triangles) {
        for (RasterVertex& c : t) {
            const bool wild = rng() % 10 == 0;
            c = at(wild ? any(rng) : near(rng), wild ? any(rng) : near(rng) * 3 / 4, any(rng), any(rng));
        }
    }
    const std::vector<uint32_t> tex = indexTexture();
    const int w = 320, h = 240;
    for (const int level : {-1, 64, 180, 255}) {  // -1: fillTexturedAdd
        SCOPED_TRACE(testing::Message() << "level " << level);
        const auto fill = [&](const std::array<RasterVertex, 3>& t, std::vector<uint32_t>& dst, RowRange rows) {
            if (level < 0) fillTexturedAdd(t[0], t[1], t[2], Canvas::packed(dst.data(), w, h), tex.data(), rows);
            else fillTexturedAddLevel(t[0], t[1], t[2], Canvas::packed(dst.data(), w, h), tex.data(), level, rows);
        };
        std::vector<uint32_t> whole(size_t(w) * h, 0x00102030u), banded = whole;
        for (const auto& t : triangles) fill(t, whole, {});
        const auto drawBands = [&](int parity) {
            for (int first = 7 * parity; first < h; first += 14)
                for (const auto& t : triangles) fill(t, banded, {first, first + 7});
            expectTableEmpty();
        };
        std::thread other(drawBands, 1);
        drawBands(0);
        other.join();
        EXPECT_EQ(banded, whole);
        EXPECT_NE(whole, std::vector<uint32_t>(whole.size(), 0x00102030u));
    }
}

// The AVX2 textured-add span against the portable one: spans of every length around the eight-pixel
// blocks, coordinates and steps that wrap, texels and pixels with fourth bytes that overflow.
TEST(TexturedAddSpan, AvxFormEqualsThePortableForm) {
#ifdef HALVORA_X86_AVX2
    if (!cpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(17);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture) t = rng();
    for (int trial = 0; trial < 2000; ++trial) {
        const int32_t count = trial % 41;
        const uint32_t u = rng(), v = rng();
        const bool wide = trial % 3 == 0;
        const uint32_t uStep = wide ? rng() : rng() % 0x40000, vStep = wide ? rng() : rng() % 0x40000;
        std::vector<uint32_t> portable(size_t(count) + 1), vector;
        for (uint32_t& d : portable) d = rng();
        vector = portable;
        texturedAddSpanPortable(portable.data(), count, u, v, uStep, vStep, texture.data());
        texturedAddSpanAvx2(vector.data(), count, u, v, uStep, vStep, texture.data());
        ASSERT_EQ(vector, portable) << "trial " << trial << " count " << count;
    }
#else
    GTEST_SKIP() << "no AVX2 form on this target";
#endif
}

// Whole triangles with the spans the CPU picks and with the portable spans only: the same pixels.
TEST_F(RasterTest, TexturedTrianglesAreTheSameWithPortableSpans) {
    std::mt19937 rng(23);
    std::uniform_int_distribution<int32_t> near(-200, 840);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture) t = rng();
    const int w = 640, h = 480;
    std::vector<uint32_t> picked(size_t(w) * h, 0x80402010u), portable = picked;
    for (int i = 0; i < 300; ++i) {
        std::array<RasterVertex, 3> t;
        for (RasterVertex& c : t) c = at(near(rng), near(rng) * 3 / 4, int32_t(rng()), int32_t(rng()));
        fillTexturedAdd(t[0], t[1], t[2], Canvas::packed(picked.data(), w, h), texture.data());
        KernelFormOverride reference(KernelForm::portable);
        fillTexturedAdd(t[0], t[1], t[2], Canvas::packed(portable.data(), w, h), texture.data());
    }
    EXPECT_EQ(picked, portable);
}

// Both forms of the shared pixel arithmetic against the per-channel definition, over every pair of
// byte values in each channel and the top bytes that must not leak in.
TEST(PixelArithmetic, FormsAgreeWithThePerChannelRule) {
    auto channel = [](uint32_t w, int c) { return (w >> (8 * c)) & 255u; };
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t d = a | b << 8 | (a ^ b) << 16 | 0xC3000000u;
            const uint32_t s = b | a << 8 | ((a + b) & 255u) << 16 | 0x7E000000u;
            for (uint32_t level : {0u, 1u, 127u, 128u, 200u, 254u, 255u}) {
                uint32_t sum = 0, scaled = 0;
                for (int c = 0; c < 3; ++c) {
                    sum |= std::min(255u, channel(d, c) + channel(s, c)) << (8 * c);
                    scaled |= std::min(255u, channel(d, c) + channel(s, c) * level / 256) << (8 * c);
                }
                ASSERT_EQ(addSaturatePortable(d, s), sum) << std::hex << d << " " << s;
                ASSERT_EQ(addScaledPortable(d, s, level), scaled) << std::hex << d << " " << s << " " << level;
#if defined(__SSE2__)
                ASSERT_EQ(addSaturateSse2(d, s), sum) << std::hex << d << " " << s;
                ASSERT_EQ(addScaledSse2(d, s, level), scaled) << std::hex << d << " " << s << " " << level;
#endif
            }
        }
}

}  // namespace
}  // namespace halvora::raster
