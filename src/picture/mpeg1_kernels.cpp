// The MPEG-1 decoder's integer inverse DCT and colour conversion: a portable form and vector forms
// (SSE2 on x86-64 or WebAssembly SIMD, AVX2 where the processor has it) that give the same values.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__wasm_simd128__)
#include <emmintrin.h>
#endif

#include "common/simd.h"
#include "picture/mpeg1_internal.h"

namespace halvora::picture {

// Colour terms for chroma values -512..511, each product shifted arithmetically.
struct ColourTables {
    int32_t cbToBlue[1024], cbToGreen[1024], crToRed[1024], crToGreen[1024];
};
static constexpr ColourTables makeColourTables() {
    ColourTables t{};
    for (int v = -512; v < 512; ++v) {
        t.cbToBlue[v + 512] = (v * 3629) >> 11;
        t.cbToGreen[v + 512] = (v * -11) >> 5;
        t.crToRed[v + 512] = (v * 11485) >> 13;
        t.crToGreen[v + 512] = (v * -2925) >> 12;
    }
    return t;
}
static constexpr ColourTables kColour = makeColourTables();

static int chromaIndex(int32_t v) { return std::clamp<int32_t>(v, -512, 511) + 512; }
int32_t cbToBlue(int32_t cb) { return kColour.cbToBlue[chromaIndex(cb)]; }
int32_t cbToGreen(int32_t cb) { return kColour.cbToGreen[chromaIndex(cb)]; }
int32_t crToRed(int32_t cr) { return kColour.crToRed[chromaIndex(cr)]; }
int32_t crToGreen(int32_t cr) { return kColour.crToGreen[chromaIndex(cr)]; }

uint32_t packPixel(int32_t r, int32_t g, int32_t b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The portable passes compute in 64 bits, so any 32-bit input gives the exact 32-bit arithmetic
// of the transform wherever that does not overflow. A column or row whose inputs after the first
// are all zero takes the short way, which gives the same values: every output of the column is
// x0 * 128, every output of the row (x0 + 512) >> 10.
static void columnPass(int32_t* x) {
    if ((x[8] | x[16] | x[24] | x[32] | x[40] | x[48] | x[56]) == 0) {
        const int32_t v = x[0] * 128;
        for (int k = 0; k < 64; k += 8) x[k] = v;
        return;
    }
    const int64_t x0 = x[0], x1 = x[8], x2 = x[16], x3 = x[24];
    const int64_t x4 = x[32], x5 = x[40], x6 = x[48], x7 = x[56];
    // Odd part
    const int64_t p1 = 5681 * x1 + 1130 * x7, p7 = 1130 * x1 - 5681 * x7;
    const int64_t p3 = 4816 * x3 + 3218 * x5, p5 = 4816 * x5 - 3218 * x3;
    // Even part
    const int64_t s0 = (x0 + x4) * 4096 + 16, s1 = (x0 - x4) * 4096 + 16;
    const int64_t q2 = 5352 * x2 + 2217 * x6, q6 = 2217 * x2 - 5352 * x6;
    const int64_t t = ((p1 - p3 + p7 - p5) * 181 + 128) >> 8;
    const int64_t u = ((p1 - p3 - p7 + p5) * 181 + 128) >> 8;
    x[0] = int32_t((s0 + q2 + p1 + p3) >> 5);
    x[8] = int32_t((s1 + q6 + t) >> 5);
    x[16] = int32_t((s1 - q6 + u) >> 5);
    x[24] = int32_t((s0 - q2 + p7 + p5) >> 5);
    x[32] = int32_t((s0 - q2 - p7 - p5) >> 5);
    x[40] = int32_t((s1 - q6 - u) >> 5);
    x[48] = int32_t((s1 + q6 - t) >> 5);
    x[56] = int32_t((s0 + q2 - p1 - p3) >> 5);
}

// out may be row itself: every input is read before the first output is written.
static void rowPass(const int32_t* row, int32_t* out) {
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
        const int32_t v = (row[0] + 512) >> 10;
        for (int k = 0; k < 8; ++k) out[k] = v;
        return;
    }
    const int64_t x0 = row[0], x1 = row[1], x2 = row[2], x3 = row[3];
    const int64_t x4 = row[4], x5 = row[5], x6 = row[6], x7 = row[7];
    const int64_t m = (x1 + x7) * 1130 + 2048;
    const int64_t P1 = (m + 4551 * x1) >> 12, P7 = (m - 6811 * x7) >> 12;
    const int64_t o = (x3 + x5) * 4816 + 2048;
    const int64_t P3 = (o - 1598 * x5) >> 12, P5 = (o - 8034 * x3) >> 12;
    const int64_t r = (x2 + x6) * 2217 + 2048;
    const int64_t Q2 = (r + 3135 * x2) >> 12, Q6 = (r - 7569 * x6) >> 12;
    const int64_t S0 = x0 + x4, S1 = x0 - x4;
    const int64_t T = ((P1 - P3 + P7 - P5) * 181 + 128) >> 8;
    const int64_t U = ((P1 - P3 - P7 + P5) * 181 + 128) >> 8;
    out[0] = int32_t((S0 + Q2 + P1 + P3 + 512) >> 10);
    out[1] = int32_t((S1 + Q6 + T + 512) >> 10);
    out[2] = int32_t((S1 - Q6 + U + 512) >> 10);
    out[3] = int32_t((S0 - Q2 + P7 + P5 + 512) >> 10);
    out[4] = int32_t((S0 - Q2 - P7 - P5 + 512) >> 10);
    out[5] = int32_t((S1 - Q6 - U + 512) >> 10);
    out[6] = int32_t((S1 + Q6 - T + 512) >> 10);
    out[7] = int32_t((S0 + Q2 - P1 - P3 + 512) >> 10);
}

void idctColumn(int32_t* block, int c) { columnPass(block + c); }
void idctRow(const int32_t* row, int32_t* out) { rowPass(row, out); }

static void idctPortable(int32_t* coeff, int32_t* dst, int stride) {
    for (int c = 0; c < 8; ++c) columnPass(coeff + c);
    for (int r = 0; r < 8; ++r) rowPass(coeff + r * 8, dst + r * stride);
}

static void convertPortable(const int32_t* work, uint32_t* out, size_t pitch) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const int cb = chromaIndex(work[256 + i * 8 + j]), cr = chromaIndex(work[320 + i * 8 + j]);
            const int32_t red = kColour.crToRed[cr], blue = kColour.cbToBlue[cb];
            const int32_t green = kColour.cbToGreen[cb] + kColour.crToGreen[cr];
            for (int y = 2 * i; y < 2 * i + 2; ++y)
                for (int x = 2 * j; x < 2 * j + 2; ++x) {
                    const int32_t v = work[y * 16 + x] + 128;
                    out[size_t(y) * pitch + size_t(x)] = packPixel(v + red, v + green, v + blue);
                }
        }
}

