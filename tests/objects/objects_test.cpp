// Tests of the effect objects: light rays, diffusion warp, clip player.
#include "objects/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/simd.h"
#include "objects/objects_internal.h"
#include "test_peer.h"

namespace halvora::objects {
namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// ---------------------------------------------------------------------------------------------
// LightRayEffect

struct LightRays {
    LightRayEffect fx;
    std::vector<uint8_t> mask = std::vector<uint8_t>(76800, 0);
    LightRays(int w, int h) {
        fx.init(w, h, mask.data());
    }
    uint8_t at(int x, int y) const { return TestPeer::intensity(fx)[size_t(y) * TestPeer::width(fx) + x]; }
    size_t written() const {
        return size_t(std::count_if(TestPeer::intensity(fx).get(),
                                    TestPeer::intensity(fx).get() + size_t(TestPeer::width(fx)) * TestPeer::height(fx),
                                    [](uint8_t v) { return v != 0; }));
    }
};

TEST(LightRayEffect, InitTablesAndPalette) {
    LightRayEffect fx;
    fx.init();
    EXPECT_EQ(TestPeer::sinTable(fx)[0], 0);
    EXPECT_EQ(TestPeer::cosTable(fx)[0], 256);
    EXPECT_EQ(TestPeer::cosTable(fx)[127], -255);  // 1/127 in single precision is a little more than 1/127
    EXPECT_EQ(TestPeer::sinTable(fx)[1], 6);
    EXPECT_EQ(TestPeer::cosTable(fx)[1], 255);
    struct Row {
        int i;
        uint32_t colour;
    };
    const Row rows[] = {{0, 0},
                        {5, rgb(5, 5, 3)},
                        {10, rgb(22, 22, 13)},
                        {20, rgb(88, 88, 53)},
                        {30, rgb(200, 200, 120)},
                        {33, rgb(242, 242, 145)},
                        {34, rgb(255, 255, 154)},
                        {44, rgb(255, 255, 255)},
                        {63, rgb(255, 255, 255)},
                        {64, rgb(255, 255, 255)},
                        {65, rgb(240, 240, 240)},
                        {72, rgb(128, 128, 128)},
                        {79, rgb(16, 16, 16)},
                        {80, 0},
                        {81, 0},
                        {255, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.i);
        EXPECT_EQ(TestPeer::palette(fx)[r.i], r.colour);
    }
    EXPECT_EQ(TestPeer::offsetX(fx), 10);
    EXPECT_EQ(TestPeer::offsetY(fx), 10);
    EXPECT_EQ(TestPeer::angle(fx), 1.0f);
}

TEST(LightRayEffect, FirstUpdateMovesTheSpringAndDraws) {
    LightRays rays(320, 240);
    rays.fx.update(0);
    EXPECT_EQ(TestPeer::offsetX(rays.fx), 3);
    EXPECT_EQ(TestPeer::offsetY(rays.fx), 2);
    EXPECT_EQ(TestPeer::lightX(rays.fx), 163);
    EXPECT_EQ(TestPeer::lightY(rays.fx), 122);
    EXPECT_EQ(TestPeer::velocityX(rays.fx), -6.0544839f);
    EXPECT_EQ(TestPeer::velocityY(rays.fx), -6.9585910f);
    EXPECT_GT(rays.written(), 0u);

    // Whole, and in bands of 7 rows (the last reaching past the buffer).
    for (const int band : {0, 7}) {
        SCOPED_TRACE(band);
        std::vector<uint32_t> screen(320 * 240, 0xFF000000u);
        if (band == 0) rays.fx.draw(Canvas::packed(screen.data(), 320, 240));
        for (int first = 0; band > 0 && first < 240; first += band)
            rays.fx.draw(Canvas::packed(screen.data(), 320, 240), {first, first + band});
        for (size_t i = 0; i < screen.size(); ++i) {
            ASSERT_EQ(screen[i], TestPeer::palette(rays.fx)[TestPeer::intensity(rays.fx)[i]]) << i;
        }
    }
}

TEST(LightRayEffect, UnstoppedRayWritesFadingValues) {
    // Direction 0 steps straight down one row a step.
    struct Case {
        int w, h, nearDistance, startValue, lightY, steps;
        std::vector<uint8_t> first;
    };
    const Case cases[] = {
        {320, 240, 20, 128, 50, 128, {128, 127, 126}},          // normal frame, 320 wide
        {320, 240, 40, 256, 10, 230, {255, 255, 254, 253}},     // burst, stopped after row 239
        {640, 480, 40, 255, 100, 255, {255, 254, 253}},         // normal frame, 640 wide
        {640, 480, 80, 510, 10, 470, {255, 255, 255, 255}},     // burst: 256 steps of 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " start " << c.startValue);
        LightRays rays(c.w, c.h);
        TestPeer::lightX(rays.fx) = 100;
        TestPeer::lightY(rays.fx) = c.lightY;
        castLightRay(rays.fx, 0, c.nearDistance, c.startValue);
        EXPECT_EQ(rays.written(), size_t(c.steps));
        for (int j = 0; j < c.steps; ++j) {
            const int n = c.startValue - j;
            ASSERT_EQ(rays.at(100, c.lightY + j), std::min(n, 255)) << j;
        }
        for (size_t j = 0; j < c.first.size(); ++j) EXPECT_EQ(rays.at(100, c.lightY + int(j)), c.first[j]);
    }
    LightRays burst(640, 480);
    TestPeer::lightX(burst.fx) = 100;
    TestPeer::lightY(burst.fx) = 10;
    castLightRay(burst.fx, 0, 80, 510);
    EXPECT_EQ(burst.at(100, 10 + 255), 255);
    EXPECT_EQ(burst.at(100, 10 + 256), 254);
}

TEST(LightRayEffect, MaskHidesAndCutsOffNearTheLight) {
    // Normal frame at 320: near distance 20; the ray runs down column 100 from row 50.
    struct Case {
        const char* name;
        int lightY;
        std::vector<std::pair<int, int>> maskedRows;  // inclusive row ranges under column 100
        int firstWritten, lastWritten;               // -1: nothing written
    };
    const Case cases[] = {
        {"hidden near the light, then free", 50, {{50, 60}, {75, 80}}, 61, 177},
        {"still masked at the near distance", 50, {{50, 70}}, -1, -1},
        {"start below the first 200 mask rows", 205, {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightRays rays(320, 240);
        for (auto [from, to] : c.maskedRows)
            for (int y = from; y <= to; ++y) rays.mask[size_t(y) * 320 + 100] = 1;
        TestPeer::lightX(rays.fx) = 100;
        TestPeer::lightY(rays.fx) = c.lightY;
        castLightRay(rays.fx, 0, 20, 128);
        if (c.firstWritten < 0) {
            EXPECT_EQ(rays.written(), 0u);
            continue;
        }
        for (int y = 0; y < 240; ++y) {
            const int expected = y >= c.firstWritten && y <= c.lastWritten ? 128 - (y - c.lightY) : 0;
            ASSERT_EQ(rays.at(100, y), expected) << y;
        }
    }
}

TEST(LightRayEffect, RayStaysInsideTheBufferAndTheMask) {
    // A light far off the screen: every position lands outside the buffer and outside the mask.
    LightRays rays(640, 480);
    TestPeer::lightX(rays.fx) = -5000;
    TestPeer::lightY(rays.fx) = 9000;
    for (int d = 0; d < 256; ++d) castLightRay(rays.fx, d, 0, 510);
    EXPECT_EQ(rays.written(), 0u);
    // Just beyond the border the first position still lands in the buffer, in the next row.
    TestPeer::lightX(rays.fx) = 640;
    TestPeer::lightY(rays.fx) = 100;
    castLightRay(rays.fx, 0, 0, 255);
    EXPECT_EQ(rays.at(0, 101), 255);
    EXPECT_EQ(rays.written(), 1u);
}

TEST(LightRayEffect, SmoothingPassesMoveValuesIntoNeighbours) {
    struct Case {
        std::vector<uint8_t> in;
        bool decay;
        std::vector<uint8_t> out;
    };
    std::vector<uint8_t> isolated(20, 0);
    isolated[7] = 100;
    std::vector<uint8_t> corners(20, 0);
    corners[0] = 60;
    corners[19] = 90;
    const Case cases[] = {
        {isolated, false, {0, 0, 33, 11, 3, 0, 25, 14, 6, 2, 0, 6, 5, 2, 1, 0, 2, 2, 1, 1}},
        {isolated, true, {0, 0, 32, 9, 2, 0, 24, 13, 4, 0, 0, 5, 3, 0, 0, 0, 0, 0, 0, 0}},
        {corners, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 7, 2, 0, 30, 26}},
        {std::vector<uint8_t>(20, 0), true, std::vector<uint8_t>(20, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decay);
        std::vector<uint8_t> p = c.in;
        smoothIntensity(p.data(), 5, 4, c.decay);
        EXPECT_EQ(p, c.out);
    }
}

// The two-at-once pass against the one-pixel pass: odd sizes (an odd count of middle pixels leaves
// one over), the smallest buffer, and contents from sparse rays to every byte 255; guard bytes on
// both sides stay as they were.
TEST(LightRayEffect, PairwiseSmoothingMatchesThePortablePass) {
    struct Size {
        int w, h;
    };
    std::mt19937 rng(21);
    for (const Size size : {Size{640, 480}, Size{320, 240}, Size{2, 2}, Size{3, 3}, Size{5, 4}, Size{7, 9}}) {
        const size_t n = size_t(size.w) * size_t(size.h);
        const std::vector<uint8_t> sparse = [&] {
            std::vector<uint8_t> v(n);
            for (uint8_t& b : v) b = rng() % 5 == 0 ? uint8_t(rng()) : 0;
            return v;
        }();
        std::vector<uint8_t> noise(n);
        for (uint8_t& b : noise) b = uint8_t(rng());
        for (const auto& in : {sparse, noise, std::vector<uint8_t>(n, 255), std::vector<uint8_t>(n, 1)}) {
            for (const bool decay : {false, true}) {
                SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << " decay " << decay);
                const uint8_t kGuard = 0xA5;
                std::vector<uint8_t> pairwise(n + 32, kGuard);
                std::copy(in.begin(), in.end(), pairwise.begin() + 16);
                std::vector<uint8_t> portable = pairwise;
                smoothIntensity(pairwise.data() + 16, size.w, size.h, decay);
                {
                    KernelFormOverride reference(KernelForm::portable);
                    smoothIntensity(portable.data() + 16, size.w, size.h, decay);
                }
                ASSERT_EQ(pairwise, portable);
                ASSERT_TRUE(
                    std::all_of(portable.begin(), portable.begin() + 16, [&](uint8_t b) { return b == kGuard; }));
                ASSERT_TRUE(std::all_of(portable.end() - 16, portable.end(), [&](uint8_t b) { return b == kGuard; }));
            }
        }
    }
}

// A pass done band by band, in bands of one row, of uneven sizes or in one piece, gives the bytes of
// the whole pass; so does the second pass following the first a band behind, as two threads run them.
TEST(LightRayEffect, SmoothingInBandsMatchesTheWholePass) {
    std::mt19937 rng(22);
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{320, 240}, Size{7, 9}, Size{3, 2}}) {
        const size_t n = size_t(size.w) * size_t(size.h);
        std::vector<uint8_t> in(n);
        for (uint8_t& b : in) b = rng() % 3 == 0 ? uint8_t(rng()) : 0;
        std::vector<uint8_t> whole = in;
        smoothIntensity(whole.data(), size.w, size.h, false);
        smoothIntensity(whole.data(), size.w, size.h, true);
        for (const int band : {1, 2, 5, 8, size.h}) {
            SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << " bands of " << band);
            std::vector<uint8_t> banded = in;
            int secondDone = 0;
            for (int r = 0; r < size.h; r += band) {
                const int end = std::min(r + band, size.h);
                smoothIntensityRows(banded.data(), size.w, size.h, false, r, end);
                // The second pass takes every row whose row below the first pass has finished.
                const int ready = end == size.h ? size.h : end - 1;
                if (ready > secondDone) smoothIntensityRows(banded.data(), size.w, size.h, true, secondDone, ready);
                secondDone = std::max(secondDone, ready);
            }
            ASSERT_EQ(banded, whole);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// DiffusionWarp

struct Warp {
    DiffusionWarp warp;
    std::vector<uint8_t> picture = std::vector<uint8_t>(256 * 256);
    std::vector<uint8_t> shadeTable = std::vector<uint8_t>(256 * 256);
    explicit Warp(int width) {
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 + (i >> 8) * 13);
        for (int s = 0; s < 256; ++s)
            for (int c = 0; c < 256; ++c) shadeTable[size_t(s) * 256 + c] = uint8_t(s ^ c);
        warp.init(width, shadeTable.data(), picture.data());
    }
    int32_t& at(int e, int k) { return TestPeer::grid(warp)[size_t(3 * e + k)]; }
};

TEST(DiffusionWarp, FreshGridDrawsBlack) {
    for (int width : {320, 640}) {
        SCOPED_TRACE(width);
        DiffusionWarp warp;
        warp.init();
        EXPECT_TRUE(std::all_of(TestPeer::grid(warp).get(), TestPeer::grid(warp).get() + DiffusionWarp::kElements,
                                [](int32_t v) { return v == 0; }));
        std::vector<uint8_t> picture(256 * 256, 200);
        std::vector<uint8_t> shade(256 * 256, 99);
        std::fill(shade.begin(), shade.begin() + 256, 0);  // row 0 maps every byte to 0
        std::fill(TestPeer::palette(warp).get(), TestPeer::palette(warp).get() + 256, 0xFFFFFFu);
        TestPeer::picture(warp) = picture.data();
        TestPeer::shadeTable(warp) = shade.data();
        TestPeer::width(warp) = width;
        std::vector<uint32_t> screen(size_t(width) * width * 3 / 4, 0xFF000000u);
        warp.draw(Canvas::packed(screen.data(), width, width * 3 / 4));
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint32_t p) { return p == 0; }));
    }
}

