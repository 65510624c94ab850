// Sphere ray sampling with block refinement and fill, its AVX2 forms, and the sphere scene driver.
#include "raycast3d/raycast3d.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <cmath>
#include <vector>

#include "common/simd.h"
#include "raycast3d/raycast3d_internal.h"

namespace halvora::raycast3d {

void normalizeVector3(Vector3& v) {
    const double sum = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
    const double reciprocal = 1.0 / mathSqrt(sum);
    v.x = float(v.x * reciprocal);
    v.y = float(v.y * reciprocal);
    v.z = float(v.z * reciprocal);
}

namespace {

// atan(k / 8) for k = 0..8, the centres of the fast arc tangent's reduction.
const std::array<double, 9> kAtanOfEighths = [] {
    std::array<double, 9> a{};
    for (int k = 0; k <= 8; ++k) a[k] = std::atan(k / 8.0);
    return a;
}();

// |atan2(y, x)| for finite, non-zero x and y, within about 2e-15: the ratio of the smaller to the
// larger magnitude is reduced around the nearest k / 8 and the series taken to u^13 (|u| <= 1/16).
inline double fastAbsAtan2(double y, double x) {
    const double ay = std::fabs(y), ax = std::fabs(x);
    const bool steep = ay > ax;
    const double t = steep ? ax / ay : ay / ax;
    const int k = int(t * 8.0 + 0.5);
    const double c = k * 0.125;
    const double u = (t - c) / (1.0 + t * c);
    const double u2 = u * u;
    const double series =
        u * (1.0 + u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9 + u2 * (-1.0 / 11 + u2 / 13))))));
    double a = kAtanOfEighths[k] + series;
    if (steep) a = 1.5707963267948966 - a;
    if (x < 0) a = 3.141592653589793 - a;
    return a;
}

}  // namespace

int32_t textureRowOf(float px, float pz) {
    constexpr double kRowsPerRadian = double(81.4873275756836f);
    if (std::isfinite(px) && std::isfinite(pz) && px != 0.0f && pz != 0.0f) {
        // The fast angle decides unless the fixed-point row lies so near a whole number that its
        // error (below 1e-8 here) could move the truncation.
        const double v = 65536.0 * (fastAbsAtan2(px, pz) * kRowsPerRadian);
        const double below = std::floor(v - 1e-5), above = std::floor(v + 1e-5);
        if (below == above) return int32_t(below);
    }
    return truncToInt32(65536.0 * mathFabs(mathAtan2(px, pz) * kRowsPerRadian));
}

// P for the ray along (x, y, corner0.z), before normalisation.
static inline Vector3 pointOfRay(const SphereScene& scene, float x, float y) {
    const Vector3& eye = scene.eye;
    const Vector3& c = scene.spheres[0].centre;
    const float r = scene.spheres[0].radius;
    Vector3 d = {x, y, scene.corner0.z};
    normalizeVector3(d);

    // Point on the line: the far root when positive, else the near one; a miss gives -b / h
    const Vector3 m = {float(double(c.x) - eye.x), float(double(c.y) - eye.y),
                       float(double(c.z) - eye.z)};
    const float b = float(2.0 * (double(d.z) * m.z + double(d.y) * m.y + double(d.x) * m.x));
    const float q = float(4.0 * (double(d.z) * d.z + double(d.y) * d.y + double(d.x) * d.x));
    const double disc =
        double(b) * b - (double(m.z) * m.z + double(m.y) * m.y + double(m.x) * m.x - double(r) * r) * q;
    const float root = disc >= 0.0 ? float(mathSqrt(disc)) : 0.0f;
    float half = float(q * 0.5);
    if (half == 0.0f) half = 0.0001f;
    double k = (double(root) - b) / half;
    if (k <= 0.0) k = (-double(b) - root) / half;
    return {float(m.x + k * d.x), float(m.y + k * d.y), float(m.z + k * d.z)};
}

