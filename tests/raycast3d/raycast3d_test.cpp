// Tests of the math helpers, the sphere ray samples, the block fill and the sphere scene driver.
#include "raycast3d/raycast3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "common/simd.h"

namespace halvora::raycast3d {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(MathHelpers, AngleNormaliseAndTruncation) {
    EXPECT_EQ(mathAtan2(0.0, -1.0), kPi);
    EXPECT_EQ(mathAtan2(0.0, 1.0), 0.0);
    EXPECT_EQ(mathAtan2(1.0, 0.0), kPi / 2);
    EXPECT_EQ(mathFabs(-2.5), 2.5);
    EXPECT_NEAR(mathSin(4000.0), std::sin(4000.0), 0.0);

    Vector3 v{3.0f, 0.0f, 4.0f};
    normalizeVector3(v);
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.8f);

    EXPECT_EQ(truncToInt32(-2.9), -2);
    EXPECT_EQ(truncToInt32(2.9), 2);
    EXPECT_EQ(truncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(truncToInt32(1e300), INT32_MAX);
    EXPECT_EQ(truncToInt32(-1e300), INT32_MIN);
    EXPECT_EQ(truncToInt32(-std::numeric_limits<double>::infinity()), INT32_MIN);
}

// A scene whose every ray runs along (0, 0, 1) from the eye (0, 0, 256).
class StraightRay : public ::testing::Test {
protected:
    void SetUp() override {
        scene.eye = {0, 0, 256};
        scene.corner0 = scene.corner1 = scene.corner2 = {0, 0, 256};
        scene.width = 320;
        scene.height = 240;
        scene.spheres[0] = {0, {0, 0, 0}, 60.0f};
        scene.spheres[1] = {0, {0, 0, 0}, 64.0f};
    }
    SphereScene scene;
};

TEST_F(StraightRay, HitTakesTheFarRoot) {
    // k = 316, P = (0, 0, 60), dist = 196, texRow 0; the light decides the dot product.
    struct Case {
        Vector3 light;
        int32_t shade;
    };
    const Case cases[] = {
        {{0, 0, 0}, 196 * 16384},     // N = (0, 0, -1), L = (0, 0, 1): dot -1 counts as 0
        {{0, 0, 200}, 196 * 65536},   // dot 1: 65536 * (147 + 196 / 4)
        {{0, 0, 60}, 196 * 16384},    // light at P: L is not a number, so dot counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light.z);
        scene.light = c.light;
        const RaySample s = castRay(scene, 17, 33);
        EXPECT_EQ(s.texRow, 0);
        EXPECT_EQ(s.shade, c.shade);
    }
}

TEST_F(StraightRay, MissYieldsTheNearestPointOfTheLine) {
    // C = (100, 0, 0): disc < 0, k = -b / h = 256, P = (100, 0, 0), dist = trunc(274.8...);
    // N = S - P = 0 is not a number, so the shade is dist / 4 alone.
    scene.spheres[0].centre = {100, 0, 0};
    scene.light = {0, 300, 0};
    const RaySample s = castRay(scene, 0, 0);
    EXPECT_EQ(s.shade, 274 * 16384);
    EXPECT_EQ(s.texRow, truncToInt32(65536.0 * (kPi / 2) * double(81.4873275756836f)));
    EXPECT_EQ(s.texRow >> 16, 127);  // 256/pi in single precision lies just below 256/pi
}

// Texel of row r is r << 16 (red r); ShadeTable[s][c] = s ^ c. A pixel then shows the shade row
// in green and blue, and the texture row as red ^ green.
struct FillFixture {
    std::vector<uint32_t> texture = std::vector<uint32_t>(256 * 256, 0xDEAD);
    std::vector<uint8_t> shadeTable = std::vector<uint8_t>(256 * 256);
    SphereScene scene;
    static constexpr int kColumn = 77;
    FillFixture(int w, int h) {
        for (int r = 0; r < 256; ++r) texture[size_t(r) * 256 + kColumn] = uint32_t(r) << 16;
        for (int s = 0; s < 256; ++s)
            for (int c = 0; c < 256; ++c) shadeTable[size_t(s) * 256 + c] = uint8_t(s ^ c);
        scene.texture = texture.data();
        scene.column = kColumn;
        scene.shadeTable = shadeTable.data();
        scene.width = w;
        scene.height = h;
    }
    static int texRowOf(uint32_t p) { return int(((p >> 16) ^ (p >> 8)) & 255); }
    static int shadeOf(uint32_t p) { return int((p >> 8) & 255); }
};

TEST(FillBlock, InterpolatesBilinearlyAndStaysInsideItsBlock) {
    FillFixture f(8, 8);
    std::vector<uint32_t> screen(64, 0xFF000000u);
    // texRow: across 2 rows, down 1 row, bend +0.5 row; shade: across 1, down 2, bend -0.25.
    const RaySample tl{10 << 16, 40 << 16}, tr{18 << 16, 44 << 16}, bl{14 << 16, 48 << 16},
        br{30 << 16, 48 << 16};
    fillBlock(Canvas::packed(screen.data(), f.scene.width, f.scene.height), f.scene, 2, 1, 4, tl, tr, bl, br);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const uint32_t p = screen[size_t(y) * 8 + x];
            const int i = x - 2, j = y - 1;
            if (i < 0 || i > 3 || j < 0 || j > 3) {
                EXPECT_EQ(p, 0xFF000000u);
                continue;
            }
            EXPECT_EQ(p >> 24, 0u);
            // row j: left = tl + j * down, step = across + j * bend (16.16, exact here)
            const int32_t tex = (10 << 16) + j * (1 << 16) + i * ((2 << 16) + j * 32768);
            const int32_t shade = (40 << 16) + j * (2 << 16) + i * ((1 << 16) - j * 16384);
            EXPECT_EQ(FillFixture::texRowOf(p), (tex >> 16) & 255);
            EXPECT_EQ(FillFixture::shadeOf(p), (shade >> 16) & 255);
        }
    }
    EXPECT_EQ(FillFixture::texRowOf(screen[1 * 8 + 2]), 10);  // the top-left corner itself
    EXPECT_EQ(FillFixture::shadeOf(screen[1 * 8 + 2]), 40);
}

