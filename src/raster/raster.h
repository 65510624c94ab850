// Triangle rasterisation: the per-scanline EdgeTable, its shared row loop, and the additive fillers.
#pragma once
#include <cstdint>

#include "common/canvas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvora::raster {

// A triangle corner: x, y in whole pixels (may lie off screen), z carried only (callers put 0),
// u, v texel coordinates in 16.16 fixed point.
struct RasterVertex {
    int32_t x, y, z, u, v;
};
static_assert(sizeof(RasterVertex) == 20);

constexpr int kEdgeTableRows = 480;

// Sets every row of the calling thread's EdgeTable empty (left x 30000, right x -30000).
void resetEdgeTable();

// Target: any canvas of 0x00RRGGBB pixels; rows from 480 on are never drawn.
// Texture: 256 x 256 pixels, pitch 256, texel index (((v >> 16) & 255) * 256 + (u >> 16)) & 65535.
// fillTexturedAdd: per channel min(255, d + t); fourth bytes added modulo 256. Only rows in
// `rows` are drawn, each as the whole triangle draws it; every thread has its own
// EdgeTable, so bands of rows may be drawn on different threads.
void fillTexturedAdd(RasterVertex p0, RasterVertex p1, RasterVertex p2, Canvas target, const uint32_t* texture,
                     RowRange rows = {});
// Level 0: nothing at all; 255: exactly fillTexturedAdd; else min(255, d + t * level / 256), d's fourth byte.
// Rows as for fillTexturedAdd.
void fillTexturedAddLevel(RasterVertex p0, RasterVertex p1, RasterVertex p2, Canvas target, const uint32_t* texture,
                          int level, RowRange rows = {});
// Level 0: nothing at all; else adds colour * level / 256 per channel (worked out once), d's fourth byte.
void fillFlatAdd(RasterVertex p0, RasterVertex p1, RasterVertex p2, Canvas target, uint32_t colour, int level);

// Pixel arithmetic on the colour bytes (blue, green, red) of 0x00RRGGBB words, shared with the
// compositing effects. Results carry a top byte of 0; callers put back the top byte their rule wants.
// addSaturate: per channel min(255, d.c + s.c). addScaled: per channel min(255, d.c + (s.c * level) / 256,
// rounded down), level 0..255. The SSE2 and portable forms give the same words.
inline uint32_t addSaturatePortable(uint32_t d, uint32_t s) {
    d &= 0x00FFFFFFu;
    s &= 0x00FFFFFFu;
    const uint32_t low = (d & 0x007F7F7Fu) + (s & 0x007F7F7Fu);  // no carry out of any byte
    const uint32_t carry = ((d & s) | (low & (d ^ s))) & 0x00808080u;  // carries out of bit 7
    return (low ^ ((d ^ s) & 0x00808080u)) | ((carry << 1) - (carry >> 7));
}
inline uint32_t scaleChannelsPortable(uint32_t s, uint32_t level) {
    return (((s & 0x00FF00FFu) * level >> 8) & 0x00FF00FFu) | (((s & 0x0000FF00u) * level >> 8) & 0x0000FF00u);
}
inline uint32_t addScaledPortable(uint32_t d, uint32_t s, uint32_t level) {
    return addSaturatePortable(d, scaleChannelsPortable(s, level));
}
#if defined(__SSE2__)
inline uint32_t addSaturateSse2(uint32_t d, uint32_t s) {
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(int32_t(d)), _mm_cvtsi32_si128(int32_t(s)));
    return uint32_t(_mm_cvtsi128_si32(sum)) & 0x00FFFFFFu;
}
inline uint32_t addScaledSse2(uint32_t d, uint32_t s, uint32_t level) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(s)), zero);
    const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(wide, _mm_set1_epi16(int16_t(level))), 8);
    const __m128i sum = _mm_adds_epu8(_mm_packus_epi16(scaled, zero), _mm_cvtsi32_si128(int32_t(d)));
    return uint32_t(_mm_cvtsi128_si32(sum)) & 0x00FFFFFFu;
}
#endif
inline uint32_t addSaturate(uint32_t d, uint32_t s) {
#if defined(__SSE2__)
    return addSaturateSse2(d, s);
#else
    return addSaturatePortable(d, s);
#endif
}
inline uint32_t addScaled(uint32_t d, uint32_t s, uint32_t level) {
#if defined(__SSE2__)
    return addScaledSse2(d, s, level);
#else
    return addScaledPortable(d, s, level);
#endif
}

}  // namespace halvora::raster