// The sample taken at P: distance, texture row and shade.
static inline RaySample sampleAtPoint(const SphereScene& scene, const Vector3& p) {
    const Vector3& eye = scene.eye;
    const Vector3& c = scene.spheres[0].centre;

    // Distance from the eye
    const double ex = double(p.x) - eye.x;
    const double ey = double(p.y) - eye.y;
    const double ez = double(p.z) - eye.z;
    const int32_t dist = truncToInt32(mathSqrt(ex * ex + ey * ey + ez * ez));

    // Texture row from the angle around the y axis
    const int32_t texRow = textureRowOf(p.x, p.z);

    // Shading normal bent towards the second centre, light direction
    const Vector3 s = {float(double(c.x) + scene.spheres[1].centre.x),
                       float(double(c.y) + scene.spheres[1].centre.y),
                       float(double(c.z) + scene.spheres[1].centre.z)};
    Vector3 n = {float(double(s.x) - p.x), float(double(s.y) - p.y), float(double(s.z) - p.z)};
    Vector3 l = {float(double(p.x) - scene.light.x), float(double(p.y) - scene.light.y),
                 float(double(p.z) - scene.light.z)};
    normalizeVector3(n);
    normalizeVector3(l);
    float dot = float(double(n.z) * l.z + double(n.y) * l.y + double(n.x) * l.x);
    if (dot > 1.0f) {
        dot = 1.0f;
    } else if (!(dot >= 0.0f)) {
        dot = 0.0f;  // negative or not a number
    }

    const double lit = 14.0 * dot;
    const int32_t shade = truncToInt32((lit * lit * 65536.0 * 3.0 + dist * 65536.0) * 0.25);
    return {texRow, shade};
}

RaySample castRay(const SphereScene& scene, int col, int row) {
    return sampleAtPoint(scene, pointOfRay(scene, directionX(scene, col), directionY(scene, row)));
}

void refineBlock(Canvas screen, const SphereScene& scene, int col, int row, int size,
                 const RaySample* tl, const RaySample* tr, const RaySample* bl, const RaySample* br) {
    const RaySample cTl = tl ? *tl : castRay(scene, col, row);
    const RaySample cTr = tr ? *tr : castRay(scene, col + size, row);
    const RaySample cBl = bl ? *bl : castRay(scene, col, row + size);
    const RaySample cBr = br ? *br : castRay(scene, col + size, row + size);
    if (size < 8) {
        fillBlock(screen, scene, col, row, size, cTl, cTr, cBl, cBr);
        return;
    }
    const int h = size / 2;
    const RaySample topMiddle = castRay(scene, col + h, row);
    const RaySample middleLeft = castRay(scene, col, row + h);
    const RaySample centre = castRay(scene, col + h, row + h);
    const RaySample middleRight = castRay(scene, col + size, row + h);
    const RaySample bottomMiddle = castRay(scene, col + h, row + size);
    refineBlock(screen, scene, col, row, h, &cTl, &topMiddle, &middleLeft, &centre);
    refineBlock(screen, scene, col + h, row, h, &topMiddle, &cTr, &centre, &middleRight);
    refineBlock(screen, scene, col, row + h, h, &middleLeft, &centre, &cBl, &bottomMiddle);
    refineBlock(screen, scene, col + h, row + h, h, &centre, &middleRight, &bottomMiddle, &cBr);
}

// 32-bit wrapping difference (a - b) / n, the division truncating toward zero.
static inline int32_t deltaOver(int32_t a, int32_t b, int n) {
    return int32_t(uint32_t(a) - uint32_t(b)) / n;
}