TEST(FillBlock, ClipsAtTheScreenEdgesAndWrapsRows) {
    FillFixture f(8, 6);
    std::vector<uint32_t> screen(8 * 8, 0xFF000000u);  // two guard rows below the 6-row screen
    // 256 rows and more wrap modulo 256; rows from 6 down are not written
    const RaySample tl{255 << 16, 300 << 16}, tr{259 << 16, 300 << 16}, bl{255 << 16, 300 << 16},
        br{259 << 16, 300 << 16};
    fillBlock(Canvas::packed(screen.data(), f.scene.width, f.scene.height), f.scene, 4, 4, 4, tl, tr, bl, br);
    fillBlock(Canvas::packed(screen.data(), f.scene.width, f.scene.height), f.scene, 0, 0, 0, tl, tr, bl,
              br);  // n = 0 draws nothing
    fillBlock(Canvas::packed(screen.data(), f.scene.width, f.scene.height), f.scene, 6, 0, 4, tl, tr, bl,
              br);  // right part off the screen
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const uint32_t p = screen[size_t(y) * 8 + x];
            const bool written = (y >= 4 && y < 6 && x >= 4) || (y < 4 && x >= 6);
            if (!written) {
                EXPECT_EQ(p, 0xFF000000u);
                continue;
            }
            const int i = x - (y >= 4 ? 4 : 6);
            EXPECT_EQ(FillFixture::texRowOf(p), (255 + i) & 255);
            EXPECT_EQ(FillFixture::shadeOf(p), 300 & 255);
        }
    }
}

