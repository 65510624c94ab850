// Nearest-neighbour scaling of a frame into a larger surface: where the picture goes, and the
// kernels that write it (in the chosen kernel form: avx2, or the portable form giving the same bytes).
#pragma once
#include <cstdint>

#include "common/canvas.h"
#include <vector>

namespace halvora::display {

// The picture's rectangle in a surface of surfaceWidth x surfaceHeight pixels. Its size is the
// frame's times the largest whole factor k >= 1 that fits both ways; where not even k = 1 fits, the
// largest size with the frame's aspect: one side fills the surface, the other is frame side x
// surface side / frame side of the filling way, rounded down (at least 1). Centred, the left and top
// offsets rounded down. A surface with a side of 0 gets an empty rectangle at 0, 0.
struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PictureRect&) const = default;
};
PictureRect fitPicture(int frameWidth, int frameHeight, int surfaceWidth, int surfaceHeight);

// Everything one geometry needs, made once per surface size. Picture pixel (px, py) shows frame
// pixel (px x frameWidth / rect.width, py x frameHeight / rect.height), both rounded down.
struct ScalePlan {
    int frameWidth = 0, frameHeight = 0;
    int surfaceWidth = 0, surfaceHeight = 0;
    PictureRect rect;
    std::vector<int32_t> column;  // per picture column: its frame column
    std::vector<int32_t> row;     // per picture row: its frame row
    // Per block of eight picture columns: the first of eight frame columns loaded (inside the frame
    // row) and, for each of the eight, its frame column less that one (0..7). Empty where some block
    // would need more than eight frame columns (a reduction) or the frame is narrower than eight.
    std::vector<int32_t> blockBase;
    std::vector<uint32_t> blockLanes;
};
ScalePlan planScale(int frameWidth, int frameHeight, int surfaceWidth, int surfaceHeight);

// Surface pixels are 32-bit words; each written word is (frame pixel & keep) | set, e.g. keep
// 0x00FFFFFF, set 0 for XRGB8888 and set 0xFF000000 for ARGB8888 (opaque).
struct PixelRule {
    uint32_t keep = 0x00FFFFFF;
    uint32_t set = 0;
};

// Writes picture rows `rows` (0 = the rectangle's top row; cut at its height) of the frame (packed,
// the plan's size) into the surface (the plan's surface size, with its own pitch); nothing outside
// the rectangle is touched. Rows depend only on their own index, so disjoint ranges may run on
// different threads. With the avx2 kernel form whole blocks of eight go by permutes (the portable
// form's bytes).
void scaleRows(const ScalePlan& plan, ConstCanvas frame, Canvas surface, PixelRule rule, RowRange rows = {});
// Fills every surface pixel outside the rectangle with `colour` (the black bars).
void fillBars(const ScalePlan& plan, Canvas surface, uint32_t colour);

}  // namespace halvora::display