#if defined(__x86_64__) || defined(__wasm_simd128__)
#define HALVORA_MPEG1_VECTORS 1
#endif

#ifdef HALVORA_MPEG1_VECTORS
// The vector forms, written once on N-lane vectors of signed 32-bit values: N = 4 compiles to
// SSE2, N = 8 inside a function for AVX2. Each lane computes exactly what the portable form does.
// The helpers below are always inlined, so no call passes a vector: the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
template <int N>
struct Lanes {
    typedef int32_t V __attribute__((vector_size(4 * N)));
    typedef int32_t Unaligned __attribute__((vector_size(4 * N), aligned(4), may_alias));
};
template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::V load(const void* p) {
    return *static_cast<const typename Lanes<N>::Unaligned*>(p);
}
template <int N>
[[gnu::always_inline]] inline void store(void* p, typename Lanes<N>::V v) {
    *static_cast<typename Lanes<N>::Unaligned*>(p) = v;
}

// The OR of all lanes of v.
template <int N>
[[gnu::always_inline]] inline int32_t orOfLanes(typename Lanes<N>::V v) {
    if constexpr (N == 8) {
        v |= __builtin_shufflevector(v, v, 4, 5, 6, 7, 4, 5, 6, 7);
        v |= __builtin_shufflevector(v, v, 2, 3, 2, 3, 2, 3, 2, 3);
        v |= __builtin_shufflevector(v, v, 1, 1, 1, 1, 1, 1, 1, 1);
    } else {
        v |= __builtin_shufflevector(v, v, 2, 3, 2, 3);
        v |= __builtin_shufflevector(v, v, 1, 1, 1, 1);
    }
    return v[0];
}

// ((a * 181 + 128) >> 8) without forming a * 181, which can pass 2^31: a = 256 h + l.
template <class V>
[[gnu::always_inline]] inline V times181Rounded(V a) {
    return (a >> 8) * 181 + (((a & 255) * 181 + 128) >> 8);
}

