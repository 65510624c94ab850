// The timeline's decisions (which block runs, which sprite, slot, weight or level) and its own
// small pixel loops (white overlay, caption boxes, word tile), free of program-wide state.
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

#include "common/mathfn.h"
#include "common/simd.h"
#include "show/timeline.h"
#include "show/timeline_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvora::show {

using halvora::mathCos;
using halvora::mathFabs;
using halvora::mathSin;

namespace timeline {

// Rows of each flash sprite's band in its 256 x 256 picture.
const SpriteBand kSpriteBands[10] = {
    {96, 64, kSpritesA}, {160, 32, kSpritesA}, {192, 64, kSpritesA}, {0, 64, kSpritesB},  {64, 32, kSpritesB},
    {96, 64, kSpritesB}, {160, 32, kSpritesB}, {192, 64, kSpritesB}, {0, 64, kSpritesA}, {64, 32, kSpritesA},
};

// Picture fades: order, picture slot, pulse factor f of sin(J x f x pi).
static const struct {
    int32_t order, slot;
    double f;
} kPictureFades[] = {
    {11, kIntroPicture, 0.03125}, {12, kFadeOrder12, 0.0625}, {13, kFadeOrder13, 0.03125},
    {14, kFadeOrder14, 0.0625},   {15, kFadeOrder15, 0.125},  {16, kFadeOrder16, 0.0625},
    {22, kFadeOrder13, 0.03125},
};

// Picture pair crossfade in order 23 from row 69 on: first row of each range and its pair.
static const struct {
    int32_t fromRow;
    SlotPair pair;
} kOrder23Pairs[] = {
    {69, {kLatePictureA, kLatePictureA}},  {89, {kLatePictureA, kLatePictureB}},
    {95, {kLatePictureB, kLatePictureB}},  {100, {kLatePictureC, kLatePictureC}},
    {108, {kLatePictureD, kLatePictureD}}, {119, {kLatePictureB, kLatePictureD}},
    {123, {kLatePictureA, kLatePictureB}},
};

// Zoom layers 0, 1, 2: picture slots.
static const int32_t kZoomSlots[3] = {kZoomLayer0, kZoomLayer1, kZoomLayer2};

int32_t levelTo255(float level) {
    const int32_t v = truncToInt32(static_cast<double>(level) * 255.0);
    return v > 255 ? 255 : v;
}

int32_t openingClipFrame(int32_t T) { return truncToInt32(T * double(0.0125f)); }

int32_t warpPhase(int32_t T) { return truncToInt32(T * double(0.01f)); }

int32_t nextWarpBrightness(int32_t b, int32_t K, int32_t J) {
    if (K < 28) return b;
    if (K >= 33) {
        b = (128 - J) * 2;
        if (b < 0) b = 0;
        if (b > 255) b = 255;
    } else if (K == 28) {
        b = truncToInt32(b * double(0.9f));
        if (J % 32 < 2) {
            b = 200;
        } else if (b < 64) {
            b = 64;
        }
    } else {
        b = truncToInt32(b * double(0.7f));
        if (J % 16 < 2) {
            b = 255;
        } else if (b < 128) {
            b = 128;
        }
    }
    if (K >= 33 && K <= 35) b = (K == 34 && J > 63) ? 511 - 4 * J : 255;
    return b;
}

int32_t pullTowardTarget(int32_t u, uint8_t target) {
    const uint32_t pulled = (uint32_t{target} * 65536u + 15u * static_cast<uint32_t>(u)) / 16u;
    return static_cast<int32_t>(pulled);
}

bool lightRayBurst(int32_t J) { return J % 32 < 2; }

int32_t secondClipFrame(int32_t T) {
    return truncToInt32(static_cast<float>(T) * double(0.033333335f));
}

int32_t secondClipIntensity(int32_t T) {
    return truncToInt32(mathSin(T * double(0.004f)) * 127.0 + 128.0);
}

int32_t closingClipFrame(int32_t T) {
    return truncToInt32(static_cast<float>(T) * double(0.018181818f));
}

int32_t closingClipIntensity(int32_t T, int32_t K, int32_t J) {
    int32_t q = truncToInt32(mathSin(T * double(0.0045045046f)) * 64.0 +
                           mathCos(static_cast<float>(T) * double(0.008928572f)) * 60.0 + 48.0);
    if (q < 0) q = 0;
    if (q > 255) q = 255;
    if (K > 32) {
        const int32_t d = songPosition(K, J) - songPosition(33, 0);
        q = q < d ? 0 : q - d;
    }
    return q;
}

int32_t spriteToLight(int32_t K, int32_t J) {
    switch (K) {
    case 14: return (J / 7) % 3;
    case 15: return 2 + (J / 8) % 3;
    case 16: return J >= 64 ? (J / 6) % 8 : -1;
    case 17: return J < 64 ? 3 + (J / 16) % 2 : 7 + (J / 16) % 3;
    default: return -1;
    }
}

void consumeHit(std::atomic<int32_t>& hit33, std::atomic<int32_t>& hit34, int32_t K, int32_t J,
                int32_t levels[10]) {
    const int32_t h33 = hit33.load(std::memory_order_relaxed);
    if (h33 == 0 && hit34.load(std::memory_order_relaxed) == 0) return;
    const int32_t k = spriteToLight(K, J);
    if (k >= 0) levels[k] = 255;
    if (h33 != 0) {
        hit33.store(0, std::memory_order_relaxed);
    } else {
        hit34.store(0, std::memory_order_relaxed);
    }
}

Point spriteCentre(int32_t k, int32_t W, int32_t H) {
    const int32_t off = truncToInt32((13 * k % 10) * (W * double(0.00625f)));
    const int32_t x = truncToInt32(mathSin(k * double(242.57f) * 0.3183098861837907) *
                                     (W * double(0.13333334f) + off) +
                                 W / 2);
    const int32_t y = truncToInt32(mathCos(k * double(135.41f) * 0.3183098861837907) *
                                     (H * double(0.2f) + off) +
                                 H / 2);
    return {x, y};
}

float spriteAngle(int32_t level) {
    return static_cast<float>((255 - level) * double(0.003921569f));
}

float spriteScale(int32_t level) { return static_cast<float>(level * double(0.0016611295f)); }

// Corners V0..V3 of a 2 x 2 texel quad covering texture columns and rows 0..255.
static Quad cornerQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    constexpr int32_t e = 255 * 65536;
    return {{{x0, y0, 0, 0, 0}, {x1, y0, 0, e, 0}, {x0, y1, 0, 0, e}, {x1, y1, 0, e, e}}};
}

