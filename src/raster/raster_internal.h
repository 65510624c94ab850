// Rasteriser internals exposed to its tests: the EdgeTable rows, the edge walk and the span forms.
#pragma once
#include <array>
#include <cstdint>

#include "common/simd.h"
#include "raster/raster.h"

namespace halvora::raster {

// One EdgeTable row: the left-most and right-most edge crossing (whole columns) with the 16.16
// texture coordinates there, half a texel added. Empty: leftX 30000, rightX -30000.
struct EdgeRow {
    int32_t leftX, rightX;
    int32_t leftU, leftV;
    int32_t rightU, rightV;
};

constexpr int32_t kEmptyLeft = 30000;
constexpr int32_t kEmptyRight = -30000;

// One table per thread, empty before its first use (constant-initialised: no per-thread set-up call).
extern constinit thread_local std::array<EdgeRow, kEdgeTableRows> edgeTable;

// Records the edge a-b in rows 0..h-1 of the table (h is limited to kEdgeTableRows) that lie in
// [firstRow, endRow). Steps per row:
// (b.x - a.x) * 65536 / dy and (b.u - a.u) / dy in 64-bit, truncated toward zero; accumulators wrap
// as 32-bit values.
void scanEdge(RasterVertex a, RasterVertex b, int h, int firstRow = 0, int endRow = kEdgeTableRows);

// fillTexturedAdd's span: pixels 0 .. count - 1 of `line` get their texel at (u, v) added, (u, v)
// moving by (uStep, vStep) per pixel, wrapping as 32-bit values. The AVX2 form (x86 with AVX2 only)
// gives the same words; the span picks it when the kernel choice (common/simd.h) is avx2.
void texturedAddSpanPortable(uint32_t* line, int32_t count, uint32_t u, uint32_t v, uint32_t uStep, uint32_t vStep,
                             const uint32_t* texture);
#ifdef HALVORA_X86_AVX2
void texturedAddSpanAvx2(uint32_t* line, int32_t count, uint32_t u, uint32_t v, uint32_t uStep, uint32_t vStep,
                         const uint32_t* texture);
#endif

}  // namespace halvora::raster
