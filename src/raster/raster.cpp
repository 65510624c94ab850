// Triangle rasterisation: edge walk into the EdgeTable, the shared clipped row loop, three pixel rules.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "common/simd.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

namespace halvora::raster {

namespace {

constexpr std::array<EdgeRow, kEdgeTableRows> emptyEdgeTable() {
    std::array<EdgeRow, kEdgeTableRows> table{};
    for (EdgeRow& row : table) {
        row.leftX = kEmptyLeft;
        row.rightX = kEmptyRight;
    }
    return table;
}

}  // namespace

constinit thread_local std::array<EdgeRow, kEdgeTableRows> edgeTable = emptyEdgeTable();

namespace {

// 16.16 (u, v) to a texel of a 256 x 256 texture: row (v >> 16) & 255, column u >> 16, index mod 65536.
inline uint32_t texel(const uint32_t* texture, uint32_t u, uint32_t v) {
    return texture[(((v >> 8) & 0xFF00u) + (u >> 16)) & 0xFFFFu];
}

inline int tableRows(int h) { return std::min(h, kEdgeTableRows); }

// A span drawn pixel by pixel: each pixel with its 16.16 (u, v) goes through the rule.
template <class PixelRule>
auto eachPixel(PixelRule rule) {
    return [rule](uint32_t* line, int32_t count, uint32_t u, uint32_t v, uint32_t uStep, uint32_t vStep) {
        for (int32_t x = 0; x < count; ++x) {
            line[x] = rule(line[x], u, v);
            u += uStep;
            v += vStep;
        }
    };
}

// Walks the triangle's edges into the table, then turns every covered row in [firstRow, endRow)
// into a span (L + 1 .. R, clipped to 0 .. w - 1) and hands it to `span` with the 16.16 (u, v) of
// its first pixel and the steps per pixel. Every visited row is left empty. Accumulators wrap as
// 32-bit values.
template <class Span>
void drawTriangle(const RasterVertex& p0, const RasterVertex& p1, const RasterVertex& p2, Canvas target,
                  RowRange rows, Span span) {
    const int w = target.width, h = target.height, firstRow = rows.first, endRow = rows.end;
    scanEdge(p0, p1, h, firstRow, endRow);
    scanEdge(p1, p2, h, firstRow, endRow);
    scanEdge(p2, p0, h, firstRow, endRow);
    const int32_t top = std::max({std::min({p0.y, p1.y, p2.y}), 0, firstRow});
    const int32_t bottom = std::min({std::max({p0.y, p1.y, p2.y}), tableRows(h) - 1, endRow - 1});
    for (int32_t y = top; y <= bottom; ++y) {
        EdgeRow& row = edgeTable[y];
        const int32_t left = row.leftX;
        const int32_t right = row.rightX;
        uint32_t uStep = 0;
        uint32_t vStep = 0;
        if (right != left) {
            const int32_t n = right - left;
            uStep = uint32_t((int64_t(row.rightU) - row.leftU) / n);
            vStep = uint32_t((int64_t(row.rightV) - row.leftV) / n);
        }
        uint32_t u = uint32_t(row.leftU);
        uint32_t v = uint32_t(row.leftV);
        // The left crossing's own column is not drawn; its coordinates go to the first drawn pixel.
        int32_t xs = left + 1;
        const int32_t xe = std::min(right, w - 1);
        if (xs < 0) {
            u += uint32_t(-xs) * uStep;
            v += uint32_t(-xs) * vStep;
            xs = 0;
        }
        if (xs <= xe) span(target.row(y) + xs, xe - xs + 1, u, v, uStep, vStep);
        row.leftX = kEmptyLeft;
        row.rightX = kEmptyRight;
    }
}

}  // namespace

void resetEdgeTable() { edgeTable = emptyEdgeTable(); }


void texturedAddSpanPortable(uint32_t* line, int32_t count, uint32_t u, uint32_t v, uint32_t uStep, uint32_t vStep,
                             const uint32_t* texture) {
    eachPixel([texture](uint32_t d, uint32_t pu, uint32_t pv) {
        const uint32_t t = texel(texture, pu, pv);
        return addSaturate(d, t) | ((d & 0xFF000000u) + (t & 0xFF000000u));
    })(line, count, u, v, uStep, vStep);
}

#ifdef HALVORA_X86_AVX2
// Eight pixels at a time: lane k holds (u, v) + k steps; texels gathered by index; the colour bytes
// add with unsigned saturation, the fourth bytes wrap. The last count % 8 pixels go the portable way.
HALVORA_AVX2 void texturedAddSpanAvx2(uint32_t* line, int32_t count, uint32_t u, uint32_t v,
                                                         uint32_t uStep, uint32_t vStep, const uint32_t* texture) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i us = _mm256_add_epi32(_mm256_set1_epi32(int(u)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int(uStep))));
    __m256i vs = _mm256_add_epi32(_mm256_set1_epi32(int(v)), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int(vStep))));
    const __m256i uEight = _mm256_set1_epi32(int(8 * uStep));
    const __m256i vEight = _mm256_set1_epi32(int(8 * vStep));
    const __m256i rowMask = _mm256_set1_epi32(0xFF00);
    const __m256i indexMask = _mm256_set1_epi32(0xFFFF);
    const __m256i colourMask = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i fourthMask = _mm256_set1_epi32(int(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i index = _mm256_and_si256(
            _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(vs, 8), rowMask), _mm256_srli_epi32(us, 16)),
            indexMask);
        const __m256i t = _mm256_i32gather_epi32(reinterpret_cast<const int*>(texture), index, 4);
        __m256i* out = reinterpret_cast<__m256i*>(line + x);
        const __m256i d = _mm256_loadu_si256(out);
        const __m256i colour = _mm256_and_si256(_mm256_adds_epu8(d, t), colourMask);
        const __m256i fourth = _mm256_add_epi32(_mm256_and_si256(d, fourthMask), _mm256_and_si256(t, fourthMask));
        _mm256_storeu_si256(out, _mm256_or_si256(colour, fourth));
        us = _mm256_add_epi32(us, uEight);
        vs = _mm256_add_epi32(vs, vEight);
    }
    texturedAddSpanPortable(line + x, count - x, u + uint32_t(x) * uStep, v + uint32_t(x) * vStep, uStep, vStep,
                            texture);
}

