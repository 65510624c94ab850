// Whole-buffer crossfade and copy, and the keyed and additive stretched blits.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/simd.h"
#include "fx2d/fx2d.h"
#include "fx2d/fx2d_internal.h"
#include "raster/raster.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace halvora::fx2d {

namespace {

// 8.8 step of a stretch: trunc(256 * source extent / destination extent); 0 for a single row or column.
inline uint32_t stretchStep(int32_t s0, int32_t s1, int64_t destinationExtent) {
    if (destinationExtent == 0) return 0;
    return uint32_t(truncToInt32(256.0 * double(int64_t(s1) - s0) / double(destinationExtent)));
}

// The walk shared by both stretches. Destination pixel (dy0 + j, dx0 + i), source pixel at the
// linear index (sy0 + (j * stepY >> 8)) * srcPitch + sx0 + (i * stepX >> 8) (a column past a row's end
// runs into the next row); 8.8 accumulators wrap as 32-bit values. Destination pixels outside the
// w x h buffer are skipped; a source index outside 0 .. srcCount - 1 reads as 0, and a 0 sample
// leaves its pixel untouched. The op maps (destination, non-zero source) to the new destination
// word; it also does four (op.four, SSE2) or eight (op.eight, AVX2) pixels at once, the walk keeping
// the pixels over zero samples as they were.
//
// The portable form visits every pixel and checks every sample. The fast forms find per row the
// columns whose samples lie inside the source and skip the rest, gather those samples into a row
// buffer (once for consecutive rows on the same source row), then work through the buffer four or
// eight pixels at a time. They keep to the portable form's bytes and fall back to it where the two
// could differ: when the column accumulator wraps across a row, or when source and destination
// overlap (the portable form reads words it has already written).
// Forms of the stretch walk (the kernel choice): one pixel at a time (portable), or row runs in fours
// (sse2) or in eights (avx2, with gathered samples).

#ifdef HALVORA_X86_AVX2
// count samples first[(int32(u + k * stepX) >> 8) - (int32(u) >> 8)], k = 0 .. count - 1; the
// accumulator wraps as a 32-bit value, as in the walk. The walk calls it only where the accumulator
// does not wrap within the run, so the source offsets there only ever grow (stepX >= 0) or shrink.
HALVORA_AVX2 void gatherRunAvx2(const uint32_t* first, uint32_t u, uint32_t stepX,
                                                   uint32_t* samples, int64_t count) {
    const int32_t origin = int32_t(u) >> 8;
    __m256i acc = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)),
                                   _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                      _mm256_set1_epi32(int32_t(stepX))));
    const __m256i step8 = _mm256_set1_epi32(int32_t(8u * stepX));
    const __m256i origin8 = _mm256_set1_epi32(origin);
    const int* base = reinterpret_cast<const int*>(first);
    int64_t k = 0;
    if (count > 0 && stepX <= 256u) {
        // Enlarged (or 1:1): eight samples in a row come from at most eight consecutive words from
        // the first one's on, so one load and a lane permute do the gather's work, as long as those
        // eight words all lie inside the run.
        const int32_t lastOffset = (int32_t(u + uint32_t(count - 1) * stepX) >> 8) - origin;
        for (; k + 8 <= count; k += 8) {
            const __m256i offsets = _mm256_sub_epi32(_mm256_srai_epi32(acc, 8), origin8);
            const int32_t lead = _mm256_cvtsi256_si32(offsets);
            if (lead > lastOffset - 7) break;
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + lead));
            const __m256i lanes = _mm256_sub_epi32(offsets, _mm256_set1_epi32(lead));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + k), _mm256_permutevar8x32_epi32(words, lanes));
            acc = _mm256_add_epi32(acc, step8);
        }
    }
    for (; k + 8 <= count; k += 8) {
        const __m256i offsets = _mm256_sub_epi32(_mm256_srai_epi32(acc, 8), origin8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + k), _mm256_i32gather_epi32(base, offsets, 4));
        acc = _mm256_add_epi32(acc, step8);
    }
    for (u += uint32_t(k) * stepX; k < count; ++k, u += stepX) samples[k] = first[(int32_t(u) >> 8) - origin];
}

// The op over count pixels, eight at a time; zero samples leave their pixels as they were.
template <class PixelOp>
HALVORA_AVX2 void applyRunAvx2(const uint32_t* in, uint32_t* out, int64_t count, PixelOp op) {
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + k));
        const __m256i keep = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_blendv_epi8(op.eight(d, s), d, keep));
    }
    for (; k < count; ++k)
        if (in[k] != 0) out[k] = op(out[k], in[k]);
}
#endif

