// The timeline's decisions: which blocks run when, hits, sprites, captions, arms, pairs, zooms,
// fades, brightness and intensities, and the timeline's own pixel loops on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "show/timeline.h"
#include "common/simd.h"
#include "show/timeline_internal.h"

namespace halvora::show::timeline {
namespace {

struct BlocksCase {
    int32_t order, row;
    uint32_t steps;
};

TEST(SceneBlocks, StepsRunAtTheirOrdersAndRows) {
    const uint32_t quadsOverlay = kWordStrip | kSpinningQuads | kOverlayComposite;
    const uint32_t late = kDiffusionWarp | kWordStrip | kZoomLayers;
    const uint32_t arrows = kWordStrip | kOverlayComposite | kSpinningArrows |
                            kPicturePairCrossfade | kZoomLayers;
    const BlocksCase cases[] = {
        {0, 0, quadsOverlay},
        {1, 91, quadsOverlay},
        {1, 92, quadsOverlay | kOpeningClip},
        {4, 127, quadsOverlay | kOpeningClip},
        {5, 0, kOpeningClip | kWordStrip | kOverlayComposite | kSlidingSquare},
        {7, 10, kWordStrip | kOverlayComposite | kSlidingSquare},
        {9, 0, kLightRays | kWordStrip | kOverlayComposite},
        {11, 0, kSphereScene | kWordStrip | kOverlayComposite | kPictureFade},
        {14, 3, kSphereScene | kFlashSprites | kWordStrip | kOverlayComposite | kPictureFade},
        {17, 64, kSphereScene | kSecondClip | kFlashSprites | kWordStrip | kOverlayComposite},
        {19, 127, kSphereScene | kSecondClip | kWordStrip | kPicturePairCrossfade},
        {20, 0, kWordStrip | kPicturePairCrossfade | kZoomLayers},
        {22, 5, kWordStrip | kOverlayComposite | kPicturePairCrossfade | kZoomLayers | kPictureFade},
        {24, 5, kWordStrip | kOverlayComposite | kPicturePairCrossfade | kZoomLayers},
        {25, 0, arrows},
        {27, 127, arrows},
        {28, 0, late},
        {29, 0, late | kClosingClip},
        {40, 127, late | kClosingClip},
        {41, 0, late | kClosingClip},
    };
    for (const BlocksCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
        EXPECT_EQ(sceneBlocksAt(c.order, c.row), c.steps);
    }
}

TEST(Truncation, IsDefinedForEveryDouble) {
    EXPECT_EQ(truncToInt32(-2.9), -2);
    EXPECT_EQ(truncToInt32(2.9), 2);
    EXPECT_EQ(truncToInt32(1e300), INT32_MAX);
    EXPECT_EQ(truncToInt32(-1e300), INT32_MIN);
    EXPECT_EQ(truncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(levelTo255(0.0f), 0);
    EXPECT_EQ(levelTo255(0.5f), 127);
    EXPECT_EQ(levelTo255(19.999998f), 255);
}

TEST(FlashSprites, OneHitConsumedPerFrameInstrument33First) {
    std::atomic<int32_t> hit33{255}, hit34{255};
    int32_t levels[10] = {};
    consumeHit(hit33, hit34, 14, 0, levels);  // sprite (0 div 7) mod 3 = 0
    EXPECT_EQ(hit33.load(), 0);
    EXPECT_EQ(hit34.load(), 255);
    EXPECT_EQ(levels[0], 255);
    consumeHit(hit33, hit34, 14, 7, levels);  // sprite 1
    EXPECT_EQ(hit34.load(), 0);
    EXPECT_EQ(levels[1], 255);
    consumeHit(hit33, hit34, 14, 14, levels);  // nothing pending: nothing lit
    EXPECT_EQ(levels[2], 0);
}

TEST(FlashSprites, Order16BelowRow64ConsumesWithoutLighting) {
    std::atomic<int32_t> hit33{0}, hit34{255};
    int32_t levels[10] = {};
    consumeHit(hit33, hit34, 16, 10, levels);
    EXPECT_EQ(hit34.load(), 0);
    for (int32_t s : levels) EXPECT_EQ(s, 0);
}

TEST(FlashSprites, SpriteChosenByOrderAndRow) {
    const struct {
        int32_t order, row, sprite;
    } cases[] = {
        {13, 0, -1}, {14, 20, 2}, {14, 21, 0}, {15, 0, 2},  {15, 16, 4}, {15, 24, 2},
        {16, 63, -1}, {16, 64, 2}, {16, 127, 5}, {17, 0, 3}, {17, 16, 4}, {17, 63, 4},
        {17, 64, 8}, {17, 80, 9}, {17, 96, 7}, {18, 64, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
        EXPECT_EQ(spriteToLight(c.order, c.row), c.sprite);
    }
}

TEST(FlashSprites, CentresAtBothResolutions) {
    const Point small[10] = {{160, 168}, {207, 154}, {134, 108}, {114, 62}, {198, 71},
                             {178, 102}, {101, 154}, {165, 169}, {207, 160}, {127, 115}};
    const Point large[10] = {{320, 336}, {414, 308}, {268, 217}, {229, 124}, {397, 143},
                             {356, 204}, {203, 308}, {331, 339}, {414, 321}, {254, 231}};
    for (int32_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(testing::Message() << "sprite " << k);
        const Point a = spriteCentre(k, 320, 240);
        const Point b = spriteCentre(k, 640, 480);
        EXPECT_EQ(a.x, small[k].x);
        EXPECT_EQ(a.y, small[k].y);
        EXPECT_EQ(b.x, large[k].x);
        EXPECT_EQ(b.y, large[k].y);
    }
}

TEST(FlashSprites, AngleAndScaleFollowTheLevel) {
    EXPECT_EQ(spriteAngle(255), 0.0f);
    EXPECT_FLOAT_EQ(spriteAngle(0), 1.0f);
    EXPECT_EQ(spriteScale(0), 0.0f);
    EXPECT_EQ(spriteScale(255), static_cast<float>(255 * double(0.0016611295f)));
}

TEST(OverlayComposite, CaptionAlphasAcrossOrders5To7) {
    const struct {
        int32_t order, row, first, second;
    } cases[] = {
        {4, 127, 0, 0},   {5, 0, 0, 0},     {5, 123, 0, 0},   {5, 124, 255, 0},
        {6, 0, 255, 0},   {6, 7, 255, 0},   {6, 8, 255, 255}, {7, 0, 254, 255},
        {7, 16, 222, 255}, {7, 17, 220, 252}, {7, 126, 2, 34}, {7, 127, 0, 32},
        {8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
        const CaptionAlphas a = captionAlphas(c.order, c.row);
        EXPECT_EQ(a.first, c.first);
        EXPECT_EQ(a.second, c.second);
    }
}

TEST(OverlayComposite, WhiteOverlayInPlaceAndScrolled) {
    const int32_t W = 8, H = 2;
    std::vector<uint32_t> overlay(W * H, 0), work(W * H, 0x00123456);
    overlay[3] = 1;          // row 0, column 3
    overlay[W + 0] = 7;      // row 1, column 0
    whiteOverlay(overlay.data(), Canvas::packed(work.data(), W, H), 2 * W + 1);  // scrolled left by one column
    for (int32_t i = 0; i < W * H; ++i) {
        SCOPED_TRACE(i);
        const bool white = i == 3 || i == 2 || i == W + 0 || i == W + 7;
        EXPECT_EQ(work[i], white ? 0xFFFFFFFFu : 0x00123456u);
    }
}

// Every kernel form (the fast ones: two runs, four at once) against the portable one-pixel form, on widths with and
// without a tail of fewer than four and song positions on both sides of each multiple of the width.
TEST(OverlayComposite, WhiteOverlayFormsMatchThePortableForm) {
    std::mt19937 rng(4);
    for (const int32_t W : {1, 8, 37, 640}) {
        const int32_t H = 3;
        std::vector<uint32_t> overlay(size_t(W) * H), before(size_t(W) * H);
        for (uint32_t& o : overlay) o = rng() % 3 == 0 ? (rng() % 2 == 0 ? 1u : rng()) : 0u;
        for (uint32_t& b : before) b = rng();
        for (const int32_t songPos : {0, 1, 3, W - 1, W, W + 5, 41 * 128 + 127, std::numeric_limits<int32_t>::max()}) {
            SCOPED_TRACE(testing::Message() << W << " wide, position " << songPos);
            std::vector<uint32_t> portable = before;
            {
                KernelFormOverride reference(KernelForm::portable);
                whiteOverlay(overlay.data(), Canvas::packed(portable.data(), W, H), songPos);
            }
            for (KernelForm form : availableKernelForms()) {
                KernelFormOverride use(form);
                std::vector<uint32_t> fast = before;
                whiteOverlay(overlay.data(), Canvas::packed(fast.data(), W, H), songPos);
                ASSERT_EQ(fast, portable) << kernelFormName(form);
            }
        }
    }
}

// A negative position scrolls the other way and reads nothing outside the row.
TEST(OverlayComposite, WhiteOverlayNegativePositionStaysInsideTheRow) {
    const int32_t W = 8;
    std::vector<uint32_t> overlay(W, 0), work(W, 0x00123456);
    overlay[6] = 2;
    whiteOverlay(overlay.data(), Canvas::packed(work.data(), W, 1), -3);  // column x meets column (x - 3) mod 8
    for (int32_t x = 0; x < W; ++x) EXPECT_EQ(work[x], x == 6 || x == 1 ? 0xFFFFFFFFu : 0x00123456u) << x;
}

TEST(OverlayComposite, CaptionBoxDarkensBackgroundAndIsClippedBelowThePicture) {
    const int32_t W = 320, H = 240;
    std::vector<uint32_t> caption(256 * 100, 0);
    caption[5 * 256 + 10] = 0xFFFFFFFF;  // a letter pixel: the picture beneath stays
    std::vector<uint32_t> work(W * H + W, 0xAA80FF40);  // one guard row past the picture
    darkenCaptionBox(caption.data(), 0, 40, Canvas::packed(work.data(), W, H), W - 256, 7 * H / 8, 128);
    const uint32_t dark = (0x80u * 127 / 256) << 16 | (0xFFu * 127 / 256) << 8 | (0x40u * 127 / 256);
    EXPECT_EQ(work[209 * W + 64], 0xAA80FF40u);
    EXPECT_EQ(work[209 * W + 319], 0xAA80FF40u);
    EXPECT_EQ(work[210 * W + 63], 0xAA80FF40u);
    EXPECT_EQ(work[210 * W + 64], dark);
    EXPECT_EQ(work[239 * W + 319], dark);
    EXPECT_EQ(work[(210 + 5) * W + 64 + 10], 0xAA80FF40u);
    for (int32_t x = 0; x < W; ++x) EXPECT_EQ(work[H * W + x], 0xAA80FF40u) << x;
}

TEST(WordStrip, StaysAboveTheLastRowsAtBothResolutions) {
    std::vector<uint32_t> tiles(256 * 256);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint32_t>(i) + 1;
    for (const int32_t W : {320, 640}) {
        const int32_t H = W * 3 / 4;
        const int32_t scale = W == 320 ? 1 : 2;
        for (const auto& [r, c] : {std::pair{0, 0}, std::pair{17, 1}}) {
            SCOPED_TRACE(testing::Message() << W << " tile " << c << "," << r);
            std::vector<uint32_t> screen(W * H, 0);
            drawWordTile(tiles.data(), r, c, Canvas::packed(screen.data(), W, H));
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    const int32_t ty = (y - (H - 14 * scale)) / scale;
                    const int32_t tx = x / scale;
                    const bool inside = y >= H - 14 * scale && ty < 13 && tx < 127;
                    const uint32_t want =
                        inside ? tiles[static_cast<size_t>(14 * r + ty) * 256 + 128 * c + tx] : 0;
                    ASSERT_EQ(screen[y * W + x], want) << x << "," << y;
                }
            }
        }
    }
}

TEST(SpinningArrows, ArmCountsGrowOverOrders26And27) {
    const struct {
        int32_t order, row, arms;
    } cases[] = {{25, 0, 8}, {25, 127, 8}, {26, 0, 7}, {26, 72, 7}, {26, 73, 8}, {27, 127, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
        EXPECT_EQ(arrowArmCount(c.order, c.row), c.arms);
    }
}

TEST(PicturePairCrossfade, Order23PairsAtRowBoundaries) {
    const struct {
        int32_t order, row, a, b;
    } cases[] = {
        {22, 100, 7, 8},  {23, 68, 7, 8},    {23, 69, 22, 22},  {23, 88, 22, 22},
        {23, 89, 22, 23}, {23, 94, 22, 23},  {23, 95, 23, 23},  {23, 99, 23, 23},
        {23, 100, 24, 24}, {23, 107, 24, 24}, {23, 108, 25, 25}, {23, 118, 25, 25},
        {23, 119, 23, 25}, {23, 122, 23, 25}, {23, 123, 22, 23}, {23, 127, 22, 23},
        {24, 0, 7, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
        const SlotPair p = crossfadePair(c.order, c.row);
        EXPECT_EQ(p.a, c.a);
        EXPECT_EQ(p.b, c.b);
    }
}

TEST(PicturePairCrossfade, WeightsStayWithin1To255) {
    EXPECT_EQ(crossfadeWeights(0, 18).w1, 128);
    for (int32_t K = 18; K <= 27; ++K) {
        for (int32_t T = 0; T < 400000; T += 7) {
            const CrossfadeWeights w = crossfadeWeights(T, K);
            ASSERT_GE(w.w1, 1);
            ASSERT_LE(w.w1, 255);
            ASSERT_GE(w.w2, 1);
            ASSERT_LE(w.w2, 255);
        }
    }
}

TEST(ZoomLayers, ValuesAtTimeZeroAndFadeInOrder34) {
    const ZoomLayer l0 = zoomLayer(0, 20, 0, 0), l1 = zoomLayer(0, 20, 0, 1),
                    l2 = zoomLayer(0, 20, 0, 2);
    EXPECT_EQ(l0.s, 0);
    EXPECT_EQ(l0.e, 0);
    EXPECT_EQ(l0.slot, 19);
    EXPECT_EQ(l1.s, 40);
    EXPECT_EQ(l1.e, 80);  // 64 - 24, doubled before order 28
    EXPECT_EQ(l1.slot, 17);
    EXPECT_EQ(l2.s, 80);
    EXPECT_EQ(l2.e, 96);
    EXPECT_EQ(l2.slot, 18);
    EXPECT_EQ(zoomLayer(640, 28, 0, 0).e, 64);   // s = 64, not doubled from order 28
    EXPECT_EQ(zoomLayer(640, 34, 64, 0).e, 32);  // halved in the middle of order 34
    EXPECT_EQ(zoomLayer(1279, 20, 0, 0).s, 124);
    EXPECT_EQ(zoomLayer(1280, 20, 0, 0).s, 0);
}

TEST(PictureFades, LevelsAtListedRows) {
    const struct {
        int32_t order, row, slot, level;
    } cases[] = {
        {11, 0, 1, 255}, {11, 16, 1, 223}, {11, 48, 1, 255}, {15, 4, 15, 247},
        {12, 8, 12, 239}, {22, 16, 13, 223}, {16, 0, 16, 255}, {17, 16, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
        const PictureFade f = pictureFade(c.order, c.row);
        EXPECT_EQ(f.slot, c.slot);
        EXPECT_EQ(f.level, c.level);
    }
}

// Runs the brightness through every row of the given orders from b, returning the last value.
int32_t runBrightness(int32_t b, int32_t order, int32_t fromRow, int32_t toRow) {
    for (int32_t J = fromRow; J <= toRow; ++J) b = nextWarpBrightness(b, order, J);
    return b;
}

TEST(DiffusionWarpBlock, BrightnessThroughOrders28To36) {
    EXPECT_EQ(nextWarpBrightness(0, 28, 0), 200);
    EXPECT_EQ(nextWarpBrightness(0, 28, 2), 64);
    EXPECT_EQ(nextWarpBrightness(200, 28, 2), 179);
    EXPECT_EQ(nextWarpBrightness(255, 28, 2), 229);
    EXPECT_EQ(nextWarpBrightness(70, 28, 2), 64);
    EXPECT_EQ(nextWarpBrightness(255, 29, 2), 178);
    EXPECT_EQ(nextWarpBrightness(178, 32, 2), 128);
    EXPECT_EQ(nextWarpBrightness(64, 29, 16), 255);
    EXPECT_EQ(nextWarpBrightness(3, 33, 127), 255);
    EXPECT_EQ(nextWarpBrightness(0, 34, 63), 255);
    EXPECT_EQ(nextWarpBrightness(0, 34, 64), 255);
    EXPECT_EQ(nextWarpBrightness(0, 34, 127), 3);
    EXPECT_EQ(nextWarpBrightness(0, 35, 127), 255);
    EXPECT_EQ(nextWarpBrightness(255, 36, 0), 255);
    EXPECT_EQ(nextWarpBrightness(255, 36, 127), 2);
    EXPECT_EQ(nextWarpBrightness(17, 27, 0), 17);
    // Several frames on one row: the flash row holds 200, the decay reaches the floor.
    EXPECT_EQ(runBrightness(0, 28, 0, 1), 200);
    int32_t b = 200;
    for (int i = 0; i < 20; ++i) b = nextWarpBrightness(b, 28, 5);
    EXPECT_EQ(b, 64);
}

TEST(DiffusionWarpBlock, PullMovesOneSixteenthTowardTheTarget) {
    EXPECT_EQ(pullTowardTarget(0, 16), 65536);
    EXPECT_EQ(pullTowardTarget(16 * 65536, 0), 15 * 65536);
    EXPECT_EQ(pullTowardTarget(5 * 65536, 5), 5 * 65536);
    int32_t u = 0;
    for (int i = 0; i < 400; ++i) u = pullTowardTarget(u, 40);
    EXPECT_EQ(u >> 16, 39);  // converges from below without reaching
    EXPECT_EQ(pullTowardTarget(-65536, 0), static_cast<int32_t>((15u * 0xFFFF0000u) / 16u));
}

TEST(Clips, OpeningFrameAndLightBurstRows) {
    EXPECT_EQ(openingClipFrame(0), 0);
    EXPECT_EQ(openingClipFrame(79), 0);
    EXPECT_EQ(openingClipFrame(80), 1);
    EXPECT_EQ(warpPhase(100), 0);  // 100 x 0.01f is just below 1
    EXPECT_EQ(warpPhase(101), 1);
    for (int32_t J = 0; J < 128; ++J) EXPECT_EQ(lightRayBurst(J), J % 32 == 0 || J % 32 == 1) << J;
}

TEST(Clips, SecondClipIntensityIsNeverZero) {
    int32_t lowest = 255, highest = 0;
    for (int32_t T = 0; T < 600000; ++T) {
        const int32_t q = secondClipIntensity(T);
        lowest = std::min(lowest, q);
        highest = std::max(highest, q);
    }
    EXPECT_EQ(lowest, 1);
    EXPECT_LE(highest, 255);
    EXPECT_GE(highest, 254);
    EXPECT_EQ(secondClipFrame(29), 0);
    EXPECT_EQ(secondClipFrame(30), 1);  // 0.033333335f is just above 1/30
}

TEST(Clips, ClosingClipIntensityCutFromOrder33) {
    for (int32_t T = 0; T < 200000; T += 13) {
        const int32_t q = closingClipIntensity(T, 29, 0);
        ASSERT_GE(q, 0);
        ASSERT_LE(q, 172);
        ASSERT_EQ(closingClipIntensity(T, 32, 127), q);
        ASSERT_EQ(closingClipIntensity(T, 33, 10), std::max(0, q - 10)) << T;
        ASSERT_EQ(closingClipIntensity(T, 34, 0), std::max(0, q - 128)) << T;
        ASSERT_EQ(closingClipIntensity(T, 34, 44), 0) << T;
        ASSERT_EQ(closingClipIntensity(T, 40, 0), 0) << T;
    }
    EXPECT_EQ(closingClipIntensity(0, 29, 0), 108);  // sin 0 x 64 + cos 0 x 60 + 48
    EXPECT_EQ(closingClipIntensity(0, 33, 108), 0);
    EXPECT_EQ(closingClipIntensity(0, 33, 107), 1);
}

TEST(SpinningQuads, ZoomIsClampedTo0_01And1) {
    const auto quiet = spinningQuads(5000, 0.0f, 300, 320, 240);
    const auto quietToo = spinningQuads(5000, 0.005f, 300, 320, 240);
    const auto loud = spinningQuads(5000, 1.0f, 300, 320, 240);
    const auto louder = spinningQuads(5000, 19.999998f, 300, 320, 240);
    const auto between = spinningQuads(5000, 0.5f, 300, 320, 240);
    for (int i = 0; i < 24; ++i) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "quad " << i << " corner " << c);
            EXPECT_EQ(quiet[i][c].x, quietToo[i][c].x);
            EXPECT_EQ(quiet[i][c].y, quietToo[i][c].y);
            EXPECT_EQ(loud[i][c].x, louder[i][c].x);
            EXPECT_EQ(loud[i][c].y, louder[i][c].y);
            EXPECT_EQ(loud[i][c].u, (c & 1) ? 255 * 65536 : 0);
            EXPECT_EQ(loud[i][c].v, (c & 2) ? 255 * 65536 : 0);
        }
    }
    EXPECT_NE(loud[0][0].x, between[0][0].x);
    // At the smallest zoom the first quad collapses onto its offset point.
    const int32_t off = truncToInt32(-50 + 4.0 + static_cast<float>(5000 * double(0.000125f)) + 1.0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(quiet[0][c].x, off, 2);
        EXPECT_NEAR(quiet[0][c].y, 120, 2);
    }
}

TEST(SlidingSquare, CornersAtTheCentreAndSlidingInOrder5) {
    const Quad q = slidingSquare(6, 50, 320, 240);
    EXPECT_EQ(q[0].x, 160);
    EXPECT_EQ(q[0].y, 120);
    EXPECT_EQ(q[3].x, 320);
    EXPECT_EQ(q[3].y, 280);
    EXPECT_EQ(q[3].u, 255 * 65536);
    EXPECT_EQ(slidingSquare(5, 0, 320, 240)[0].y, 120 + 128);
    EXPECT_EQ(slidingSquare(5, 127, 320, 240)[0].y, 121);
    const Quad big = slidingSquare(8, 0, 640, 480);
    EXPECT_EQ(big[1].x, 640);
    EXPECT_EQ(big[2].y, 560);
}

}  // namespace
}  // namespace halvora::show::timeline