// The two-cells-at-once fill against the one-pixel form on lattices laid out by hand: both screen
// sizes, an odd width whose last cell is left over, a last cell row cut by the screen's bottom,
// and a lattice wider than the screen; samples of every 32-bit value with the extremes mixed in,
// texels with every bit set, a ShadeTable of every byte. Pixels outside the cells stay as they were.
TEST(FillSphereCells, PairsOfCellsMatchThePortableForm) {
    struct Case {
        int width, height, cellsX, cellsY;
    };
    std::mt19937 rng(44);
    FillFixture f(0, 0);
    for (uint32_t& t : f.texture) t = rng() % 7 == 0 ? 0xFFFFFFFFu : uint32_t(rng());
    for (uint8_t& b : f.shadeTable) b = uint8_t(rng());
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 0x00FFFFFF, 0x01000000};
    for (const Case c : {Case{640, 480, 160, 119}, Case{320, 240, 80, 59}, Case{101, 75, 25, 18},
                         Case{30, 21, 8, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        SphereScene& scene = f.scene;
        scene.width = c.width;
        scene.height = c.height;
        scene.lattice.cellsX = c.cellsX;
        scene.lattice.cellsY = c.cellsY;
        scene.lattice.samples.resize(size_t(c.cellsX + 1) * size_t(c.cellsY + 1));
        for (RaySample& s : scene.lattice.samples) {
            s.texRow = rng() % 5 == 0 ? extremes[rng() % 6] : int32_t(rng());
            s.shade = rng() % 5 == 0 ? extremes[rng() % 6] : int32_t(rng());
        }
        const uint32_t kSentinel = 0xFF123456u;
        std::vector<uint32_t> pairs(size_t(c.width) * size_t(c.height + 8), kSentinel);
        std::vector<uint32_t> portable = pairs;
        fillSphereCells(scene, Canvas::packed(pairs.data(), scene.width, scene.height), {0, c.cellsY});
        {
            KernelFormOverride reference(KernelForm::portable);
            fillSphereCells(scene, Canvas::packed(portable.data(), scene.width, scene.height), {0, c.cellsY});
        }
        ASSERT_EQ(pairs, portable);
        const int bottom = std::min(c.height, 4 + 4 * c.cellsY), right = std::min(c.width, 4 * c.cellsX);
        for (int y = 0; y < c.height + 8; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (y >= 4 && y < bottom && x < right) continue;
                ASSERT_EQ(portable[size_t(y) * c.width + x], kSentinel) << x << "," << y;
            }
        }
    }
}

class SceneDriver : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        w = GetParam();
        h = w * 3 / 4;
        fixture = std::make_unique<FillFixture>(w, h);
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c)
                fixture->texture[size_t(r) * 256 + c] = uint32_t(r * 0x010203 + c * 0x030201) & 0xFFFFFF;
        sphereScene.texture = fixture->texture.data();
        sphereScene.column = 21;
        sphereScene.shadeTable = fixture->shadeTable.data();
    }
    int w = 0, h = 0;
    std::unique_ptr<FillFixture> fixture;
    SphereScene sphereScene;
};

TEST_P(SceneDriver, MatchesTheBandsOfQuarteredBlocksAndWritesFromRowFourDown) {
    const uint32_t kSentinel = 0xFF123456u;
    const int guardRows = 24;
    const std::vector<int> bandRows =
        w == 320 ? std::vector<int>{4, 36, 68, 100, 132, 164, 196, 228}
                 : std::vector<int>{4, 36, 68, 100, 132, 164, 196, 228, 260, 292, 324, 356, 388,
                                    420, 452};
    struct Frame {
        float angle0, angle1, angle2;
        int32_t time;
    };
    for (const Frame f : {Frame{0.0f, 0.0f, 0.0f, 61234}, Frame{0.3f, -0.2f, 0.1f, 5000}}) {
        SCOPED_TRACE(f.time);
        std::vector<uint32_t> screen(size_t(w) * (h + guardRows), kSentinel);
        renderSphereScene(sphereScene, Canvas::packed(screen.data(), w, h), f.angle0, f.angle1, f.angle2, f.time);

        // Reference: the bands of 32 x 32 blocks refined from scratch
        std::vector<uint32_t> reference(size_t(w) * (h + guardRows), kSentinel);
        for (int top : bandRows) {
            for (int i = 0; i < w / 32; ++i) {
                refineBlock(Canvas::packed(reference.data(), sphereScene.width, sphereScene.height), sphereScene,
                            32 * i, top, 32, nullptr, nullptr, nullptr, nullptr);
            }
        }
        for (int y = 0; y < h + guardRows; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t p = screen[size_t(y) * w + x];
                if (y < 4 || y >= h) {
                    ASSERT_EQ(p, kSentinel) << x << "," << y;
                } else {
                    ASSERT_EQ(p >> 24, 0u) << x << "," << y;
                    ASSERT_EQ(p, reference[size_t(y) * w + x]) << x << "," << y;
                }
            }
        }

        // Same arguments, texture and column: the same picture
        std::vector<uint32_t> again(size_t(w) * (h + guardRows), kSentinel);
        renderSphereScene(sphereScene, Canvas::packed(again.data(), w, h), 0.0f, 0.0f, 0.0f, 9999);
        renderSphereScene(sphereScene, Canvas::packed(again.data(), w, h), f.angle0, f.angle1, f.angle2, f.time);
        EXPECT_EQ(again, screen);
    }
}