template <KernelForm form, class PixelOp>
void stretchWalk(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t dx0, int32_t dy0, int32_t dx1,
                 int32_t dy1, const uint32_t* src, int64_t srcPitch, int64_t srcCount, uint32_t* dst, int w,
                 int h, int firstRow, int endRow, PixelOp op) {
    if (dy0 > dy1 || dx0 > dx1) return;
    const int64_t rows = int64_t(dy1) - dy0 + 1;
    const int64_t cols = int64_t(dx1) - dx0 + 1;
    const uint32_t stepY = stretchStep(sy0, sy1, rows - 1);
    const uint32_t stepX = stretchStep(sx0, sx1, cols - 1);
    const int64_t jFirst = std::max<int64_t>(0, std::max(0, firstRow) - int64_t(dy0));
    const int64_t jLast = std::min<int64_t>(rows - 1, int64_t(std::min(h, endRow)) - 1 - dy0);
    const int64_t iFirst = std::max<int64_t>(0, -int64_t(dx0));
    const int64_t iLast = std::min<int64_t>(cols - 1, int64_t(w) - 1 - dx0);
    if (iFirst > iLast) return;
    // Unwrapped column accumulator at iFirst and iLast: equal to the 32-bit one across the row
    // when both ends lie in the int32 range.
    const int64_t step = int32_t(stepX);
    const int64_t uFirst = int32_t(uint32_t(iFirst) * stepX);
    const int64_t uLast = uFirst + step * (iLast - iFirst);
    const uintptr_t srcStart = reinterpret_cast<uintptr_t>(src);
    const uintptr_t dstStart = reinterpret_cast<uintptr_t>(dst);
    const bool overlap = srcStart < dstStart + uint64_t(w) * uint64_t(h) * 4u &&
                         dstStart < srcStart + uint64_t(srcCount) * 4u;
    const bool checked = form == KernelForm::portable || overlap || uLast < INT32_MIN || uLast > INT32_MAX;
    std::vector<uint32_t> samples(checked ? 0 : size_t(iLast - iFirst + 1));
    int64_t gatheredBase = std::numeric_limits<int64_t>::min();  // no row index reaches it
    int64_t lo = 0, hi = -1;
    for (int64_t j = jFirst; j <= jLast; ++j) {
        const int32_t v = int32_t(uint32_t(j) * stepY);
        const int64_t srcBase = (int64_t(sy0) + (v >> 8)) * srcPitch + sx0;
        uint32_t* rowOut = dst + ((int64_t(dy0) + j) * w + dx0);
        if (checked) {
            uint32_t* out = rowOut + iFirst;
            uint32_t u = uint32_t(iFirst) * stepX;
            for (int64_t i = iFirst; i <= iLast; ++i) {
                const int64_t index = srcBase + (int32_t(u) >> 8);
                const uint32_t s = uint64_t(index) < uint64_t(srcCount) ? src[index] : 0u;
                if (s != 0) *out = op(*out, s);
                ++out;
                u += stepX;
            }
            continue;
        }
        // Rows sampling the same source words (a zoom repeats each source row) share one gather.
        if (srcBase != gatheredBase) {
            gatheredBase = srcBase;
            // The source index is monotonic in i: the columns inside the source form one run.
            const auto index = [&](int64_t i) { return srcBase + ((uFirst + step * (i - iFirst)) >> 8); };
            const auto firstWhere = [&](int64_t a, int64_t b, auto holds) {  // false .. false true .. true
                while (a <= b) {
                    const int64_t m = a + (b - a) / 2;
                    if (holds(index(m))) b = m - 1;
                    else a = m + 1;
                }
                return a;
            };
            const auto atLeast0 = [](int64_t k) { return k >= 0; };
            const auto below0 = [](int64_t k) { return k < 0; };
            const auto belowCount = [srcCount](int64_t k) { return k < srcCount; };
            const auto atLeastCount = [srcCount](int64_t k) { return k >= srcCount; };
            if (step >= 0) {
                lo = firstWhere(iFirst, iLast, atLeast0);
                hi = firstWhere(lo, iLast, atLeastCount) - 1;
            } else {
                lo = firstWhere(iFirst, iLast, belowCount);
                hi = firstWhere(lo, iLast, below0) - 1;
            }
            uint32_t u = uint32_t(lo) * stepX;
            bool gathered = false;
#ifdef HALVORA_X86_AVX2
            if constexpr (form == KernelForm::avx2) {
                if (lo <= hi)
                    gatherRunAvx2(src + (srcBase + (int32_t(u) >> 8)), u, stepX, samples.data() + (lo - iFirst),
                                  hi - lo + 1);
                gathered = true;
            }
#endif
            if (!gathered)
                for (int64_t i = lo; i <= hi; ++i, u += stepX)
                    samples[size_t(i - iFirst)] = src[srcBase + (int32_t(u) >> 8)];
        }
        uint32_t* out = rowOut + lo;
        const uint32_t* in = samples.data() + (lo - iFirst);
#ifdef HALVORA_X86_AVX2
        if constexpr (form == KernelForm::avx2) {
            applyRunAvx2(in, out, hi - lo + 1, op);
            continue;
        }
#endif
        int64_t i = lo;
#if defined(__SSE2__)
        for (; i + 3 <= hi; i += 4, out += 4, in += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            const __m128i keep = _mm_cmpeq_epi32(s, _mm_setzero_si128());
            const __m128i mixed = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, op.four(d, s)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mixed);
        }
#endif
        for (; i <= hi; ++i, ++out, ++in) {
            if (*in != 0) *out = op(*out, *in);
        }
    }
}

