// Triangle rasterisation: the per-scanline EdgeTable, its shared row loop, and the additive fillers.
#pragma once
#include <cstdint>

namespace halvora::raster {

// A triangle corner: x, y in whole pixels (may lie off screen), z carried only (callers put 0),
// u, v texel coordinates in 16.16 fixed point.
struct RasterVertex {
    int32_t x, y, z, u, v;
};
static_assert(sizeof(RasterVertex) == 20);

constexpr int kEdgeTableRows = 480;

// Sets every row of the EdgeTable empty (left x 30000, right x -30000).
void resetEdgeTable();

// Destination: w x h pixels (h <= 480), pitch w, 0x00RRGGBB. Texture: 256 x 256 pixels, pitch 256.
// fillTexturedAdd: per channel min(255, d + t); fourth bytes added modulo 256.
void fillTexturedAdd(RasterVertex p0, RasterVertex p1, RasterVertex p2, uint32_t* dst, int w, int h,
                     const uint32_t* texture);
// Level 0: nothing at all; 255: exactly fillTexturedAdd; else min(255, d + t * level / 256), d's fourth byte.
void fillTexturedAddLevel(RasterVertex p0, RasterVertex p1, RasterVertex p2, uint32_t* dst, int w,
                          int h, const uint32_t* texture, int level);
// Level 0: nothing at all; else adds colour * level / 256 per channel (worked out once), d's fourth byte.
void fillFlatAdd(RasterVertex p0, RasterVertex p1, RasterVertex p2, uint32_t* dst, int w, int h,
                 uint32_t colour, int level);

}  // namespace halvora::raster
