// The effect objects: the light-ray burst, the diffusion warp grid and the clip player.
#include "objects/objects.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "assets/embedded.h"
#include "common/mathfn.h"
#include "common/numeric.h"
#include "common/simd.h"
#include "objects/objects_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvora::objects {

using halvora::mathCos;
using halvora::mathSin;
using halvora::shadeColour;
using halvora::truncToInt32;

// ---------------------------------------------------------------------------------------------
// LightRayEffect

LightRayEffect::LightRayEffect() = default;
LightRayEffect::~LightRayEffect() = default;

void LightRayEffect::init(int32_t screenWidth, int32_t screenHeight, const uint8_t* occlusionMask) {
    init();
    width = screenWidth;
    height = screenHeight;
    mask = occlusionMask;
    intensity = std::make_unique<uint8_t[]>(static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight));
}

void LightRayEffect::init() {
    // Directions k * (1/127 in single precision) * pi: just past one full turn
    for (int k = 0; k < 256; ++k) {
        const double a = double(k) * double(0.0078740157f) * 3.141592653589793;
        sinTable[k] = truncToInt32(256.0 * mathSin(a));
        cosTable[k] = truncToInt32(256.0 * mathCos(a));
    }
    // 0..63 black through warm yellow to white, 64..80 white down to black, the rest black
    for (uint32_t& c : palette) c = 0;
    for (int i = 0; i < 64; ++i) {
        const uint32_t r = uint32_t(std::min(255, truncToInt32(i * i * double(0.22222222f))));
        const uint32_t b = uint32_t(std::min(255, truncToInt32(i * i * double(0.13333334f))));
        palette[i] = (r << 16) | (r << 8) | b;
    }
    for (int k = 0; k <= 16; ++k) {
        const uint32_t g = uint32_t(std::min(255, 256 - 16 * k));
        palette[64 + k] = (g << 16) | (g << 8) | g;
    }
    offsetX = 10;
    offsetY = 10;
    angle = 1.0f;
    velocityX = 0.0f;
    velocityY = 0.0f;
}

// Rows [firstRow, endRow) of one smoothing pass. The pass goes through the pixels in order and
// stores each result before the next is computed, so p[i - 1] and the row above are already new
// values and the row below is still old; rows before firstRow must have been smoothed by this pass.
// The pairwise form does two pixels a step with the value just computed carried in a register
// rather than read back, which gives the same bytes.
template <bool decay, bool pairwise>
static void smoothPassRows(uint8_t* p, int32_t w, int32_t h, int32_t firstRow, int32_t endRow) {
    const size_t n = size_t(w) * size_t(h);
    const auto result = [](unsigned v) { return decay && v > 0 ? v - 1 : v; };  // at most 255
    const auto store = [&](unsigned v) { return uint8_t(result(v)); };
    size_t i = size_t(firstRow) * size_t(w);
    if (firstRow == 0) {
        p[0] = store((p[1] + p[w - 1] + p[w]) / 3u);
        for (i = 1; i < size_t(w); ++i) p[i] = store((p[i + w] + p[i - 1] + p[i + 1]) / 3u);
    }
    const size_t interiorEnd = std::min(size_t(endRow) * size_t(w), n - w);
    if constexpr (pairwise) {
        if (i < interiorEnd) {
            unsigned left = p[i - 1];
            for (; i + 2 <= interiorEnd; i += 2) {
                const unsigned first = result((p[i - w] + p[i + w] + left + p[i + 1]) / 4u);
                const unsigned second = result((p[i + 1 - w] + p[i + 1 + w] + first + p[i + 2]) / 4u);
                p[i] = uint8_t(first);
                p[i + 1] = uint8_t(second);
                left = second;
            }
        }
    }
    for (; i < interiorEnd; ++i) p[i] = store((p[i - w] + p[i + w] + p[i - 1] + p[i + 1]) / 4u);
    if (endRow == h) {
        for (i = n - w; i < n - 1; ++i) p[i] = store((p[i - w] + p[i - 1] + p[i + 1]) / 3u);
        p[n - 1] = store((p[n - 1 - w] + p[n - 2]) / 2u);
    }
}