// The fill, inlined where n is a constant so its divisions become shifts.
[[gnu::always_inline]] static inline void fillBlockInline(uint32_t* screen,
                                                          const SphereScene& scene, int col,
                                                          int row, int n, RaySample tl,
                                                          RaySample tr, RaySample bl, RaySample br) {
    if (n <= 0) return;
    const int32_t texAcross = deltaOver(tr.texRow, tl.texRow, n);
    const int32_t texDown = deltaOver(bl.texRow, tl.texRow, n);
    const int32_t texBend =
        int32_t(uint32_t(deltaOver(br.texRow, bl.texRow, n)) - uint32_t(texAcross)) / n;
    const int32_t shadeAcross = deltaOver(tr.shade, tl.shade, n);
    const int32_t shadeDown = deltaOver(bl.shade, tl.shade, n);
    const int32_t shadeBend =
        int32_t(uint32_t(deltaOver(br.shade, bl.shade, n)) - uint32_t(shadeAcross)) / n;

    // Only the pixels inside the ScreenBuffer are written; skipped ones still advance the values.
    const int x0 = std::max(col, 0);
    const int x1 = std::min(col + n, scene.width);
    const int y1 = std::min(row + n, scene.height);
    const uint32_t* texture = scene.texture + scene.column;
    const uint8_t* shadeTable = scene.shadeTable;
    uint32_t texLeft = uint32_t(tl.texRow), texStep = uint32_t(texAcross);
    uint32_t shadeLeft = uint32_t(tl.shade), shadeStep = uint32_t(shadeAcross);
    for (int y = row; y < y1; ++y) {
        if (y >= 0 && x0 < x1) {
            uint32_t tex = texLeft + uint32_t(x0 - col) * texStep;
            uint32_t shade = shadeLeft + uint32_t(x0 - col) * shadeStep;
            uint32_t* out = screen + size_t(y) * size_t(scene.width);
            for (int x = x0; x < x1; ++x) {
                const uint32_t texel = texture[((tex >> 16) & 255) << 8];
                out[x] = shadeColour(shadeTable + (((shade >> 16) & 255) << 8), texel);
                tex += texStep;
                shade += shadeStep;
            }
        }
        texLeft += uint32_t(texDown);
        texStep += uint32_t(texBend);
        shadeLeft += uint32_t(shadeDown);
        shadeStep += uint32_t(shadeBend);
    }
}

void fillBlock(Canvas screen, const SphereScene& scene, int col, int row, int n, RaySample tl,
               RaySample tr, RaySample bl, RaySample br) {
    assert(screen.isPacked() && screen.width == scene.width && screen.height == scene.height);
    fillBlockInline(screen.pixels, scene, col, row, n, tl, tr, bl, br);
}

// Samples of the rays along (xs[i], y, corner0.z) for i < n, one ray at a time.
static void castRunScalar(const SphereScene& scene, const float* xs, float y, RaySample* out, int n) {
    // Two short loops per run of points let successive rays overlap in the processor.
    constexpr int kRun = 16;
    Vector3 points[kRun];
    for (int i0 = 0; i0 < n; i0 += kRun) {
        const int m = std::min(kRun, n - i0);
        for (int i = 0; i < m; ++i) points[i] = pointOfRay(scene, xs[i0 + i], y);
        for (int i = 0; i < m; ++i) out[i0 + i] = sampleAtPoint(scene, points[i]);
    }
}

#ifdef HALVORA_X86_AVX2

namespace {

// Four rays at once: pointOfRay and sampleAtPoint lane by lane, each double operation, each
// rounding to single precision and each comparison as the scalar form does them, in the same
// order. A float value is kept widened in a double lane after rounding (toFloat).
HALVORA_AVX2 inline __m256d toFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
HALVORA_AVX2 inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
HALVORA_AVX2 inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
HALVORA_AVX2 inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
HALVORA_AVX2 inline __m256d div(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
HALVORA_AVX2 inline __m256d splat(double v) { return _mm256_set1_pd(v); }
HALVORA_AVX2 inline __m256d pick(__m256d no, __m256d yes, __m256d mask) { return _mm256_blendv_pd(no, yes, mask); }

// normalizeVector3 on four vectors of floats.
HALVORA_AVX2 inline void normalize4(__m256d& x, __m256d& y, __m256d& z) {
    const __m256d sum = add(add(mul(x, x), mul(y, y)), mul(z, z));
    const __m256d reciprocal = div(splat(1.0), _mm256_sqrt_pd(sum));
    x = toFloat(mul(x, reciprocal));
    y = toFloat(mul(y, reciprocal));
    z = toFloat(mul(z, reciprocal));
}

// truncToInt32 on four lanes: the lanes outside (INT32_MIN, INT32_MAX) or not a number take the
// scalar form.
HALVORA_AVX2 inline void truncate4(__m256d v, int32_t out[4]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(v));
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, splat(-2147483648.0), _CMP_GT_OQ),
                                         _mm256_cmp_pd(v, splat(2147483647.0), _CMP_LT_OQ));
    const int outside = ~_mm256_movemask_pd(inside) & 15;
    if (outside == 0) return;
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    for (int i = 0; i < 4; ++i)
        if (outside & (1 << i)) out[i] = truncToInt32(lanes[i]);
}