// An independent double-precision ray-sphere intersection: the eye looks along
// (col - (W-1)/2, row - (H-1)/2, 256); X is the far hit of the line (or the nearer one when the
// far one lies behind the eye along -d), or the point nearest the centre when the line misses.
struct Reference {
    double texRow, shade;
};
Reference referenceSample(const SphereScene& s, int col, int row) {
    const double W = s.width, H = s.height;
    double d[3] = {col - (W - 1) / 2, row - (H - 1) / 2, 256.0};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= len;
    const double eye[3] = {s.eye.x, s.eye.y, s.eye.z};
    const double c[3] = {s.spheres[0].centre.x, s.spheres[0].centre.y, s.spheres[0].centre.z};
    const double r = s.spheres[0].radius;
    // |eye - k d - c| = r  <=>  k^2 - 2 k (d . m) + |m|^2 - r^2 = 0 with m = c - eye
    const double m[3] = {c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]};
    const double dm = d[0] * m[0] + d[1] * m[1] + d[2] * m[2];
    const double mm = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    const double under = dm * dm - (mm - r * r);
    double k = -dm;
    if (under >= 0) {
        k = -dm + std::sqrt(under);
        if (k <= 0) k = -dm - std::sqrt(under);
    }
    double p[3], dist2 = 0;
    for (int i = 0; i < 3; ++i) {
        p[i] = m[i] + k * d[i];
        dist2 += (p[i] - eye[i]) * (p[i] - eye[i]);
    }
    const double angle = std::fabs(std::atan2(p[0], p[2]));
    const double sc[3] = {c[0] + s.spheres[1].centre.x, c[1] + s.spheres[1].centre.y,
                          c[2] + s.spheres[1].centre.z};
    const double light[3] = {s.light.x, s.light.y, s.light.z};
    double n[3], l[3], nn = 0, ll = 0;
    for (int i = 0; i < 3; ++i) {
        n[i] = sc[i] - p[i];
        l[i] = p[i] - light[i];
        nn += n[i] * n[i];
        ll += l[i] * l[i];
    }
    double dot = (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / std::sqrt(nn * ll);
    dot = std::clamp(dot, 0.0, 1.0);
    return {angle * 256 / kPi, 147 * dot * dot + std::floor(std::sqrt(dist2)) / 4};
}

// Rows compared modulo 256: 255.99 and 0 are neighbours.
double rowDistance(int32_t fixed, double reference) {
    const double got = (fixed >> 16) & 255;
    const double ref = std::fmod(std::floor(reference), 256.0);
    const double diff = std::fabs(got - ref);
    return std::min(diff, 256 - diff);
}

TEST_P(SceneDriver, CastRayAgreesWithADoublePrecisionIntersection) {
    std::vector<uint32_t> screen(size_t(w) * h);
    for (int32_t time : {0, 1234, 5678, 40000, 123457, 250000}) {
        renderSphereScene(sphereScene, Canvas::packed(screen.data(), w, h), 0.0f, 0.0f, 0.0f, time);
        for (int row = 0; row <= h + 20; row += 20) {
            for (int col = 0; col <= w; col += 16) {
                SCOPED_TRACE(::testing::Message() << "t=" << time << " " << col << "," << row);
                const RaySample got = castRay(sphereScene, col, row);
                const Reference ref = referenceSample(sphereScene, col, row);
                EXPECT_LE(rowDistance(got.texRow, ref.texRow), 1.0);
                EXPECT_LE(rowDistance(got.shade, ref.shade), 1.0);
            }
        }
    }
}