// The pass in the chosen kernel form: one pixel at a time (portable, the reference), else two a step.
void smoothIntensityRows(uint8_t* p, int32_t w, int32_t h, bool decay, int32_t firstRow, int32_t endRow) {
    const bool pairwise = kernelForm() != KernelForm::portable;
    if (decay) {
        if (pairwise) smoothPassRows<true, true>(p, w, h, firstRow, endRow);
        else smoothPassRows<true, false>(p, w, h, firstRow, endRow);
    } else {
        if (pairwise) smoothPassRows<false, true>(p, w, h, firstRow, endRow);
        else smoothPassRows<false, false>(p, w, h, firstRow, endRow);
    }
}

void smoothIntensity(uint8_t* p, int32_t w, int32_t h, bool decay) { smoothIntensityRows(p, w, h, decay, 0, h); }

void castLightRay(LightRayEffect& fx, int32_t d, int32_t nearDistance, int32_t startValue) {
    const int32_t width = fx.width;
    const int64_t size = int64_t(width) * fx.height;
    const int32_t stepX = fx.sinTable[d];
    const int32_t stepY = fx.cosTable[d];
    const uint8_t* mask = fx.mask;
    uint8_t* out = fx.intensity.get();
    int32_t sx = 0, sy = 0, j = 0, n = startValue;
    bool stop = false;
    do {
        const int32_t x = fx.lightX + sx / 256;
        const int32_t y = fx.lightY + sy / 256;
        const int64_t p = int64_t(width) * y + x;
        const uint8_t value = uint8_t(std::min(n, 255));
        // The mask is 320 x 240 bytes; only its first 200 rows count
        const int64_t m = width != 640 ? p : int64_t(y >> 1) * 320 + (x >> 1);
        const bool maskPresent = m > 0 && m < 64000;
        const bool inside = p >= 0 && p < size;
        if (j < nearDistance) {
            if (!maskPresent) {
                stop = true;
            } else if (mask[m] == 0 && inside) {
                out[p] = value;
            }
        } else if (inside) {
            out[p] = value;
        }
        ++j;
        sx += stepX;
        sy += stepY;
        if (j == nearDistance && (!maskPresent || mask[m] != 0)) stop = true;
        if (x <= 1 || x >= width - 1 || y <= 1 || y >= fx.height - 1) stop = true;
        --n;
    } while (n >= 1 && !stop);
}

void LightRayEffect::update(int32_t mode) {
    castRays(mode);
    smoothRows(0, {0, height});
    smoothRows(1, {0, height});
}

void LightRayEffect::smoothRows(int pass, RowRange rows) {
    smoothIntensityRows(intensity.get(), width, height, pass == 1, rows.first, std::min(rows.end, height));
}

void LightRayEffect::castRays(int32_t mode) {
    // Damped spring towards the point opposite the angle
    const int32_t w3 = width / 3;
    const int32_t h3 = height / 3;
    accelX = float((mathCos(angle) * w3 + offsetX) * double(-0.1f));
    accelY = float((mathSin(angle) * h3 + offsetY) * double(-0.1f));
    velocityY = float(double(accelY) + velocityY);
    const float t = float(double(accelX) + velocityX);
    offsetX = truncToInt32(offsetX + double(t));
    offsetY = truncToInt32(offsetY + double(velocityY));
    lightX = width / 2 + offsetX;
    lightY = height / 2 + offsetY;
    velocityX = float(t * double(0.9f));
    velocityY = float(velocityY * double(0.9f));

    // Rays in a full circle
    const int32_t rayCount = mode == 0 ? 160 : 320;
    const int32_t nearDistance = mode == 0 ? width / 16 : width / 8;
    const int32_t startValue = (width != 640 ? 128 : 255) * (mode != 0 ? 2 : 1);
    for (int32_t i = 0; i < rayCount; ++i) {
        castLightRay(*this, truncToInt32(i * (255.0 / rayCount)), nearDistance, startValue);
    }
}

void LightRayEffect::draw(Canvas target, RowRange rows) const {
    assert(target.isPacked() && target.width == width && target.height >= height);
    uint32_t* dst = target.pixels;
    const int32_t firstRow = rows.first, endRow = rows.end;
    const size_t first = size_t(std::max(firstRow, 0)) * size_t(width);
    const size_t end = size_t(std::clamp(endRow, 0, height)) * size_t(width);
    const uint8_t* in = intensity.get();
    for (size_t i = first; i < end; ++i) dst[i] = palette[in[i]];
}