// in[r][g]: lanes g * N .. g * N + N - 1 of row r of an 8 x 8 block; out[c][h] the same of column c.
template <int N>
[[gnu::always_inline]] inline void transpose8x8(const typename Lanes<N>::V (&in)[8][8 / N],
                                                typename Lanes<N>::V (&out)[8][8 / N]) {
    using V = typename Lanes<N>::V;
    if constexpr (N == 8) {
        V a[8], b[8];
        for (int k = 0; k < 8; k += 2) {
            a[k] = __builtin_shufflevector(in[k][0], in[k + 1][0], 0, 8, 1, 9, 4, 12, 5, 13);
            a[k + 1] = __builtin_shufflevector(in[k][0], in[k + 1][0], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int k = 0; k < 8; k += 4)
            for (int h = 0; h < 2; ++h) {
                b[k + h] = __builtin_shufflevector(a[k + h], a[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                b[k + h + 2] = __builtin_shufflevector(a[k + h], a[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            }
        // b[0]: column 0 of rows 0..3 then column 4; b[4]: the same of rows 4..7.
        static constexpr int kColumn[4] = {0, 2, 1, 3};
        for (int k = 0; k < 4; ++k) {
            out[kColumn[k]][0] = __builtin_shufflevector(b[k], b[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            out[kColumn[k] + 4][0] = __builtin_shufflevector(b[k], b[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    } else {
        for (int rb = 0; rb < 2; ++rb)
            for (int g = 0; g < 2; ++g) {
                const V &r0 = in[4 * rb][g], &r1 = in[4 * rb + 1][g], &r2 = in[4 * rb + 2][g], &r3 = in[4 * rb + 3][g];
                const V t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
                const V t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
                out[4 * g][rb] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
                out[4 * g + 1][rb] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
                out[4 * g + 2][rb] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
                out[4 * g + 3][rb] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
            }
    }
}

// Coefficients within -2048..2047 keep every value of the column pass inside 32 bits. The row
// pass then runs on the lanes when every column output lies within -2^18..2^18 - 1: each of its
// sums is formed in an order whose partial sums stay below 8034 x 2^18 + 2048 < 2^31. A block
// outside that range (only from extreme streams) takes the portable row pass. kBottomZero: rows
// 4..7 of the coefficients are 0; kRightZero: columns 4..7 are, and so are those columns after the
// column pass; the zeros are then known to the compiler, which drops their products.
template <int N, bool kBottomZero, bool kRightZero>
[[gnu::always_inline]] inline void idctShaped(int32_t* coeff, int32_t* dst, int stride) {
    using V = typename Lanes<N>::V;
    constexpr int G = 8 / N;
    V x[8][G], y[8][G];
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < G; ++g) x[r][g] = load<N>(coeff + 8 * r + N * g);
    V range = {};
    for (int g = 0; g < G; ++g) {
        const V x0 = x[0][g], x1 = x[1][g], x2 = x[2][g], x3 = x[3][g];
        const V x4 = kBottomZero ? V{} : x[4][g], x5 = kBottomZero ? V{} : x[5][g];
        const V x6 = kBottomZero ? V{} : x[6][g], x7 = kBottomZero ? V{} : x[7][g];
        // Odd part
        const V p1 = x1 * 5681 + x7 * 1130, p7 = x1 * 1130 - x7 * 5681;
        const V p3 = x3 * 4816 + x5 * 3218, p5 = x5 * 4816 - x3 * 3218;
        // Even part
        const V s0 = (x0 + x4) * 4096 + 16, s1 = (x0 - x4) * 4096 + 16;
        const V q2 = x2 * 5352 + x6 * 2217, q6 = x2 * 2217 - x6 * 5352;
        const V t = times181Rounded(p1 - p3 + p7 - p5), u = times181Rounded(p1 - p3 - p7 + p5);
        y[0][g] = (s0 + q2 + p1 + p3) >> 5;
        y[1][g] = (s1 + q6 + t) >> 5;
        y[2][g] = (s1 - q6 + u) >> 5;
        y[3][g] = (s0 - q2 + p7 + p5) >> 5;
        y[4][g] = (s0 - q2 - p7 - p5) >> 5;
        y[5][g] = (s1 - q6 - u) >> 5;
        y[6][g] = (s1 + q6 - t) >> 5;
        y[7][g] = (s0 + q2 - p1 - p3) >> 5;
        for (int k = 0; k < 8; ++k) range |= y[k][g] + (1 << 18);
    }
    if ((orOfLanes<N>(range) & ~((1 << 19) - 1)) != 0) {
        for (int r = 0; r < 8; ++r) {
            for (int g = 0; g < G; ++g) store<N>(coeff + 8 * r + N * g, y[r][g]);
            rowPass(coeff + r * 8, dst + r * stride);
        }
        return;
    }
    transpose8x8<N>(y, x);
    for (int h = 0; h < G; ++h) {
        const V x0 = x[0][h], x1 = x[1][h], x2 = x[2][h], x3 = x[3][h];
        const V x4 = kRightZero ? V{} : x[4][h], x5 = kRightZero ? V{} : x[5][h];
        const V x6 = kRightZero ? V{} : x[6][h], x7 = kRightZero ? V{} : x[7][h];
        const V P1 = (x1 * 5681 + x7 * 1130 + 2048) >> 12, P7 = (x1 * 1130 - x7 * 5681 + 2048) >> 12;
        const V P3 = (x3 * 4816 + x5 * 3218 + 2048) >> 12, P5 = (x5 * 4816 - x3 * 3218 + 2048) >> 12;
        const V Q2 = (x2 * 5352 + x6 * 2217 + 2048) >> 12, Q6 = (x2 * 2217 - x6 * 5352 + 2048) >> 12;
        const V S0 = x0 + x4, S1 = x0 - x4;
        const V T = ((P1 - P3 + P7 - P5) * 181 + 128) >> 8, U = ((P1 - P3 - P7 + P5) * 181 + 128) >> 8;
        y[0][h] = (S0 + Q2 + P1 + P3 + 512) >> 10;
        y[1][h] = (S1 + Q6 + T + 512) >> 10;
        y[2][h] = (S1 - Q6 + U + 512) >> 10;
        y[3][h] = (S0 - Q2 + P7 + P5 + 512) >> 10;
        y[4][h] = (S0 - Q2 - P7 - P5 + 512) >> 10;
        y[5][h] = (S1 - Q6 - U + 512) >> 10;
        y[6][h] = (S1 + Q6 - T + 512) >> 10;
        y[7][h] = (S0 + Q2 - P1 - P3 + 512) >> 10;
    }
    transpose8x8<N>(y, x);
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < G; ++g) store<N>(dst + r * stride + N * g, x[r][g]);
}

template <int N>
[[gnu::always_inline]] inline void idctVector(int32_t* coeff, int32_t* dst, int stride) {
    using V = typename Lanes<N>::V;
    // bottom: rows 4..7; right: columns 4..7 (the upper lanes with N = 8, the second vector of
    // each row with N = 4).
    V bottom = {}, right = {};
    for (int r = 0; r < 8; ++r) {
        const V v = load<N>(coeff + 8 * r + 8 - N);
        if (r >= 4) bottom |= v | load<N>(coeff + 8 * r);
        right |= v;
    }
    if constexpr (N == 8) right = __builtin_shufflevector(right, right, 4, 5, 6, 7, 4, 5, 6, 7);
    const bool bottomZero = orOfLanes<N>(bottom) == 0, rightZero = orOfLanes<N>(right) == 0;
    if (bottomZero && rightZero) return idctShaped<N, true, true>(coeff, dst, stride);
    if (bottomZero) return idctShaped<N, true, false>(coeff, dst, stride);
    if (rightZero) return idctShaped<N, false, true>(coeff, dst, stride);
    idctShaped<N, false, false>(coeff, dst, stride);
}

// Each lane clamped to 0..255.
template <class V>
[[gnu::always_inline]] inline V clampByte(V v) {
    v = v < 0 ? V{} : v;
    return v > 255 ? V{} + 255 : v;
}

// The colour terms computed from the chroma value clamped to -512..511: the same numbers the
// tables hold. Each chroma sample serves two neighbouring pixels of two rows.
template <int N>
[[gnu::always_inline]] inline void convertVector(const int32_t* work, uint32_t* out, size_t pitch) {
    using V = typename Lanes<N>::V;
    constexpr int G = 8 / N;
    for (int i = 0; i < 8; ++i) {
        V term[3][2 * G];  // red, green, blue for 16 pixels
        for (int g = 0; g < G; ++g) {
            const V cb = load<N>(work + 256 + 8 * i + N * g), cr = load<N>(work + 320 + 8 * i + N * g);
            V b = cb < -512 ? V{} - 512 : cb, r = cr < -512 ? V{} - 512 : cr;
            b = b > 511 ? V{} + 511 : b;
            r = r > 511 ? V{} + 511 : r;
            const V chroma[3] = {(r * 11485) >> 13, ((b * -11) >> 5) + ((r * -2925) >> 12), (b * 3629) >> 11};
            for (int k = 0; k < 3; ++k) {
                if constexpr (N == 8) {
                    term[k][0] = __builtin_shufflevector(chroma[k], chroma[k], 0, 0, 1, 1, 2, 2, 3, 3);
                    term[k][1] = __builtin_shufflevector(chroma[k], chroma[k], 4, 4, 5, 5, 6, 6, 7, 7);
                } else {
                    term[k][2 * g] = __builtin_shufflevector(chroma[k], chroma[k], 0, 0, 1, 1);
                    term[k][2 * g + 1] = __builtin_shufflevector(chroma[k], chroma[k], 2, 2, 3, 3);
                }
            }
        }
        for (int y = 2 * i; y < 2 * i + 2; ++y) {
            uint32_t* row = out + size_t(y) * pitch;
            if constexpr (N == 4) {
                // SSE2 has no 32-bit min and max: the two saturating packs clamp each channel's
                // 16 sums to 0..255, and byte interleaves assemble the pixels.
                __m128i channel[3];
                for (int k = 0; k < 3; ++k) {
                    V sum[4];
                    for (int q = 0; q < 4; ++q) sum[q] = load<N>(work + 16 * y + N * q) + 128 + term[k][q];
                    channel[k] = _mm_packus_epi16(_mm_packs_epi32(__m128i(sum[0]), __m128i(sum[1])),
                                                  _mm_packs_epi32(__m128i(sum[2]), __m128i(sum[3])));
                }
                const __m128i zero = _mm_setzero_si128();
                const __m128i bgLow = _mm_unpacklo_epi8(channel[2], channel[1]);
                const __m128i bgHigh = _mm_unpackhi_epi8(channel[2], channel[1]);
                const __m128i r0Low = _mm_unpacklo_epi8(channel[0], zero), r0High = _mm_unpackhi_epi8(channel[0], zero);
                __m128i* o = reinterpret_cast<__m128i*>(row);
                _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLow, r0Low));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLow, r0Low));
                _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHigh, r0High));
                _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHigh, r0High));
            } else {
                for (int q = 0; q < 2 * G; ++q) {
                    const V v = load<N>(work + 16 * y + N * q) + 128;
                    store<N>(row + N * q, clampByte(v + term[0][q]) << 16 | clampByte(v + term[1][q]) << 8 |
                                              clampByte(v + term[2][q]));
                }
            }
        }
    }
}