std::array<Quad, 24> spinningQuads(int32_t T, float level, int32_t songPos, int32_t W, int32_t H) {
    Quad q = cornerQuad(-(W / 2), -(H / 2), W / 2, H / 2);
    float p = static_cast<float>(T * double(0.000125f));
    float zoom = level;
    if (zoom < 0.01f) zoom = 0.01f;
    if (zoom > 1.0f) zoom = 1.0f;
    const float base = static_cast<float>(songPos / 64);
    std::array<Quad, 24> quads;
    for (int32_t i = 0; i < 24; ++i) {
        p = static_cast<float>(p + 1.0);
        const int32_t off = truncToInt32((W / 20) * i - 50 + double(base) + double(p));
        const double c = mathCos(p);
        const double s = mathSin(p);
        for (raster::RasterVertex& v : q) {
            const int32_t x = v.x;
            const int32_t y = v.y;
            v.x = truncToInt32((x * c - y * s) * zoom) + off;
            v.y = truncToInt32((x * s + y * c) * zoom) + H / 2;
            v.z = 0;
        }
        quads[static_cast<size_t>(i)] = q;
    }
    return quads;
}

Quad slidingSquare(int32_t K, int32_t J, int32_t W, int32_t H) {
    const int32_t q = W / 4;
    const int32_t c = H / 2 + q + (K == 5 ? 128 - J : 0);
    return cornerQuad(W / 2, c - q, W / 2 + 2 * q, c + q);
}