// ---------------------------------------------------------------------------------------------
// DiffusionWarp

DiffusionWarp::DiffusionWarp() = default;
DiffusionWarp::~DiffusionWarp() = default;

void DiffusionWarp::init() {
    grid = std::make_unique<int32_t[]>(kElements);
    palette = std::make_unique<uint32_t[]>(256);
    shadedPalette = std::make_unique<uint32_t[]>(256 * 256);
}

void DiffusionWarp::init(int32_t screenWidth, const uint8_t* shade, const uint8_t* greyPicture) {
    init();
    shadeTable = shade;
    picture = greyPicture;
    width = screenWidth;
}

void dropIntoGrid(int32_t* grid, int32_t phase, int32_t brightness) {
    const int32_t a = phase;
    const int32_t b = brightness;
    // n drops along a wandering path; the index stays within 123..3597
    const int32_t n = truncToInt32(
        mathSin((a + mathCos(a * double(0.022727273f)) * 130.0) * 0.03333333333333333) * (b - 1) +
        b);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t p = a + j;
        const int32_t q = a - j;
        const int32_t r = a + 128 + 10 * j;
        const int32_t index = truncToInt32((mathCos(p * double(0.05263158f)) * 19.0 + 20.0) * 3.0 +
                                           (mathSin(p * double(0.1f)) * 14.0 + 15.0) * 120.0);
        const int32_t angle = truncToInt32(mathCos(q * 0.02454369260617026) * 127.0 + r);
        const int32_t value = truncToInt32(mathSin(angle * 0.02454369260617026) * 32000.0 + 32500.0);
        grid[index] = value * 256;
    }
}

void DiffusionWarp::pull(std::span<const uint8_t> targets, int32_t (*toward)(int32_t value, uint8_t target)) {
    if (!grid) return;
    const size_t n = std::min(targets.size(), size_t(kColumns) * size_t(kRows));
    for (size_t i = 0; i < n; ++i) grid[3 * i] = toward(grid[3 * i], targets[i]);
}