TEST(DiffusionWarp, SmoothAveragesInPlace) {
    // Entry e starts at 4x, so its already-updated left and upper neighbours become x; its
    // right and lower neighbours hold x. Interior entries take four, top and bottom rows three.
    const int32_t x = 1000;
    struct Case {
        int e;
        bool lower;
        int32_t expected;
    };
    const Case cases[] = {
        {5, true, (3 * x) >> 2},   // top row
        {205, true, x},            // row 5, column 0: its left neighbour is row 4, column 40
        {700, true, x},            // interior
        {1200, false, (3 * x) >> 2},  // bottom row
    };
    for (int k = 0; k < 3; ++k) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "k=" << k << " e=" << c.e);
            Warp w(320);
            w.at(c.e, k) = 4 * x;
            w.at(c.e + 1, k) = x;
            if (c.lower) w.at(c.e + 41, k) = x;
            w.warp.smooth(k);
            EXPECT_EQ(w.at(c.e - 1, k), x);
            if (c.e >= 41) {
                EXPECT_EQ(w.at(c.e - 41, k), x);
            }
            EXPECT_EQ(w.at(c.e, k), c.expected);
            for (int e = 0; e < 1271; ++e) {
                for (int other = 0; other < 3; ++other) {
                    if (other != k) {
                        ASSERT_EQ(w.at(e, other), 0);
                    }
                }
            }
        }
    }
}