// The fast texture row of textureRowOf on four points; a lane is marked undecided (bit i of the
// result) where the scalar form would not take the fast angle's answer.
HALVORA_AVX2 inline int textureRow4(__m256d px, __m256d pz, int32_t rows[4]) {
    const __m256d signBit = splat(-0.0);
    const __m256d infinity = splat(HUGE_VAL);
    const __m256d ay = _mm256_andnot_pd(signBit, px), ax = _mm256_andnot_pd(signBit, pz);
    const __m256d usable = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(ay, infinity, _CMP_LT_OQ), _mm256_cmp_pd(ax, infinity, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(px, splat(0.0), _CMP_NEQ_OQ), _mm256_cmp_pd(pz, splat(0.0), _CMP_NEQ_OQ)));
    const __m256d steep = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    // Unusable lanes divide 1 by 1 so that nothing below traps or reads outside the table.
    const __m256d t = pick(splat(1.0), div(pick(ay, ax, steep), pick(ax, ay, steep)), usable);
    const __m128i k = _mm256_cvttpd_epi32(add(mul(t, splat(8.0)), splat(0.5)));
    const __m256d c = mul(_mm256_cvtepi32_pd(k), splat(0.125));
    const __m256d u = div(sub(t, c), add(splat(1.0), mul(t, c)));
    const __m256d u2 = mul(u, u);
    __m256d series = div(u2, splat(13.0));
    series = mul(u2, add(splat(-1.0 / 11), series));
    series = mul(u2, add(splat(1.0 / 9), series));
    series = mul(u2, add(splat(-1.0 / 7), series));
    series = mul(u2, add(splat(1.0 / 5), series));
    series = mul(u2, add(splat(-1.0 / 3), series));
    series = mul(u, add(splat(1.0), series));
    __m256d a = add(_mm256_mask_i32gather_pd(splat(0.0), kAtanOfEighths.data(), k, splat(-0.0), 8), series);
    a = pick(a, sub(splat(1.5707963267948966), a), steep);
    a = pick(a, sub(splat(3.141592653589793), a), _mm256_cmp_pd(pz, splat(0.0), _CMP_LT_OQ));
    const __m256d v = mul(splat(65536.0), mul(a, splat(double(81.4873275756836f))));
    const __m256d below = _mm256_floor_pd(sub(v, splat(1e-5)));
    const __m256d above = _mm256_floor_pd(add(v, splat(1e-5)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), _mm256_cvttpd_epi32(below));
    return ~_mm256_movemask_pd(_mm256_and_pd(usable, _mm256_cmp_pd(below, above, _CMP_EQ_OQ))) & 15;
}