void DiffusionWarp::update(int32_t phase, int32_t brightness) {
    const int32_t a = phase;
    const int32_t b = brightness;

    // Palette: blue rises with i, green and red follow a slowly waving curve
    palette[0] = 0;
    for (int32_t i = 1; i < 256; ++i) {
        const int32_t d = i >> 2;
        const int32_t e = truncToInt32(mathSin((a + i) * double(0.0833333358f)) * (i >> 5) + d);
        const int32_t blue = std::min(255, (i * b) >> 7);
        const int32_t green = std::min(255, ((e + ((e * e) >> 4)) * b) >> 7);
        const int32_t red = std::min(255, ((d + ((d * d) >> 4)) * b) >> 7);
        palette[i] = (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    }

    dropIntoGrid(grid.get(), a, b);

    smooth(0);
    smooth(1);
    smooth(2);
}

void DiffusionWarp::smooth(int k) {
    int32_t* g = grid.get() + k;
    const auto at = [g](int e) -> uint32_t { return uint32_t(g[3 * e]); };
    // Top-left entry: logical shift, with element 320 + k as its second term
    g[0] = int32_t((uint32_t(g[0]) + uint32_t(grid[320 + k])) >> 2);
    for (int e = 1; e <= 41; ++e) g[3 * e] = int32_t(at(e + 41) + at(e + 1) + at(e - 1)) >> 2;
    for (int e = 42; e <= 1189; ++e) {
        g[3 * e] = int32_t(at(e - 41) + at(e - 1) + at(e + 1) + at(e + 41)) >> 2;
    }
    for (int e = 1190; e <= 1229; ++e) {
        g[3 * e] = int32_t(at(e - 41) + at(e + 1) + at(e - 1)) >> 2;
    }
}

namespace {

// One cell's interpolation, per component (u, v, shade): the left edge, the step across and the
// changes of both per pixel row, all 16.16, wrapping as 32-bit values.
struct WarpCell {
    uint32_t left[3], step[3], down[3], bend[3];
};

// The cell at grid row r, column c, for cells 2^s pixels wide.
WarpCell warpCell(const int32_t* g, int r, int c, int s) {
    constexpr int kColumns = DiffusionWarp::kColumns;
    WarpCell cell;
    for (int k = 0; k < 3; ++k) {
        const int32_t tl = g[3 * (kColumns * r + c) + k];
        const int32_t tr = g[3 * (kColumns * r + c + 1) + k];
        const int32_t bl = g[3 * (kColumns * (r + 1) + c) + k];
        const int32_t br = g[3 * (kColumns * (r + 1) + c + 1) + k];
        const int32_t across = int32_t(uint32_t(tr) - uint32_t(tl)) >> s;
        const int32_t bottomAcross = int32_t(uint32_t(br) - uint32_t(bl)) >> s;
        cell.left[k] = uint32_t(tl);
        cell.step[k] = uint32_t(across);
        cell.down[k] = uint32_t(int32_t(uint32_t(bl) - uint32_t(tl)) >> s);
        cell.bend[k] = uint32_t(int32_t(uint32_t(bottomAcross) - uint32_t(across)) >> s);
    }
    return cell;
}

}  // namespace

void DiffusionWarp::draw(Canvas target, RowRange cellRows) const {
    assert(target.isPacked() && target.width == width);
    uint32_t* dst = target.pixels;
    const int firstRow = cellRows.first, endRow = cellRows.end;
    const int cell = width == 320 ? 8 : 16;
    const int s = width == 320 ? 3 : 4;
    const int32_t* g = grid.get();
    const uint32_t* colours = palette.get();
    for (int r = std::max(firstRow, 0); r < std::min(endRow, kRows - 1); ++r) {
        for (int c = 0; c < kColumns - 1; ++c) {
            WarpCell w = warpCell(g, r, c, s);
            uint32_t* left = w.left;
            uint32_t* step = w.step;
            const uint32_t* down = w.down;
            const uint32_t* bend = w.bend;
            for (int i = 0; i < cell; ++i) {
                uint32_t* out = dst + size_t(cell * r + i) * size_t(width) + size_t(cell * c);
                uint32_t u = left[0], v = left[1], shade = left[2];
                for (int j = 0; j < cell; ++j) {
                    const uint32_t colour = colours[picture[((v >> 16) & 255) * 256 + ((u >> 16) & 255)]];
                    out[j] = shadeColour(shadeTable + ((shade >> 16) & 255) * 256, colour);
                    u += step[0];
                    v += step[1];
                    shade += step[2];
                }
                for (int k = 0; k < 3; ++k) {
                    step[k] += bend[k];
                    left[k] += down[k];
                }
            }
        }
    }
}

void DiffusionWarp::shadePalette(RowRange shades) {
    const uint32_t* colours = palette.get();
    for (int s = std::max(shades.first, 0); s < std::min(shades.end, 256); ++s) {
        const uint8_t* row = shadeTable + size_t(s) * 256;
        uint32_t* out = shadedPalette.get() + size_t(s) * 256;
        for (int i = 0; i < 256; ++i) out[i] = shadeColour(row, colours[i]);
    }
}

void DiffusionWarp::drawShaded(Canvas target, RowRange cellRows) const {
    assert(target.isPacked() && target.width == width);
    uint32_t* dst = target.pixels;
    const int firstRow = cellRows.first, endRow = cellRows.end;
    const int cell = width == 320 ? 8 : 16;
    const int s = width == 320 ? 3 : 4;
    const uint32_t* shaded = shadedPalette.get();
    for (int r = std::max(firstRow, 0); r < std::min(endRow, kRows - 1); ++r) {
        for (int c = 0; c < kColumns - 1; ++c) {
            WarpCell w = warpCell(grid.get(), r, c, s);
            for (int i = 0; i < cell; ++i) {
                uint32_t* out = dst + size_t(cell * r + i) * size_t(width) + size_t(cell * c);
                uint32_t u = w.left[0], v = w.left[1], shade = w.left[2];
                for (int j = 0; j < cell; ++j) {
                    const uint32_t grey = picture[((v >> 8) & 0xFF00u) | ((u >> 16) & 255)];
                    out[j] = shaded[((shade >> 8) & 0xFF00u) | grey];
                    u += w.step[0];
                    v += w.step[1];
                    shade += w.step[2];
                }
                for (int k = 0; k < 3; ++k) {
                    w.step[k] += w.bend[k];
                    w.left[k] += w.down[k];
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ClipPlayer

ClipPlayer::ClipPlayer() = default;
ClipPlayer::~ClipPlayer() = default;

static int32_t clipFrameCount(int32_t kind) { return kind == 0 ? 24 : 34; }

void ClipPlayer::load(int32_t clipKind, int32_t screenWidth, int32_t screenHeight) {
    load(clipKind);
    width = screenWidth;
    height = screenHeight;
}

void ClipPlayer::load(int32_t clipKind) {
    if (clipKind < 0 || clipKind > 2) return;
    std::array<std::span<const uint8_t>, 64> streams;
    const int32_t count = clipFrameCount(clipKind);
    for (int32_t k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "clips/clip%d_%02d.m1v", int(clipKind), int(k));
        streams[size_t(k)] = assets::findAsset(name);
    }
    load(clipKind, std::span<const std::span<const uint8_t>>(streams.data(), size_t(count)));
}

void ClipPlayer::load(int32_t clipKind, std::span<const std::span<const uint8_t>> streams) {
    if (clipKind < 0 || clipKind > 2) return;
    kind = clipKind;
    frameCount = clipFrameCount(clipKind);
    // Every frame decoded in one batch, on both cores where there are two; a missing one is black.
    std::array<picture::PictureStream, 64> batch;
    for (int32_t k = 0; k < frameCount; ++k)
        batch[size_t(k)] = {320, 240, size_t(k) < streams.size() ? streams[size_t(k)] : std::span<const uint8_t>()};
    std::vector<picture::Picture> decoded = picture::decodePictures({batch.data(), size_t(frameCount)});
    for (int32_t k = 0; k < frameCount; ++k) {
        const bool present = !batch[size_t(k)].bytes.empty();
        frames[size_t(k)] = present ? std::move(decoded[size_t(k)]) : picture::makePicture(320, 240);
    }
}

// The frame for t: t mod frameCount, taken non-negative; null when nothing is loaded.
const picture::Picture* clipFrame(const ClipPlayer& player, int32_t t) {
    if (player.frameCount <= 0) return nullptr;
    const int32_t index = ((t % player.frameCount) + player.frameCount) % player.frameCount;
    const picture::Picture& frame = player.frames[size_t(index)];
    return frame ? &frame : nullptr;
}

// The first and the end pixel of rows [firstRow, endRow) of a buffer `width` pixels wide,
// the end limited to n.
static size_t firstPixel(int32_t width, int32_t firstRow) { return size_t(std::max(firstRow, 0)) * size_t(width); }
static size_t endPixel(int32_t width, int32_t endRow, size_t n) {
    return std::min(size_t(std::max(endRow, 0)) * size_t(width), n);
}

void ClipPlayer::draw(Canvas target, int32_t t, RowRange band) const {
    assert(target.isPacked() && target.width == width && target.height >= height);
    uint32_t* dst = target.pixels;
    const int32_t firstRow = band.first, endRow = band.end;
    const picture::Picture* frame = clipFrame(*this, t);
    if (!frame) return;
    const uint32_t* src = frame->data();
    if (width == 320) {
        const size_t n = std::min(size_t(width) * size_t(height), frame->pixelCount());
        const size_t first = firstPixel(width, firstRow), end = endPixel(width, endRow, n);
        if (first < end) std::copy(src + first, src + end, dst + first);
        return;
    }
    // Each frame pixel becomes a 2 x 2 block
    const int rows = std::min({height, 2 * frame->height, endRow});
    const int cols = std::min(width, 2 * frame->width);
    for (int y = std::max(firstRow, 0); y < rows; ++y) {
        const uint32_t* in = src + size_t(y >> 1) * size_t(frame->width);
        uint32_t* out = dst + size_t(y) * size_t(width);
        int x = 0;
#if defined(__SSE2__)
        if (kernelForm() != KernelForm::portable) {
            for (; x + 8 <= cols; x += 8) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (x >> 1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi32(four, four));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi32(four, four));
            }
        }
#endif
        for (; x < cols; ++x) out[x] = in[x >> 1];
    }
}

// d + (s * intensity) >> 8 per channel, saturated; a black source pixel leaves d as it is.
static inline uint32_t addScaled(uint32_t d, uint32_t s, uint32_t intensity) {
    if (s == 0) return d;
    const uint32_t r = std::min(255u, ((d >> 16) & 255) + ((((s >> 16) & 255) * intensity) >> 8));
    const uint32_t g = std::min(255u, ((d >> 8) & 255) + ((((s >> 8) & 255) * intensity) >> 8));
    const uint32_t b = std::min(255u, (d & 255) + (((s & 255) * intensity) >> 8));
    return (r << 16) | (g << 8) | b;
}

#if defined(__SSE2__)
// addScaled on four pixels, for an intensity of 1 .. 255: the channels scaled in 16-bit lanes,
// added with byte saturation, fourth byte 0, pixels over a zero source word kept as they were.
static inline __m128i addScaledFour(__m128i d, __m128i s, __m128i level) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), level), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), level), 8);
    const __m128i sum = _mm_and_si128(_mm_adds_epu8(_mm_packus_epi16(lo, hi), d), _mm_set1_epi32(0x00FFFFFF));
    const __m128i keep = _mm_cmpeq_epi32(s, zero);
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, sum));
}
#endif