TEST(DiffusionWarp, SmoothCornerAndUnwrittenRow) {
    Warp w(320);
    // Entry 0 adds element 320 (component 2 of entry 106) with an unsigned shift.
    w.at(0, 0) = -4;
    TestPeer::grid(w.warp)[320] = 0;
    w.warp.smooth(0);
    EXPECT_EQ(w.at(0, 0), 0x3FFFFFFF);

    // Row 30 is read (by entries 1189 and 1229) but never written.
    Warp v(320);
    v.at(1230, 1) = 4000;
    v.warp.smooth(1);
    EXPECT_EQ(v.at(1230, 1), 4000);
    EXPECT_EQ(v.at(1189, 1), 1000);
    EXPECT_EQ(v.at(1190, 1), 250);
    EXPECT_EQ(v.at(1229, 1), 1000);
}

TEST(DiffusionWarp, PaletteFollowsBrightness) {
    Warp w(320);
    w.warp.update(0, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(TestPeer::palette(w.warp)[i], 0u) << i;
    EXPECT_TRUE(std::all_of(TestPeer::grid(w.warp).get(), TestPeer::grid(w.warp).get() + DiffusionWarp::kElements,
                            [](int32_t v) { return v == 0; }));  // brightness 0: no drop here

    w.warp.update(0, 255);
    EXPECT_EQ(TestPeer::palette(w.warp)[0], 0u);
    EXPECT_EQ(TestPeer::palette(w.warp)[4], rgb(1, 1, 7));
    EXPECT_EQ(TestPeer::palette(w.warp)[40], rgb(31, 27, 79));  // e = trunc(sin(40/12) + 10) = 9
    EXPECT_EQ(TestPeer::palette(w.warp)[127] & 255, 253u);
    for (int i = 128; i < 256; ++i) ASSERT_EQ(TestPeer::palette(w.warp)[i] & 255, 255u) << i;
    EXPECT_EQ(TestPeer::palette(w.warp)[255], rgb(255, 255, 255));
}

TEST(DiffusionWarp, DropsAtFlatIndices) {
    // Phase 0, brightness 255: 19 drops; the first at index 1917 with value 31714,
    // the second at 2084 with 38742.
    std::vector<int32_t> grid(DiffusionWarp::kElements, 0);
    dropIntoGrid(grid.data(), 0, 255);
    EXPECT_EQ(grid[1917], 31714 * 256);
    EXPECT_EQ(grid[2084], 38742 * 256);
    const auto drops = std::count_if(grid.begin(), grid.end(), [](int32_t v) { return v != 0; });
    EXPECT_GE(drops, 1);
    EXPECT_LE(drops, 19);
    for (int i = 0; i < DiffusionWarp::kElements; ++i) {
        if (grid[size_t(i)] == 0) continue;
        EXPECT_GE(i, 123);
        EXPECT_LE(i, 3597);
        EXPECT_GE(grid[size_t(i)], 500 * 256);
        EXPECT_LE(grid[size_t(i)], 64500 * 256);
    }
    // The same phase drops the same values at the same places.
    std::vector<int32_t> again(DiffusionWarp::kElements, 0);
    dropIntoGrid(again.data(), 0, 255);
    EXPECT_EQ(again, grid);
}

TEST(DiffusionWarp, DrawInterpolatesCellsWithShifts) {
    // u of entry (r, c) = r * c * cell in 16.16: across each cell it interpolates x * y / cell
    // exactly, bend included; v = y; shade = y.
    for (int width : {320, 640}) {
        SCOPED_TRACE(width);
        const int cell = width == 320 ? 8 : 16;
        Warp w(width);
        for (int r = 0; r < DiffusionWarp::kRows; ++r) {
            for (int c = 0; c < DiffusionWarp::kColumns; ++c) {
                w.at(41 * r + c, 0) = (r * c * cell) << 16;
                w.at(41 * r + c, 1) = (r * cell) << 16;
                w.at(41 * r + c, 2) = (r * cell) << 16;
            }
        }
        for (int i = 0; i < 256; ++i) TestPeer::palette(w.warp)[i] = rgb(i, 255 - i, i ^ 0x55);
        const int height = width * 3 / 4;
        // Whole, and in bands of 4 cell rows (the last reaching past the grid).
        for (const int band : {0, 4}) {
            SCOPED_TRACE(band);
            std::vector<uint32_t> screen(size_t(width) * height, 0xFF000000u);
            if (band == 0) w.warp.draw(Canvas::packed(screen.data(), width, height));
            for (int first = 0; band > 0 && first < DiffusionWarp::kRows - 1; first += band)
                w.warp.draw(Canvas::packed(screen.data(), width, height), {first, first + band});
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int grey = w.picture[size_t(y & 255) * 256 + ((x * y / cell) & 255)];
                    const uint32_t s = uint32_t(y & 255);
                    const uint32_t expected = rgb(s ^ grey, s ^ (255 - grey), s ^ (grey ^ 0x55));
                    ASSERT_EQ(screen[size_t(y) * width + x], expected) << x << "," << y;
                }
            }
        }
    }
}