static void idctSse2(int32_t* coeff, int32_t* dst, int stride) { idctVector<4>(coeff, dst, stride); }
static void convertSse2(const int32_t* work, uint32_t* out, size_t pitch) { convertVector<4>(work, out, pitch); }
#ifdef HALVORA_X86_AVX2
HALVORA_AVX2 static void idctAvx2(int32_t* coeff, int32_t* dst, int stride) {
    idctVector<8>(coeff, dst, stride);
}
HALVORA_AVX2 static void convertAvx2(const int32_t* work, uint32_t* out, size_t pitch) {
    convertVector<8>(work, out, pitch);
}
#endif
#endif

void idctBlock(KernelForm form, int32_t* coeff, int32_t* dst, int stride) {
#ifdef HALVORA_X86_AVX2
    if (form == KernelForm::avx2) return idctAvx2(coeff, dst, stride);
#endif
#ifdef HALVORA_MPEG1_VECTORS
    if (form == KernelForm::sse2) return idctSse2(coeff, dst, stride);
#endif
    idctPortable(coeff, dst, stride);
}

void convertMacroblock(KernelForm form, const int32_t* work, uint32_t* out, size_t pitch) {
#ifdef HALVORA_X86_AVX2
    if (form == KernelForm::avx2) return convertAvx2(work, out, pitch);
#endif
#ifdef HALVORA_MPEG1_VECTORS
    if (form == KernelForm::sse2) return convertSse2(work, out, pitch);
#endif
    convertPortable(work, out, pitch);
}

}  // namespace halvora::picture