namespace {

bool hasAvx2() { return useAvx2(); }

}  // namespace
#endif

void scanEdge(RasterVertex a, RasterVertex b, int h, int firstRow, int endRow) {
    if (a.y > b.y) std::swap(a, b);
    const int64_t dy = int64_t(b.y) - a.y;
    uint32_t xStep = 0;
    uint32_t uStep = 0;
    uint32_t vStep = 0;
    if (dy != 0) {
        xStep = uint32_t((int64_t(b.x) - a.x) * 65536 / dy);
        uStep = uint32_t((int64_t(b.u) - a.u) / dy);
        vStep = uint32_t((int64_t(b.v) - a.v) / dy);
    }
    // 16.16 with half a pixel (half a texel) added, so the shift rounds halves upward.
    uint32_t x = uint32_t(a.x) * 65536u + 32768u;
    uint32_t u = uint32_t(a.u) + 32768u;
    uint32_t v = uint32_t(a.v) + 32768u;
    // Rows above the table are stepped over in one go; the wrapped sums are those of single steps.
    const int64_t first = std::max<int64_t>({a.y, 0, firstRow});
    const int64_t last = std::min<int64_t>({b.y, tableRows(h) - 1, int64_t(endRow) - 1});
    if (first > last) return;
    const uint32_t skipped = uint32_t(first - a.y);
    x += skipped * xStep;
    u += skipped * uStep;
    v += skipped * vStep;
    for (int64_t y = first; y <= last; ++y) {
        EdgeRow& row = edgeTable[y];
        const int32_t col = int32_t(x) >> 16;
        if (col > row.rightX) {
            row.rightX = col;
            row.rightU = int32_t(u);
            row.rightV = int32_t(v);
        }
        if (col < row.leftX) {
            row.leftX = col;
            row.leftU = int32_t(u);
            row.leftV = int32_t(v);
        }
        x += xStep;
        u += uStep;
        v += vStep;
    }
}

void fillTexturedAdd(RasterVertex p0, RasterVertex p1, RasterVertex p2, Canvas target, const uint32_t* texture,
                     RowRange rows) {
    drawTriangle(p0, p1, p2, target, rows,
                 [texture](uint32_t* line, int32_t count, uint32_t u, uint32_t v, uint32_t uStep, uint32_t vStep) {
#ifdef HALVORA_X86_AVX2
                     if (hasAvx2()) {
                         texturedAddSpanAvx2(line, count, u, v, uStep, vStep, texture);
                         return;
                     }
#endif
                     texturedAddSpanPortable(line, count, u, v, uStep, vStep, texture);
                 });
}

void fillTexturedAddLevel(RasterVertex p0, RasterVertex p1, RasterVertex p2, Canvas target, const uint32_t* texture,
                          int level, RowRange rows) {
    if (level == 0) return;
    if (level == 255) {
        fillTexturedAdd(p0, p1, p2, target, texture, rows);
        return;
    }
    const uint32_t l = uint32_t(level);
    drawTriangle(p0, p1, p2, target, rows, eachPixel([texture, l](uint32_t d, uint32_t u, uint32_t v) {
        return addScaled(d, texel(texture, u, v), l) | (d & 0xFF000000u);
    }));
}

void fillFlatAdd(RasterVertex p0, RasterVertex p1, RasterVertex p2, Canvas target, uint32_t colour, int level) {
    if (level == 0) return;
    const uint32_t k = scaleChannelsPortable(colour, uint32_t(level));
    // The portable add: with no texel fetch the compiler vectorises this span loop itself.
    drawTriangle(p0, p1, p2, target, {},
                 eachPixel([k](uint32_t d, uint32_t, uint32_t) { return addSaturatePortable(d, k) | (d & 0xFF000000u); }));
}

}  // namespace halvora::raster