// The lattice cast four rays at a time gives every sample of the one-ray form, over many frames,
// camera turns (which bring misses, grazing rays and points on the axes) and both sizes.
TEST_P(SceneDriver, WideRaysMatchTheOneRayFormBitForBit) {
    SphereScene wide, portable;
    const struct {
        float angle0, angle1, angle2;
    } views[] = {{0.0f, 0.0f, 0.0f}, {0.3f, -0.2f, 0.1f}, {0.0f, 1.2f, 0.0f}, {0.0f, 0.0f, float(kPi / 2)},
                 {2.0f, 3.0f, -1.0f}};
    int64_t samples = 0;
    for (const auto& v : views) {
        for (int32_t time = 0; time < 250000; time += 4999) {
            SCOPED_TRACE(::testing::Message() << "time " << time << " view " << v.angle0 << "," << v.angle1);
            for (SphereScene* s : {&wide, &portable}) {
                KernelFormOverride form(s == &portable ? KernelForm::portable : kernelForm());
                prepareSphereScene(*s, w, h, v.angle0, v.angle1, v.angle2, time);
                castSphereLattice(*s, {0, sphereLatticeRows(*s)});
            }
            const std::vector<RaySample>& a = wide.lattice.samples;
            const std::vector<RaySample>& b = portable.lattice.samples;
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i].texRow, b[i].texRow) << "sample " << i;
                ASSERT_EQ(a[i].shade, b[i].shade) << "sample " << i;
            }
            samples += int64_t(a.size());
        }
    }
    EXPECT_GT(samples, 1000000);
}

