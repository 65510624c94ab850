// Nearest-neighbour scaling of a frame into a surface: the picture's place, the column and row
// maps, and the row kernels (AVX2: eight picture pixels from one load and one lane permute).
#include "display/scale.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "common/simd.h"

namespace halvora::display {

PictureRect fitPicture(int frameWidth, int frameHeight, int surfaceWidth, int surfaceHeight) {
    PictureRect r;
    if (frameWidth <= 0 || frameHeight <= 0 || surfaceWidth <= 0 || surfaceHeight <= 0) return r;
    const int k = std::min(surfaceWidth / frameWidth, surfaceHeight / frameHeight);
    if (k >= 1) {
        r.width = frameWidth * k;
        r.height = frameHeight * k;
    } else if (int64_t(surfaceWidth) * frameHeight <= int64_t(surfaceHeight) * frameWidth) {
        r.width = surfaceWidth;
        r.height = std::max<int>(1, int(int64_t(frameHeight) * surfaceWidth / frameWidth));
    } else {
        r.height = surfaceHeight;
        r.width = std::max<int>(1, int(int64_t(frameWidth) * surfaceHeight / frameHeight));
    }
    r.x = (surfaceWidth - r.width) / 2;
    r.y = (surfaceHeight - r.height) / 2;
    return r;
}

ScalePlan planScale(int frameWidth, int frameHeight, int surfaceWidth, int surfaceHeight) {
    ScalePlan p;
    p.frameWidth = frameWidth;
    p.frameHeight = frameHeight;
    p.surfaceWidth = surfaceWidth;
    p.surfaceHeight = surfaceHeight;
    p.rect = fitPicture(frameWidth, frameHeight, surfaceWidth, surfaceHeight);
    p.column.resize(size_t(p.rect.width));
    for (int x = 0; x < p.rect.width; ++x) p.column[size_t(x)] = int32_t(int64_t(x) * frameWidth / p.rect.width);
    p.row.resize(size_t(p.rect.height));
    for (int y = 0; y < p.rect.height; ++y) p.row[size_t(y)] = int32_t(int64_t(y) * frameHeight / p.rect.height);
    if (frameWidth < 8) return p;
    const int blocks = p.rect.width / 8;
    p.blockBase.resize(size_t(blocks));
    p.blockLanes.resize(size_t(blocks) * 8);
    for (int b = 0; b < blocks; ++b) {
        const int32_t base = std::min(p.column[size_t(b) * 8], int32_t(frameWidth - 8));
        p.blockBase[size_t(b)] = base;
        for (int i = 0; i < 8; ++i) {
            const int32_t lane = p.column[size_t(b) * 8 + size_t(i)] - base;
            if (lane < 0 || lane > 7) {
                p.blockBase.clear();
                p.blockLanes.clear();
                return p;
            }
            p.blockLanes[size_t(b) * 8 + size_t(i)] = uint32_t(lane);
        }
    }
    return p;
}

namespace {

// The first picture pixel of picture row y.
uint32_t* pictureRow(const ScalePlan& plan, Canvas surface, int y) {
    return surface.row(plan.rect.y + y) + plan.rect.x;
}

#ifdef HALVORA_X86_AVX2
// Whole blocks by permutes; the columns after the last block as in the portable form. Rows that
// start on a 32-byte boundary are written with streaming stores: the surface goes to the display
// server, not back through this core's cache.
__attribute__((target("avx2"))) void scaleRowsAvx2(const ScalePlan& plan, const uint32_t* frame, Canvas surface,
                                                   PixelRule rule, int first, int end) {
    const int blocks = int(plan.blockBase.size());
    const __m256i keep = _mm256_set1_epi32(int(rule.keep));
    const __m256i set = _mm256_set1_epi32(int(rule.set));
    const int32_t* base = plan.blockBase.data();
    const __m256i* lanes = reinterpret_cast<const __m256i*>(plan.blockLanes.data());
    bool streamed = false;
    for (int y = first; y < end; ++y) {
        const uint32_t* src = frame + ptrdiff_t(plan.row[size_t(y)]) * plan.frameWidth;
        uint32_t* dst = pictureRow(plan, surface, y);
        if ((reinterpret_cast<uintptr_t>(dst) & 31) == 0) {
            streamed = true;
            for (int b = 0; b < blocks; ++b) {
                const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + base[b]));
                const __m256i out = _mm256_permutevar8x32_epi32(in, _mm256_loadu_si256(lanes + b));
                _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + b * 8),
                                    _mm256_or_si256(_mm256_and_si256(out, keep), set));
            }
        } else {
            for (int b = 0; b < blocks; ++b) {
                const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + base[b]));
                const __m256i out = _mm256_permutevar8x32_epi32(in, _mm256_loadu_si256(lanes + b));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b * 8),
                                    _mm256_or_si256(_mm256_and_si256(out, keep), set));
            }
        }
        for (int x = blocks * 8; x < plan.rect.width; ++x) {
            dst[x] = (src[plan.column[size_t(x)]] & rule.keep) | rule.set;
        }
    }
    if (streamed) _mm_sfence();
}
#endif

// The portable form, which the AVX2 form matches byte for byte.
void scaleRowsPortable(const ScalePlan& plan, const uint32_t* frame, Canvas surface, PixelRule rule, int first,
                       int end) {
    for (int y = first; y < end; ++y) {
        const uint32_t* src = frame + ptrdiff_t(plan.row[size_t(y)]) * plan.frameWidth;
        uint32_t* dst = pictureRow(plan, surface, y);
        for (int x = 0; x < plan.rect.width; ++x) dst[x] = (src[plan.column[size_t(x)]] & rule.keep) | rule.set;
    }
}

}  // namespace

void scaleRows(const ScalePlan& plan, ConstCanvas frame, Canvas surface, PixelRule rule, RowRange rows) {
    assert(frame.isPacked() && frame.width == plan.frameWidth && frame.height == plan.frameHeight);
    const int first = std::max(rows.first, 0), end = std::min(rows.end, plan.rect.height);
#ifdef HALVORA_X86_AVX2
    if (!plan.blockBase.empty() && kernelForm() == KernelForm::avx2) {
        scaleRowsAvx2(plan, frame.pixels, surface, rule, first, end);
        return;
    }
#endif
    scaleRowsPortable(plan, frame.pixels, surface, rule, first, end);
}

void fillBars(const ScalePlan& plan, Canvas surface, uint32_t colour) {
    const PictureRect& r = plan.rect;
    for (int y = 0; y < plan.surfaceHeight; ++y) {
        uint32_t* row = surface.row(y);
        if (y < r.y || y >= r.y + r.height) {
            std::fill(row, row + plan.surfaceWidth, colour);
        } else {
            std::fill(row, row + r.x, colour);
            std::fill(row + r.x + r.width, row + plan.surfaceWidth, colour);
        }
    }
}

}  // namespace halvora::display