CaptionAlphas captionAlphas(int32_t K, int32_t J) {
    if (K < 5 || K > 7) return {0, 0};
    const int32_t a1 = (K == 5 && J < 124) ? 0 : K == 7 ? (127 - J) * 2 : 255;
    const int32_t a2 = (K == 5 || (K == 6 && J < 8)) ? 0 : (K == 7 && J > 16) ? (143 - J) * 2 : 255;
    return {a1, a2};
}

// Column of the scrolled overlay sample for x = 0: songPos mod W taken non-negative, so that no
// position reads outside the row.
static int32_t overlayShift(int32_t songPos, int32_t W) { return (songPos % W + W) % W; }

// whiteOverlay's portable form, one pixel at a time.
static void whiteOverlayPortable(const uint32_t* overlay, uint32_t* work, int32_t W, int32_t H, int32_t songPos) {
    if (W <= 0) return;
    const int32_t shift = overlayShift(songPos, W);
    for (int32_t y = 0; y < H; ++y) {
        const uint32_t* src = overlay + static_cast<size_t>(y) * W;
        uint32_t* out = work + static_cast<size_t>(y) * W;
        for (int32_t x = 0; x < W; ++x) {
            if (src[x] != 0 || src[(shift + x) % W] != 0) out[x] = 0xFFFFFFFFu;
        }
    }
}

// whiteOverlay's fast form (sse2 and avx2): straight runs, four pixels a step.
static void whiteOverlayRuns(const uint32_t* overlay, uint32_t* work, int32_t W, int32_t H, int32_t songPos) {
    if (W <= 0) return;
    const int32_t shift = overlayShift(songPos, W);
    for (int32_t y = 0; y < H; ++y) {
        const uint32_t* src = overlay + static_cast<size_t>(y) * W;
        uint32_t* out = work + static_cast<size_t>(y) * W;
        // Two straight runs: columns 0 .. W - shift - 1 meet the scrolled columns shift .. W - 1, the
        // rest meet 0 .. shift - 1. A pixel is ORed with all ones where either sample is non-zero.
        for (const auto [first, end, scrolled] : {std::array<int32_t, 3>{0, W - shift, shift},
                                                  std::array<int32_t, 3>{W - shift, W, shift - W}}) {
            int32_t x = first;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i ones = _mm_cmpeq_epi32(zero, zero);
            for (; x + 4 <= end; x += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + scrolled));
                const __m128i blank = _mm_cmpeq_epi32(_mm_or_si128(a, b), zero);
                __m128i* o = reinterpret_cast<__m128i*>(out + x);
                _mm_storeu_si128(o, _mm_or_si128(_mm_loadu_si128(o), _mm_andnot_si128(blank, ones)));
            }
#endif
            for (; x < end; ++x) {
                if (src[x] != 0 || src[x + scrolled] != 0) out[x] = 0xFFFFFFFFu;
            }
        }
    }
}

void whiteOverlay(const uint32_t* overlay, Canvas work, int32_t songPos) {
    assert(work.isPacked());
    if (kernelForm() == KernelForm::portable)
        whiteOverlayPortable(overlay, work.pixels, work.width, work.height, songPos);
    else
        whiteOverlayRuns(overlay, work.pixels, work.width, work.height, songPos);
}

void darkenCaptionBox(const uint32_t* caption, int32_t firstRow, int32_t rows, Canvas target, int32_t left,
                      int32_t top, int32_t alpha) {
    uint32_t* const work = target.pixels;
    const int32_t W = target.width, H = target.height;
    const uint32_t keep = static_cast<uint32_t>(255 - alpha);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = top + r;
        if (y < 0 || y >= H) continue;
        const uint32_t* src = caption + static_cast<size_t>(firstRow + r) * 256;
        uint32_t* out = target.row(y);
        for (int32_t c = 0; c < 256; ++c) {
            const int32_t x = left + c;
            if (x < 0 || x >= W || src[c] != 0) continue;
            const uint32_t p = out[x];
            out[x] = ((((p >> 16) & 255u) * keep >> 8) << 16) | ((((p >> 8) & 255u) * keep >> 8) << 8) |
                     ((p & 255u) * keep >> 8);
        }
    }
}