// The shaded-palette drawing against draw: a grid of random 16.16 values (steps of both
// signs that wrap, whole and fractional parts), random picture, palette and ShadeTable bytes, at
// both cell sizes, the palette shaded whole or in bands, drawn whole and in bands of 3 cell rows.
TEST(DiffusionWarp, ShadedPaletteDrawsTheSameBytes) {
    std::mt19937 rng(26);
    for (int width : {320, 640}) {
        SCOPED_TRACE(width);
        Warp w(width);
        for (int i = 0; i < DiffusionWarp::kElements; ++i) TestPeer::grid(w.warp)[size_t(i)] = int32_t(rng());
        for (uint8_t& b : w.picture) b = uint8_t(rng());
        for (uint8_t& b : w.shadeTable) b = uint8_t(rng());
        for (int i = 0; i < 256; ++i) TestPeer::palette(w.warp)[size_t(i)] = rng();
        const size_t pixels = size_t(width) * size_t(width * 3 / 4);
        std::vector<uint32_t> reference(pixels, 0xFF000000u);
        const int height = width * 3 / 4;
        w.warp.draw(Canvas::packed(reference.data(), width, height));
        for (int first = 0; first < 256; first += 100) w.warp.shadePalette({first, first + 100});
        std::vector<uint32_t> whole(pixels, 0xFF000000u), banded(pixels, 0xFF000000u);
        w.warp.drawShaded(Canvas::packed(whole.data(), width, height));
        ASSERT_EQ(whole, reference);
        for (int first = 0; first < DiffusionWarp::kRows - 1; first += 3)
            w.warp.drawShaded(Canvas::packed(banded.data(), width, height), {first, first + 3});
        ASSERT_EQ(banded, reference) << "in bands of 3 cell rows";
    }
}

