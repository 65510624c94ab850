// Compositing: whole-buffer crossfade and copy, keyed and additive stretched blits,
// and the two composite effects built from triangles (spinning arrows, sprite bands).
#pragma once
#include <cstddef>
#include <cstdint>

namespace halvora::fx2d {

// Every byte (fourth included): dst = (src * (255 - level) + dst * level) / 256, rounded down.
// byteCount is a positive multiple of 8.
void crossfadeBuffer(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
// Copies byteCount / 4 words in ascending order.
void copyBuffer(const uint32_t* src, uint32_t* dst, size_t byteCount);

// Stretched copy between two w x h buffers (pitch w), rectangles given by inclusive corners;
// source words of 0 are transparent. Steps are 8.8 fixed point. A source sample outside the
// w x h source reads as 0 (transparent); destination pixels outside w x h are skipped.
// Only destination rows in [firstRow, endRow) are written, each as the whole blit writes it, so
// bands of rows may be drawn on different threads when src and dst do not overlap.
void stretchBlitKeyed(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                      const uint32_t* src, uint32_t* dst, int w, int h, int firstRow = 0, int endRow = INT32_MAX);
// Stretched, level-scaled saturating add of a 256 x 256 picture into a w x h buffer; zero source
// words skipped; written fourth byte 0; level 0 draws nothing. Samples outside the source read as 0,
// destination pixels outside w x h are skipped. Rows as in stretchBlitKeyed.
void stretchAddBlit(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                    const uint32_t* src256, uint32_t* dst, int w, int h, int level, int firstRow = 0,
                    int endRow = INT32_MAX);

// The spinning arrows' state, kept by the caller between frames: arm count and target angle set
// before each call; spring position and velocity advanced by every call. Starts at 0.
struct ArrowSpring {
    int32_t armCount = 0;
    float targetAngle = 0.0f;
    float position = 0.0f;
    float velocity = 0.0f;
};

void drawSpinningArrows(ArrowSpring& spring, int centreX, int centreY, int timeMs, int level, uint32_t* dst, int w,
                        int h);

// A rotated, scaled band of rows [firstRow, firstRow + rowCount) of a 256 x 256 picture, added at
// a level (two fillTexturedAddLevel triangles).
void drawSpriteBand(int firstRow, int rowCount, int centreX, int centreY, float angle, float scale,
                    const uint32_t* picture256, int level, uint32_t* dst, int w, int h);

}  // namespace halvora::fx2d