// Keyed: the source word replaces the destination.
struct KeyedOp {
    uint32_t operator()(uint32_t, uint32_t s) const { return s; }
#if defined(__SSE2__)
    __m128i four(__m128i, __m128i s) const { return s; }
#endif
#ifdef HALVORA_X86_AVX2
    HALVORA_AVX2 __m256i eight(__m256i, __m256i s) const { return s; }
#endif
};

// Additive: raster::addScaled per pixel; four at once in 16-bit lanes with the same 16-bit level.
struct AddScaledOp {
    uint32_t level;
    uint32_t operator()(uint32_t d, uint32_t s) const { return raster::addScaled(d, s, level); }
#if defined(__SSE2__)
    __m128i four(__m128i d, __m128i s) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i l = _mm_set1_epi16(int16_t(level));
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), l), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), l), 8);
        const __m128i sum = _mm_adds_epu8(_mm_packus_epi16(lo, hi), d);
        return _mm_and_si128(sum, _mm_set1_epi32(0x00FFFFFF));
    }
#endif
#ifdef HALVORA_X86_AVX2
    // Unpacking and packing both stay inside each 128-bit half, so the pixels keep their order.
    HALVORA_AVX2 __m256i eight(__m256i d, __m256i s) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i l = _mm256_set1_epi16(int16_t(level));
        const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), l), 8);
        const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), l), 8);
        const __m256i sum = _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), d);
        return _mm256_and_si256(sum, _mm256_set1_epi32(0x00FFFFFF));
    }
#endif
};

template <KernelForm form>
void stretchBlitKeyedWalk(Corners from, Corners to, ConstCanvas source, Canvas target, RowRange rows) {
    assert(target.isPacked());
    stretchWalk<form>(from.x0, from.y0, from.x1, from.y1, to.x0, to.y0, to.x1, to.y1, source.pixels, source.pitch,
                      int64_t(source.pixelCount()), target.pixels, target.width, target.height, rows.first, rows.end,
                      KeyedOp{});
}

template <KernelForm form>
void stretchAddBlitWalk(Corners from, Corners to, const uint32_t* src256, Canvas target, int level, RowRange rows) {
    assert(target.isPacked());
    if (level == 0) return;
    stretchWalk<form>(from.x0, from.y0, from.x1, from.y1, to.x0, to.y0, to.x1, to.y1, src256, 256, 65536,
                      target.pixels, target.width, target.height, rows.first, rows.end, AddScaledOp{uint32_t(level)});
}

}  // namespace

void crossfadeBufferPortable(int level, const uint32_t* src, uint32_t* dst, size_t byteCount) {
    constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
    const uint64_t a = uint64_t(255 - level);
    const uint64_t b = uint64_t(level);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    unsigned char* d = reinterpret_cast<unsigned char*>(dst);
    for (size_t k = 0; k < byteCount / 8; ++k, s += 8, d += 8) {
        uint64_t x, y;
        std::memcpy(&x, s, 8);
        std::memcpy(&y, d, 8);
        const uint64_t even = (((x & kEven) * a + (y & kEven) * b) >> 8) & kEven;
        const uint64_t odd = (((x >> 8) & kEven) * a + ((y >> 8) & kEven) * b) & ~kEven;
        const uint64_t mixed = even | odd;
        std::memcpy(d, &mixed, 8);
    }
}