// ---------------------------------------------------------------------------------------------
// ClipPlayer

picture::Picture frameOf(uint32_t seed) {
    picture::Picture p;
    p.width = 320;
    p.height = 240;
    p.pixels = std::make_unique<uint32_t[]>(320 * 240);
    for (size_t i = 0; i < p.pixelCount(); ++i) p.pixels[i] = uint32_t(seed * 0x10000 + i) & 0xFFFFFF;
    return p;
}

struct Clip {
    ClipPlayer player;
    Clip(int kind, int count, int w, int h) {
        TestPeer::kind(player) = kind;
        TestPeer::frameCount(player) = count;
        for (int k = 0; k < count; ++k) TestPeer::frames(player)[size_t(k)] = frameOf(uint32_t(k + 1));
        TestPeer::width(player) = w;
        TestPeer::height(player) = h;
    }
};

TEST(ClipPlayer, FrameChoiceAndCopy) {
    Clip clip(0, 24, 320, 240);
    struct Case {
        int32_t t;
        int frame;
    };
    for (const Case c : {Case{0, 0}, Case{24, 0}, Case{25, 1}, Case{24 * 1000 + 23, 23},
                         Case{-1, 23}}) {
        SCOPED_TRACE(c.t);
        std::vector<uint32_t> screen(320 * 240, 0xFF000000u);
        clip.player.draw(Canvas::packed(screen.data(), 320, 240), c.t);
        const picture::Picture& f = TestPeer::frames(clip.player)[size_t(c.frame)];
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), f.data()));
    }
}