HALVORA_AVX2 void castRunAvx2(const SphereScene& scene, const float* xs, float y, RaySample* out, int n) {
    const Vector3& eye = scene.eye;
    const Vector3& centre = scene.spheres[0].centre;
    const float r = scene.spheres[0].radius;
    const double mx = float(double(centre.x) - eye.x), my = float(double(centre.y) - eye.y),
                 mz = float(double(centre.z) - eye.z);
    const double farness = double(mz) * mz + double(my) * my + double(mx) * mx - double(r) * r;
    const double sx = float(double(centre.x) + scene.spheres[1].centre.x),
                 sy = float(double(centre.y) + scene.spheres[1].centre.y),
                 sz = float(double(centre.z) + scene.spheres[1].centre.z);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // pointOfRay
        __m256d dx = _mm256_cvtps_pd(_mm_loadu_ps(xs + i)), dy = splat(y), dz = splat(scene.corner0.z);
        normalize4(dx, dy, dz);
        const __m256d b =
            toFloat(mul(splat(2.0), add(add(mul(dz, splat(mz)), mul(dy, splat(my))), mul(dx, splat(mx)))));
        const __m256d q = toFloat(mul(splat(4.0), add(add(mul(dz, dz), mul(dy, dy)), mul(dx, dx))));
        const __m256d disc = sub(mul(b, b), mul(splat(farness), q));
        const __m256d root =
            _mm256_and_pd(toFloat(_mm256_sqrt_pd(disc)), _mm256_cmp_pd(disc, splat(0.0), _CMP_GE_OQ));
        __m256d half = toFloat(mul(q, splat(0.5)));
        half = pick(half, splat(double(0.0001f)), _mm256_cmp_pd(half, splat(0.0), _CMP_EQ_OQ));
        __m256d k = div(sub(root, b), half);
        k = pick(k, div(sub(_mm256_xor_pd(b, splat(-0.0)), root), half), _mm256_cmp_pd(k, splat(0.0), _CMP_LE_OQ));
        const __m256d px = toFloat(add(splat(mx), mul(k, dx)));
        const __m256d py = toFloat(add(splat(my), mul(k, dy)));
        const __m256d pz = toFloat(add(splat(mz), mul(k, dz)));

        // sampleAtPoint: distance, texture row, shade
        const __m256d ex = sub(px, splat(eye.x)), ey = sub(py, splat(eye.y)), ez = sub(pz, splat(eye.z));
        alignas(16) int32_t dist[4], rows[4], shade[4];
        truncate4(_mm256_sqrt_pd(add(add(mul(ex, ex), mul(ey, ey)), mul(ez, ez))), dist);
        const int undecided = textureRow4(px, pz, rows);
        __m256d nx = toFloat(sub(splat(sx), px)), ny = toFloat(sub(splat(sy), py)), nz = toFloat(sub(splat(sz), pz));
        __m256d lx = toFloat(sub(px, splat(scene.light.x))), ly = toFloat(sub(py, splat(scene.light.y))),
                lz = toFloat(sub(pz, splat(scene.light.z)));
        normalize4(nx, ny, nz);
        normalize4(lx, ly, lz);
        __m256d dot = toFloat(add(add(mul(nz, lz), mul(ny, ly)), mul(nx, lx)));
        const __m256d inRange = _mm256_cmp_pd(dot, splat(0.0), _CMP_GE_OQ);
        dot = pick(dot, splat(1.0), _mm256_cmp_pd(dot, splat(1.0), _CMP_GT_OQ));
        dot = _mm256_and_pd(dot, inRange);
        const __m256d lit = mul(splat(14.0), dot);
        const __m256d distance = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(dist)));
        truncate4(mul(add(mul(mul(mul(lit, lit), splat(65536.0)), splat(3.0)), mul(distance, splat(65536.0))),
                      splat(0.25)),
                  shade);
        alignas(16) float fx[4], fz[4];
        _mm_store_ps(fx, _mm256_cvtpd_ps(px));
        _mm_store_ps(fz, _mm256_cvtpd_ps(pz));
        for (int lane = 0; lane < 4; ++lane) {
            const int32_t row = (undecided & (1 << lane)) ? textureRowOf(fx[lane], fz[lane]) : rows[lane];
            out[i + lane] = {row, shade[lane]};
        }
    }
    castRunScalar(scene, xs + i, y, out + i, n - i);
}

// v / 4 on four lanes, truncating toward zero as deltaOver does.
HALVORA_AVX2 inline __m128i quarter(__m128i v) {
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(_mm_srai_epi32(v, 31), 30)), 2);
}

// Lanes 0..3 take lane `left` of v, lanes 4..7 lane `left + 2`.
HALVORA_AVX2 inline __m256i spread(__m128i v, int left) {
    const __m256i lanes = _mm256_setr_epi32(left, left, left, left, left + 2, left + 2, left + 2, left + 2);
    return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(v), lanes);
}