#if defined(__SSE2__)
void crossfadeBufferSse2(int level, const uint32_t* src, uint32_t* dst, size_t byteCount) {
    const __m128i a = _mm_set1_epi16(short(255 - level));
    const __m128i b = _mm_set1_epi16(short(level));
    const __m128i zero = _mm_setzero_si128();
    const char* s = reinterpret_cast<const char*>(src);
    char* d = reinterpret_cast<char*>(dst);
    const size_t steps = byteCount / 8;
    size_t k = 0;
    for (; k + 2 <= steps; k += 2, s += 16, d += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), a),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), b));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), a),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
    if (k < steps) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), a),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_srli_epi16(lo, 8), zero));
    }
}
#endif

#ifdef HALVORA_X86_AVX2
HALVORA_AVX2 void crossfadeBufferAvx2(int level, const uint32_t* src, uint32_t* dst,
                                                          size_t byteCount) {
    // Bytes biased to signed (c - 128) pair up as (source, destination) with the weights (a, b):
    // a * (s - 128) + b * (d - 128) = a * s + b * d - 32640 lies in -32640 .. 32385, so the pair sum
    // never saturates, and adding 32640 back modulo 65536 gives a * s + b * d (at most 65025).
    const __m256i weights = _mm256_set1_epi16(short((level << 8) | ((255 - level) & 255)));
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    const __m256i bias = _mm256_set1_epi16(short(128 * 255));
    const char* s = reinterpret_cast<const char*>(src);
    char* d = reinterpret_cast<char*>(dst);
    const size_t whole = byteCount / 32 * 32;
    for (size_t k = 0; k < whole; k += 32, s += 32, d += 32) {
        const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), flip);
        const __m256i y = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), flip);
        const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(x, y)), bias);
        const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(x, y)), bias);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
    }
    crossfadeBufferSse2(level, reinterpret_cast<const uint32_t*>(s), reinterpret_cast<uint32_t*>(d),
                        byteCount - whole);
}

#endif

void crossfadeBuffer(int level, const uint32_t* src, uint32_t* dst, size_t byteCount) {
    switch (kernelForm()) {
#ifdef HALVORA_X86_AVX2
    case KernelForm::avx2: crossfadeBufferAvx2(level, src, dst, byteCount); return;
#endif
#if defined(__SSE2__)
    case KernelForm::sse2: crossfadeBufferSse2(level, src, dst, byteCount); return;
#endif
    default: crossfadeBufferPortable(level, src, dst, byteCount); return;
    }
}

void copyBuffer(const uint32_t* src, uint32_t* dst, size_t byteCount) {
    const size_t n = byteCount / 4;
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    if (d + n * 4 <= s || s + n * 4 <= d) {
        std::memcpy(dst, src, n * 4);
        return;
    }
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

// The chosen form of the walk: one pixel at a time (portable, the reference), runs of four (sse2) or of
// eight with gathers (avx2).
void stretchBlitKeyed(Corners from, Corners to, ConstCanvas source, Canvas target, RowRange rows) {
    switch (kernelForm()) {
#ifdef HALVORA_X86_AVX2
    case KernelForm::avx2: stretchBlitKeyedWalk<KernelForm::avx2>(from, to, source, target, rows); return;
#endif
#if defined(__SSE2__)
    case KernelForm::sse2: stretchBlitKeyedWalk<KernelForm::sse2>(from, to, source, target, rows); return;
#endif
    default: stretchBlitKeyedWalk<KernelForm::portable>(from, to, source, target, rows); return;
    }
}

void stretchAddBlit(Corners from, Corners to, const uint32_t* src256, Canvas target, int level, RowRange rows) {
    switch (kernelForm()) {
#ifdef HALVORA_X86_AVX2
    case KernelForm::avx2: stretchAddBlitWalk<KernelForm::avx2>(from, to, src256, target, level, rows); return;
#endif
#if defined(__SSE2__)
    case KernelForm::sse2: stretchAddBlitWalk<KernelForm::sse2>(from, to, src256, target, level, rows); return;
#endif
    default: stretchAddBlitWalk<KernelForm::portable>(from, to, src256, target, level, rows); return;
    }
}

}  // namespace halvora::fx2d
