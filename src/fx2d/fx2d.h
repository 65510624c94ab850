// Compositing: whole-buffer crossfade and copy, keyed and additive stretched blits,
// and the two composite effects built from triangles (spinning arrows, sprite bands).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/canvas.h"

namespace halvora::fx2d {

// Whole-buffer operations on byte counts (the crossfade in the chosen kernel form).
// Every byte (fourth included): dst = (src * (255 - level) + dst * level) / 256, rounded down.
// byteCount is a positive multiple of 8.
void crossfadeBuffer(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
// Copies byteCount / 4 words in ascending order.
void copyBuffer(const uint32_t* src, uint32_t* dst, size_t byteCount);

// Stretched copy of the source rectangle `from` onto the target rectangle `to` (inclusive corners);
// source words of 0 are transparent. Steps are 8.8 fixed point. The source is walked as one run
// of source.height x source.pitch words (a column past a row's end runs into the next row); a
// sample outside it reads as 0 (transparent); target pixels outside the target are skipped. Only
// target rows in `rows` are written, each as the whole blit writes it, so bands of rows may be drawn
// on different threads when source and target do not overlap. The target is packed.
void stretchBlitKeyed(Corners from, Corners to, ConstCanvas source, Canvas target, RowRange rows = {});
// Stretched, level-scaled saturating add of a 256 x 256 picture into the target; zero source words
// skipped; written fourth byte 0; level 0 draws nothing. Samples outside the source read as 0,
// target pixels outside it are skipped. Rows as in stretchBlitKeyed.
void stretchAddBlit(Corners from, Corners to, const uint32_t* src256, Canvas target, int level, RowRange rows = {});

// The spinning arrows' state, kept by the caller between frames: arm count and target angle set
// before each call; spring position and velocity advanced by every call. Starts at 0.
struct ArrowSpring {
    // The frame's aim: how many arms, and the angle the spring pulls towards.
    void aim(int32_t arms, float angle) {
        armCount = arms;
        targetAngle = angle;
    }
    int32_t armCount = 0;
    float targetAngle = 0.0f;
    float position = 0.0f;
    float velocity = 0.0f;
};

void drawSpinningArrows(ArrowSpring& spring, int centreX, int centreY, int timeMs, int level, Canvas target);

// A rotated, scaled band of rows [firstRow, firstRow + rowCount) of a 256 x 256 picture, added at
// a level (two fillTexturedAddLevel triangles). Only target rows in `rows` are drawn, each as the
// whole sprite draws it, so bands of rows may be drawn on different threads.
void drawSpriteBand(int firstRow, int rowCount, int centreX, int centreY, float angle, float scale,
                    const uint32_t* picture256, int level, Canvas target, RowRange rows = {});

}  // namespace halvora::fx2d