TEST(ClipPlayer, DoublesAt640) {
    Clip clip(1, 34, 640, 480);
    std::vector<uint32_t> screen(640 * 480, 0xFF000000u);
    clip.player.draw(Canvas::packed(screen.data(), 640, 480), 35);
    const uint32_t* f = TestPeer::frames(clip.player)[1].data();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(screen[size_t(y) * 640 + x], f[(y >> 1) * 320 + (x >> 1)]) << x << "," << y;
}

TEST(ClipPlayer, AddsScaledAndSaturated) {
    struct Case {
        const char* name;
        uint32_t source, dest;
        int32_t intensity;
        uint32_t expected;
    };
    const Case cases[] = {
        {"intensity 0 leaves the destination", rgb(200, 200, 200), 0xAA010203u, 0, 0xAA010203u},
        {"black source pixel leaves it", 0, 0xAA010203u, 255, 0xAA010203u},
        {"255: 200 + 100 saturates", rgb(200, 200, 10), rgb(100, 100, 5), 255, rgb(255, 255, 14)},
        {"128: 255 over 0 gives 127", rgb(255, 255, 255), 0xAA000000u, 128, rgb(127, 127, 127)},
    };
    for (int width : {320, 640}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << width << ": " << c.name);
            Clip clip(2, 34, width, width * 3 / 4);
            std::fill(TestPeer::frames(clip.player)[3].data(), TestPeer::frames(clip.player)[3].data() + 76800,
                      c.source);
            std::vector<uint32_t> screen(size_t(width) * width * 3 / 4, c.dest);
            clip.player.drawAdditive(Canvas::packed(screen.data(), width, width * 3 / 4), 3, c.intensity);
            EXPECT_TRUE(std::all_of(screen.begin(), screen.end(),
                                    [&](uint32_t p) { return p == c.expected; }));
        }
    }
}