void drawWordTile(const uint32_t* tiles256, int32_t r, int32_t c, Canvas target) {
    assert(target.isPacked());
    uint32_t* const dst = target.pixels;
    const int32_t W = target.width, H = target.height;
    for (int32_t y = 0; y < 13; ++y) {
        const uint32_t* src = tiles256 + static_cast<size_t>(14 * r + y) * 256 + 128 * c;
        if (W == 320) {
            uint32_t* out = dst + static_cast<size_t>(H - 14 + y) * W;
            for (int32_t x = 0; x < 127; ++x) out[x] = src[x];
        } else {
            uint32_t* out0 = dst + static_cast<size_t>(H - 28 + 2 * y) * W;
            uint32_t* out1 = out0 + W;
            for (int32_t x = 0; x < 127; ++x) {
                out0[2 * x] = out0[2 * x + 1] = src[x];
                out1[2 * x] = out1[2 * x + 1] = src[x];
            }
        }
    }
}

int32_t arrowArmCount(int32_t K, int32_t J) {
    if (K == 25) return 8;
    const int32_t d = songPosition(K, J) - songPosition(26, 0);
    return d * d / 5320 + 7;
}

SlotPair crossfadePair(int32_t K, int32_t J) {
    SlotPair pair{kPairFirst, kPairSecond};
    if (K != 23) return pair;
    for (const auto& range : kOrder23Pairs) {
        if (J >= range.fromRow) pair = range.pair;
    }
    return pair;
}

CrossfadeWeights crossfadeWeights(int32_t T, int32_t K) {
    const float t = static_cast<float>(T);
    const float f = static_cast<float>(5 * K - 85);
    const int32_t w1 = truncToInt32(mathSin(t / (165.0 - f)) * 127.0 + 128.0);
    const int32_t w2 = truncToInt32(mathCos(t / (105.0 - f) + 51.0) * 127.0 + 128.0);
    return {w1, w2};
}

ZoomLayer zoomLayer(int32_t T, int32_t K, int32_t J, int32_t k) {
    const int32_t s = ((T / 40 + 10 * k) % 32) * 4;
    int32_t e = truncToInt32(64.0 - mathFabs(s - 64.0));
    if (K < 28) e *= 2;
    if (K == 34) e = (128 - J) * e / 128;
    return {s, e, kZoomSlots[k]};
}

PictureFade pictureFade(int32_t K, int32_t J) {
    for (const auto& fade : kPictureFades) {
        if (fade.order != K) continue;
        const int32_t a = truncToInt32((mathSin(J * fade.f * 3.141592653589793) + 1.0) * J);
        return {fade.slot, 255 - a};
    }
    return {0, 255};
}

}  // namespace timeline

uint32_t sceneBlocksAt(int32_t K, int32_t J) {
    using namespace timeline;
    uint32_t steps = kWordStrip;
    if ((K == 1 && J > 91) || (K >= 2 && K <= 6)) steps |= kOpeningClip;
    if (K >= 28) steps |= kDiffusionWarp;
    if (K >= 9 && K <= 10) steps |= kLightRays;
    if (K >= 11 && K <= 19) steps |= kSphereScene;
    if (K >= 17 && K <= 19) steps |= kSecondClip;
    if (K >= 14 && K <= 17) steps |= kFlashSprites;
    if (K >= 29) steps |= kClosingClip;
    if (K <= 4) steps |= kSpinningQuads;
    if (K <= 17 || (K >= 21 && K <= 27)) steps |= kOverlayComposite;
    if (K >= 5 && K <= 8) steps |= kSlidingSquare;
    if (K >= 25 && K <= 27) steps |= kSpinningArrows;
    if (K >= 18 && K <= 27) steps |= kPicturePairCrossfade;
    if (K >= 20) steps |= kZoomLayers;
    if ((K >= 11 && K <= 16) || K == 22) steps |= kPictureFade;
    return steps;
}

}  // namespace halvora::show