// Frames of the show's sphere scene filled two cells at a time and one pixel at a time.
TEST_P(SceneDriver, PairedCellFillMatchesThePortableFormOnShowFrames) {
    SphereScene portable;
    portable.texture = sphereScene.texture;
    portable.column = sphereScene.column;
    portable.shadeTable = sphereScene.shadeTable;
    for (int32_t time = 0; time < 250000; time += 24999) {
        SCOPED_TRACE(time);
        std::vector<uint32_t> pairs(size_t(w) * h, 0), one(size_t(w) * h, 0);
        renderSphereScene(sphereScene, Canvas::packed(pairs.data(), w, h), 0.3f, -0.2f, float(time % 7), time);
        KernelFormOverride reference(KernelForm::portable);
        renderSphereScene(portable, Canvas::packed(one.data(), w, h), 0.3f, -0.2f, float(time % 7), time);
        ASSERT_EQ(pairs, one);
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SceneDriver, ::testing::Values(320, 640));

TEST(SceneState, AtTimeZeroAndItsRanges) {
    SphereScene sphereScene;
    SphereRecord* spheres = sphereScene.spheres;
    std::vector<uint32_t> screen(320 * 240);
    std::vector<uint8_t> shade(256 * 256, 0);
    std::vector<uint32_t> texture(256 * 256, 0);
    sphereScene.texture = texture.data();
    sphereScene.shadeTable = shade.data();
    spheres[1].centre.z = 0.0f;
    renderSphereScene(sphereScene, Canvas::packed(screen.data(), 320, 240), 0.0f, 0.0f, 0.0f, 0);
    EXPECT_EQ(sphereScene.eye.z, 256.0f);
    EXPECT_EQ(spheres[0].centre.x, 0.0f);
    EXPECT_EQ(spheres[0].centre.y, 0.0f);
    EXPECT_EQ(spheres[0].centre.z, 210.0f);
    EXPECT_EQ(spheres[0].radius, 90.0f);
    EXPECT_EQ(spheres[1].centre.x, 0.0f);
    EXPECT_EQ(spheres[1].centre.y, 180.0f);
    EXPECT_EQ(spheres[1].centre.z, 0.0f);
    EXPECT_EQ(sphereScene.light.x, 0.0f);
    EXPECT_EQ(sphereScene.light.y, 300.0f);
    EXPECT_EQ(sphereScene.light.z, 0.0f);
    // Unrotated window: top-left (-160, -120, 256), top-right x 160, bottom-left y 120
    EXPECT_EQ(sphereScene.corner0.x, -160.0f);
    EXPECT_EQ(sphereScene.corner0.y, -120.0f);
    EXPECT_EQ(sphereScene.corner0.z, 256.0f);
    EXPECT_EQ(sphereScene.corner1.x, 160.0f);
    EXPECT_EQ(sphereScene.corner2.y, 120.0f);

    for (int32_t t = 0; t < 2000000; t += 7777) {
        renderSphereScene(sphereScene, Canvas::packed(screen.data(), 320, 240), 0.0f, 0.0f, 0.0f, t);
        ASSERT_GE(spheres[0].radius, 30.0f);
        ASSERT_LE(spheres[0].radius, 90.0f);
        ASSERT_LE(std::fabs(spheres[0].centre.z), 210.0f);
        ASSERT_LE(std::fabs(sphereScene.light.x), 300.0f);
        ASSERT_EQ(spheres[1].centre.z, 0.0f);
    }
}

TEST(SceneState, CameraRotation) {
    // A quarter turn of roll (about z): (x, y, z) -> (r1, r2, r3) = (y, -x, z) with s0 = 1, c0 ~ 0
    SphereScene sphereScene;
    std::vector<uint32_t> screen(320 * 240);
    std::vector<uint8_t> shade(256 * 256, 0);
    std::vector<uint32_t> texture(256 * 256, 0);
    sphereScene.texture = texture.data();
    sphereScene.shadeTable = shade.data();
    renderSphereScene(sphereScene, Canvas::packed(screen.data(), 320, 240), float(kPi / 2), 0.0f, 0.0f, 0);
    EXPECT_NEAR(sphereScene.corner0.x, -120.0f, 1e-4);
    EXPECT_NEAR(sphereScene.corner0.y, 160.0f, 1e-4);
    EXPECT_EQ(sphereScene.corner0.z, 256.0f);
    // Pitch (about x) by a quarter turn: (x, y, z) -> (x, z, -y)
    renderSphereScene(sphereScene, Canvas::packed(screen.data(), 320, 240), 0.0f, 0.0f, float(kPi / 2), 0);
    EXPECT_NEAR(sphereScene.corner2.x, -160.0f, 1e-4);
    EXPECT_NEAR(sphereScene.corner2.y, 256.0f, 1e-4);
    EXPECT_NEAR(sphereScene.corner2.z, -120.0f, 1e-4);
}

TEST(TextureRow, MatchesLibmArcTangentEverywhere) {
    constexpr double kRowsPerRadian = double(81.4873275756836f);
    auto reference = [&](float px, float pz) {
        return truncToInt32(65536.0 * std::fabs(std::atan2(double(px), double(pz)) * kRowsPerRadian));
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, inf, -inf, nan,
                              3.0f, -4.0f, 60.0f, 300.0f, -210.0f, 0.41421356f, 2.4142136f};
    for (float x : specials)
        for (float z : specials) {
            SCOPED_TRACE(::testing::Message() << x << ", " << z);
            EXPECT_EQ(textureRowOf(x, z), reference(x, z));
        }
    // Points of the scene's range and beyond, on a fine grid and at random.
    for (int i = -400; i <= 400; ++i)
        for (int j = -400; j <= 400; j += 7) {
            const float x = i * 0.75f, z = j * 1.25f;
            ASSERT_EQ(textureRowOf(x, z), reference(x, z)) << x << ", " << z;
        }
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int n = 0; n < 2000000; ++n) {
        const uint64_t r = next();
        const float scale = std::ldexp(1.0f, int(r % 24) - 4);
        const float x = (int32_t(uint32_t(r >> 8)) / 2147483648.0f) * scale;
        const float z = (int32_t(uint32_t(r >> 32)) / 2147483648.0f) * scale;
        ASSERT_EQ(textureRowOf(x, z), reference(x, z)) << x << ", " << z;
    }
}

}  // namespace
}  // namespace halvora::raycast3d