// drawAdditive's every kernel form against the portable one-pixel form: frames of mixed words (0, 1, white
// with a set fourth byte), screens whose rows end in a tail of fewer than four, a frame smaller than
// the screen, and intensities outside 1 .. 255; then both draws in bands of 5 rows against the whole.
TEST(ClipPlayer, AdditiveMatchesThePortableFormAndBandsMatchTheWhole) {
    struct Case {
        int width, height, frameWidth, frameHeight;
    };
    std::mt19937 rng(12);
    for (const Case c : {Case{320, 240, 320, 240}, Case{640, 480, 320, 240}, Case{637, 9, 320, 240},
                         Case{320, 240, 3, 7}, Case{640, 480, 5, 3}}) {
        ClipPlayer player;
        const auto screenOf = [&](std::vector<uint32_t>& pixels) {
            return Canvas::packed(pixels.data(), c.width, c.height);
        };
        TestPeer::kind(player) = 0;
        TestPeer::frameCount(player) = 1;
        TestPeer::width(player) = c.width;
        TestPeer::height(player) = c.height;
        TestPeer::frames(player)[0] = picture::makePicture(c.frameWidth, c.frameHeight);
        for (size_t i = 0; i < TestPeer::frames(player)[0].pixelCount(); ++i) {
            const uint32_t pick = rng() % 6;
            TestPeer::frames(player)[0].data()[i] = pick < 2 ? 0u : pick == 2 ? 1u : pick == 3 ? 0xFFFFFFFFu : rng();
        }
        std::vector<uint32_t> before(size_t(c.width) * size_t(c.height));
        for (uint32_t& b : before) b = rng();
        for (const int32_t intensity : {1, 100, 255, 256, 300, -7}) {
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " from " << c.frameWidth << " x "
                                              << c.frameHeight << ", intensity " << intensity);
            std::vector<uint32_t> portable = before;
            {
                KernelFormOverride reference(KernelForm::portable);
                player.drawAdditive(screenOf(portable), 0, intensity);
            }
            for (KernelForm form : availableKernelForms()) {
                SCOPED_TRACE(kernelFormName(form));
                KernelFormOverride use(form);
                std::vector<uint32_t> fast = before, banded = before;
                player.drawAdditive(screenOf(fast), 0, intensity);
                ASSERT_EQ(fast, portable);
                for (int first = 0; first < c.height; first += 5)
                    player.drawAdditive(screenOf(banded), 0, intensity, {first, first + 5});
                ASSERT_EQ(banded, portable) << "in bands of 5 rows";
            }
        }
        std::vector<uint32_t> whole = before, banded = before, portable = before;
        player.draw(screenOf(whole), 0);
        {
            KernelFormOverride reference(KernelForm::portable);
            player.draw(screenOf(portable), 0);
        }
        ASSERT_EQ(whole, portable) << "copy, fast form against the portable one";
        for (int first = 0; first < c.height; first += 5) player.draw(screenOf(banded), 0, {first, first + 5});
        ASSERT_EQ(banded, whole) << "copy in bands of 5 rows";
    }
}