// fillBlockInline for n = 4 on cells i and i + 1 of a lattice row (top; under is the next row),
// eight pixels a row: lanes 0..3 are the left cell's pixels, lanes 4..7 the right cell's (gathers
// are slower than plain loads on the processors measured, so only the offsets are vector work). The
// cells' top-left pixel row is row; rows from scene.height down are skipped. Both cells lie
// inside the screen's width.
HALVORA_AVX2 void fillCellPairAvx2(uint32_t* screen, const SphereScene& scene, const RaySample* top,
                                   const RaySample* under, int i, int row) {
    // Each corner as (texRow, shade) of the left cell, then of the right cell
    static_assert(sizeof(RaySample) == 8);
    const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i tr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i + 1));
    const __m128i bl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    const __m128i br = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i + 1));
    const __m128i across = quarter(_mm_sub_epi32(tr, tl));
    const __m128i down = quarter(_mm_sub_epi32(bl, tl));
    const __m128i bend = quarter(_mm_sub_epi32(quarter(_mm_sub_epi32(br, bl)), across));
    __m256i texLeft = spread(tl, 0), texStep = spread(across, 0);
    __m256i shadeLeft = spread(tl, 1), shadeStep = spread(across, 1);
    const __m256i texDown = spread(down, 0), texBend = spread(bend, 0);
    const __m256i shadeDown = spread(down, 1), shadeBend = spread(bend, 1);

    const __m256i pixel = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i rowBits = _mm256_set1_epi32(0xFF00);
    const uint32_t* texture = scene.texture + scene.column;
    const int rows = std::min(row + 4, scene.height) - row;
    // Texel and ShadeTable row offsets of every row first; pixel x of a row is left + x * step, the
    // portable form's x additions modulo 2^32
    alignas(32) uint32_t texels[32], shadeRows[32];
    for (int y = 0; y < 4; ++y) {
        const __m256i tex = _mm256_add_epi32(texLeft, _mm256_mullo_epi32(pixel, texStep));
        const __m256i shade = _mm256_add_epi32(shadeLeft, _mm256_mullo_epi32(pixel, shadeStep));
        _mm256_store_si256(reinterpret_cast<__m256i*>(texels + 8 * y),
                           _mm256_and_si256(_mm256_srli_epi32(tex, 8), rowBits));
        _mm256_store_si256(reinterpret_cast<__m256i*>(shadeRows + 8 * y),
                           _mm256_and_si256(_mm256_srli_epi32(shade, 8), rowBits));
        texLeft = _mm256_add_epi32(texLeft, texDown);
        texStep = _mm256_add_epi32(texStep, texBend);
        shadeLeft = _mm256_add_epi32(shadeLeft, shadeDown);
        shadeStep = _mm256_add_epi32(shadeStep, shadeBend);
    }
    // Then the tables, one pixel at a time
    uint32_t* out = screen + size_t(row) * size_t(scene.width) + size_t(4 * i);
    for (int y = 0; y < rows; ++y, out += scene.width) {
        for (int k = 0; k < 8; ++k)
            out[k] = shadeColour(scene.shadeTable + shadeRows[8 * y + k], texture[texels[8 * y + k]]);
    }
}

#undef HALVORA_AVX2

}  // namespace

#endif

void castSphereLattice(SphereScene& scene, RowRange latticeRows) {
    const int first = latticeRows.first, end = std::min(latticeRows.end, sphereLatticeRows(scene));
    SphereScene::Lattice& lattice = scene.lattice;
    const int pointsX = lattice.cellsX + 1;
    for (int j = first; j < end; ++j) {
        const float y = directionY(scene, 4 + 4 * j);
        RaySample* out = lattice.samples.data() + size_t(j) * pointsX;
#ifdef HALVORA_X86_AVX2
        if (useAvx2()) {
            castRunAvx2(scene, lattice.columnX.data(), y, out, pointsX);
            continue;
        }
#endif
        castRunScalar(scene, lattice.columnX.data(), y, out, pointsX);
    }
}

void fillSphereCells(const SphereScene& scene, Canvas target, RowRange cellRows) {
    assert(target.isPacked() && target.width == scene.width && target.height == scene.height);
    uint32_t* screen = target.pixels;
    const int first = cellRows.first, end = std::min(cellRows.end, sphereCellRows(scene));
    const SphereScene::Lattice& lattice = scene.lattice;
    const int pointsX = lattice.cellsX + 1;
#ifdef HALVORA_X86_AVX2
    // Pairs of cells wholly inside the screen's width go eight pixels at a time
    const int pairedCells = useAvx2() ? std::min(lattice.cellsX, scene.width / 4) : 0;
#endif
    for (int j = first; j < end; ++j) {
        const RaySample* top = lattice.samples.data() + size_t(j) * pointsX;
        const RaySample* under = top + pointsX;
        int i = 0;
#ifdef HALVORA_X86_AVX2
        for (; i + 2 <= pairedCells; i += 2) fillCellPairAvx2(screen, scene, top, under, i, 4 + 4 * j);
#endif
        for (; i < lattice.cellsX; ++i) {
            fillBlockInline(screen, scene, 4 * i, 4 + 4 * j, 4, top[i], top[i + 1], under[i],
                            under[i + 1]);
        }
    }
}

void renderSphereScene(SphereScene& scene, Canvas screen, float angle0, float angle1, float angle2, int32_t timeMs) {
    prepareSphereScene(scene, screen.width, screen.height, angle0, angle1, angle2, timeMs);
    castSphereLattice(scene);
    fillSphereCells(scene, screen);
}

}  // namespace halvora::raycast3d