// Both forms of drawAdditive: one pixel at a time (portable), or (fast: sse2 and avx2, intensity
// 1 .. 255) four.
template <bool fast>
void drawClipAdditive(const ClipPlayer& player, uint32_t* dst, int32_t t, int32_t intensity,
                             int32_t firstRow, int32_t endRow) {
    if (intensity == 0) return;
    const picture::Picture* frame = clipFrame(player, t);
    if (!frame) return;
    const uint32_t level = uint32_t(intensity);
    const uint32_t* src = frame->data();
#if defined(__SSE2__)
    const bool four = fast && intensity > 0 && intensity <= 255;
    const __m128i level16 = _mm_set1_epi16(int16_t(level));
#endif
    if (player.width == 320) {
        const size_t n = endPixel(player.width, endRow,
                                  std::min(size_t(player.width) * size_t(player.height), frame->pixelCount()));
        size_t i = firstPixel(player.width, firstRow);
#if defined(__SSE2__)
        if (four) {
            for (; i + 4 <= n; i += 4) {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                __m128i* out = reinterpret_cast<__m128i*>(dst + i);
                _mm_storeu_si128(out, addScaledFour(_mm_loadu_si128(out), s, level16));
            }
        }
#endif
        for (; i < n; ++i) dst[i] = addScaled(dst[i], src[i], level);
        return;
    }
    // Each frame pixel becomes a 2 x 2 block
    const int rows = std::min({player.height, 2 * frame->height, endRow});
    const int cols = std::min(player.width, 2 * frame->width);
    for (int y = std::max(firstRow, 0); y < rows; ++y) {
        const uint32_t* in = src + size_t(y >> 1) * size_t(frame->width);
        uint32_t* out = dst + size_t(y) * size_t(player.width);
        int x = 0;
#if defined(__SSE2__)
        if (four) {
            for (; x + 4 <= cols; x += 4) {
                const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + (x >> 1)));
                __m128i* o = reinterpret_cast<__m128i*>(out + x);
                _mm_storeu_si128(o, addScaledFour(_mm_loadu_si128(o), _mm_unpacklo_epi32(pair, pair), level16));
            }
        }
#endif
        for (; x < cols; ++x) out[x] = addScaled(out[x], in[x >> 1], level);
    }
}

void ClipPlayer::drawAdditive(Canvas target, int32_t t, int32_t intensity, RowRange rows) const {
    assert(target.isPacked() && target.width == width && target.height >= height);
    if (kernelForm() == KernelForm::portable)
        drawClipAdditive<false>(*this, target.pixels, t, intensity, rows.first, rows.end);
    else
        drawClipAdditive<true>(*this, target.pixels, t, intensity, rows.first, rows.end);
}

}  // namespace halvora::objects