TEST(ClipPlayer, LoadWithoutStreamsGivesBlackFrames) {
    struct Case {
        int32_t kind, frameCount;
    };
    for (const Case c : {Case{0, 24}, Case{1, 34}, Case{2, 34}}) {
        SCOPED_TRACE(c.kind);
        ClipPlayer player;
        player.load(c.kind, {});
        EXPECT_EQ(TestPeer::kind(player), c.kind);
        EXPECT_EQ(TestPeer::frameCount(player), c.frameCount);
        TestPeer::width(player) = 320;
        TestPeer::height(player) = 240;
        std::vector<uint32_t> screen(320 * 240, 0x123456u);
        player.draw(Canvas::packed(screen.data(), 320, 240), c.frameCount - 1);
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint32_t p) { return p == 0; }));
    }
    ClipPlayer other;
    other.load(3);
    EXPECT_EQ(TestPeer::kind(other), -1);
    EXPECT_EQ(TestPeer::frameCount(other), 0);
    TestPeer::width(other) = 320;
    TestPeer::height(other) = 240;
    std::vector<uint32_t> screen(320 * 240, 0x123456u);
    other.draw(Canvas::packed(screen.data(), 320, 240), 5);  // nothing loaded: nothing drawn
    EXPECT_EQ(screen[0], 0x123456u);
}

TEST(ClipPlayer, LoadsTheEmbeddedClipsThatExist) {
    ClipPlayer player;
    player.load(1);
    EXPECT_EQ(TestPeer::frameCount(player), 34);
    for (int k = 0; k < 34; ++k) {
        EXPECT_EQ(TestPeer::frames(player)[size_t(k)].width, 320);
        EXPECT_EQ(TestPeer::frames(player)[size_t(k)].height, 240);
        EXPECT_TRUE(TestPeer::frames(player)[size_t(k)]);
    }
}

}  // namespace
}  // namespace halvora::objects
