// Spinning arrows (spring and shape) and sprite bands (coverage and texture mapping).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "fx2d/fx2d.h"
#include "raster/raster.h"

namespace halvora::fx2d {
namespace {

class CompositeTest : public ::testing::Test {
protected:
    static constexpr int kW = 320, kH = 240;
    void SetUp() override {
        raster::resetEdgeTable();
    }
    uint32_t& at(int x, int y) { return screen[size_t(y) * kW + x]; }
    std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(kW) * kH, 0);
    ArrowSpring arrowSpring;
};

TEST_F(CompositeTest, SpringFirstStepFromRest) {
    drawSpinningArrows(arrowSpring, 160, 120, 0, 255, Canvas::packed(screen.data(), kW, kH));
    EXPECT_EQ(arrowSpring.position, -4.5f);
    EXPECT_EQ(arrowSpring.velocity, -3.915f);
}

TEST_F(CompositeTest, SpringAdvancesWhenNothingIsDrawn) {
    for (auto [arms, level] : {std::pair{0, 255}, std::pair{7, 0}}) {
        SCOPED_TRACE(testing::Message() << arms << " arms, level " << level);
        arrowSpring = ArrowSpring{};
        arrowSpring.armCount = arms;
        drawSpinningArrows(arrowSpring, 160, 120, 1234, level, Canvas::packed(screen.data(), kW, kH));
        drawSpinningArrows(arrowSpring, 160, 120, 1250, level, Canvas::packed(screen.data(), kW, kH));
        EXPECT_LT(arrowSpring.position, -4.5f);
        EXPECT_EQ(screen, std::vector<uint32_t>(screen.size(), 0));
    }
}

TEST_F(CompositeTest, SpringSettlesOnMinusCosineOfTarget) {
    for (float target : {0.0f, 3.1415927f, 1.0f}) {
        SCOPED_TRACE(target);
        arrowSpring = ArrowSpring{};
        arrowSpring.targetAngle = target;
        for (int i = 0; i < 400; ++i)
            drawSpinningArrows(arrowSpring, 160, 120, 0, 0, Canvas::packed(screen.data(), kW, kH));
        EXPECT_NEAR(arrowSpring.position, -std::cos(target) * (kW / 7), 1e-3);
    }
}

TEST_F(CompositeTest, ArrowPointsDownFromTheCentreAtAngleZero) {
    // Target pi/2 from rest keeps the turn at (almost exactly) 0. First arm: T = 22, length
    // trunc((sin 22 + 1.1) * 22) = 24; grey bar half-width 2, white bar half-width 1 over it.
    struct Case {
        int level;
        uint32_t grey, both;
    };
    for (const Case& c : {Case{255, 0x7E7E7E, 0xFFFFFF}, Case{128, 0x3F3F3F, 0xBEBEBE}}) {
        SCOPED_TRACE(c.level);
        std::fill(screen.begin(), screen.end(), 0);
        arrowSpring = ArrowSpring{};
        arrowSpring.armCount = 1;
        arrowSpring.targetAngle = 1.5707964f;
        drawSpinningArrows(arrowSpring, 160, 120, 0, c.level, Canvas::packed(screen.data(), kW, kH));
        EXPECT_NEAR(arrowSpring.position, 0.0f, 1e-6);
        for (int y = 121; y <= 140; ++y) {
            const uint32_t row[8] = {at(157, y), at(158, y), at(159, y), at(160, y),
                                     at(161, y), at(162, y), at(163, y), at(164, y)};
            const uint32_t expected[8] = {0, 0, c.grey, c.both, c.both, c.grey, 0, 0};
            for (int i = 0; i < 8; ++i) EXPECT_EQ(row[i], expected[i]) << 157 + i << "," << y;
        }
        EXPECT_EQ(at(160, 118), 0u);
        EXPECT_NE(at(160, 152), 0u);  // the grey head, beyond the bar's end at 144
        EXPECT_EQ(at(160, 156), 0u);  // past the head's point at 154
    }
}

TEST_F(CompositeTest, ArrowsClipAtTheScreenEdges) {
    // A centre in the corner and long arms: everything off screen is clipped by the fillers.
    arrowSpring.armCount = 19;
    for (int t = 0; t < 5; ++t)
        drawSpinningArrows(arrowSpring, 2, 3, t * 400, 255, Canvas::packed(screen.data(), kW, kH));
    size_t lit = 0;
    for (uint32_t p : screen) lit += p != 0;
    EXPECT_GT(lit, 0u);
}

// Coverage counter: a texture of blue 1 at level 255 adds 1 per drawing of a pixel.
TEST_F(CompositeTest, SpriteBandCoversItsRectangleExactlyOnce) {
    const std::vector<uint32_t> ones(256 * 256, 1);
    const int cx = 150, cy = 100;
    drawSpriteBand(40, 33, cx, cy, 0.0f, 0.5f, ones.data(), 255, Canvas::packed(screen.data(), kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= cx - 127 && x <= cx + 128 && y >= cy - 16 && y <= cy + 16;
            ASSERT_EQ(at(x, y), inside ? 1u : 0u) << x << "," << y;
        }
}

TEST_F(CompositeTest, SpriteBandMapsItsRowsOfThePicture) {
    std::vector<uint32_t> picture(256 * 256);
    for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = i;
    const int cx = 150, cy = 100;
    drawSpriteBand(10, 33, cx, cy, 0.0f, 0.5f, picture.data(), 255, Canvas::packed(screen.data(), kW, kH));
    EXPECT_EQ(at(cx - 127, cy - 16), 10u * 256 + 0);  // first row of the band, column 0
    EXPECT_EQ(at(cx - 127, cy + 16), 42u * 256 + 0);  // last row: first row + row count - 1
    EXPECT_EQ(at(cx + 128, cy - 16), 10u * 256 + 254);
}

TEST_F(CompositeTest, SpriteBandAtScaleZeroOrLevelZeroDrawsNothing) {
    const std::vector<uint32_t> ones(256 * 256, 1);
    drawSpriteBand(0, 64, 160, 120, 0.3f, 0.0f, ones.data(), 255, Canvas::packed(screen.data(), kW, kH));
    drawSpriteBand(0, 64, 160, 120, 0.3f, 1.0f, ones.data(), 0, Canvas::packed(screen.data(), kW, kH));
    EXPECT_EQ(screen, std::vector<uint32_t>(screen.size(), 0));
}

// Sprites drawn whole, and drawn in bands of 9 rows by two threads taking alternate bands, at
// both screen sizes: the same pixels.
TEST_F(CompositeTest, SpriteBandsInBandsOfRowsOnTwoThreadsDrawTheWholeSprites) {
    std::vector<uint32_t> picture(256 * 256);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i * 2654435761u) & 0x00FFFFFFu;
    struct Sprite {
        int firstRow, rowCount, x, y;
        float angle, scale;
        int level;
    };
    const Sprite sprites[] = {{0, 64, 100, 90, 0.3f, 0.9f, 255}, {64, 40, 170, 200, 2.1f, 0.4f, 127},
                              {200, 56, -20, 10, 5.0f, 1.3f, 3}, {30, 33, 300, 230, 0.0f, 0.0166f, 200}};
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<uint32_t> whole(size_t(w) * h, 0x00203040u), banded = whole;
        const auto draw = [&](std::vector<uint32_t>& dst, RowRange rows) {
            for (const Sprite& s : sprites)
                drawSpriteBand(s.firstRow, s.rowCount, s.x * w / 320, s.y * h / 240, s.angle, s.scale, picture.data(),
                               s.level, Canvas::packed(dst.data(), w, h), rows);
        };
        draw(whole, {});
        const auto drawBands = [&](int parity) {
            for (int first = 9 * parity; first < h; first += 18) draw(banded, {first, first + 9});
        };
        std::thread other(drawBands, 1);
        drawBands(0);
        other.join();
        EXPECT_EQ(banded, whole);
        EXPECT_NE(whole, std::vector<uint32_t>(whole.size(), 0x00203040u));
    }
}

TEST_F(CompositeTest, SpriteBandIsTwiceAsLargeAt640) {
    // At 640 the half extents double, so scale 0.25 gives one pixel per texel again.
    const int w = 640, h = 480, cx = 300, cy = 200;
    std::vector<uint32_t> big(size_t(w) * h, 0);
    const std::vector<uint32_t> ones(256 * 256, 1);
    drawSpriteBand(0, 33, cx, cy, 0.0f, 0.25f, ones.data(), 255, Canvas::packed(big.data(), w, h));
    size_t covered = 0;
    for (uint32_t p : big) {
        ASSERT_LE(p, 1u);
        covered += p;
    }
    EXPECT_EQ(covered, 256u * 33);
    EXPECT_EQ(big[size_t(cy - 16) * w + cx - 127], 1u);
    EXPECT_EQ(big[size_t(cy + 16) * w + cx + 128], 1u);
}

}  // namespace
}  // namespace halvora::fx2d
