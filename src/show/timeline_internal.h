// The timeline's decisions and its own pixel loops as plain functions of (order, row, time,
// level, screen size), and one function per scene block, exposed for tests and benchmarks.
//
// K is the frame's order, J its row (0..127), T its song time in ms, W x H the screen size.
// Reals follow the program-wide rules: intermediates in double, constants of fewer than sixteen
// digits are single-precision values widened (0.9f), trunc goes toward zero.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "common/canvas.h"
#include "common/numeric.h"
#include "show/stage.h"
#include "raster/raster.h"

namespace halvora::show::timeline {

using halvora::truncToInt32;

// The MusicClock level as a 0..255 weight: trunc(level x 255.0), at most 255.
int32_t levelTo255(float level);

// Drawing-order steps (bit s - 1 of sceneBlocksAt for step s).
enum Step : uint32_t {
    kOpeningClip = 1u << 0,
    kDiffusionWarp = 1u << 1,
    kLightRays = 1u << 2,
    kSphereScene = 1u << 3,
    kSecondClip = 1u << 4,
    kFlashSprites = 1u << 5,
    kClosingClip = 1u << 6,
    kWordStrip = 1u << 7,
    kSpinningQuads = 1u << 8,
    kOverlayComposite = 1u << 9,
    kSlidingSquare = 1u << 10,
    kSpinningArrows = 1u << 11,
    kPicturePairCrossfade = 1u << 12,
    kZoomLayers = 1u << 13,
    kPictureFade = 1u << 14,
};

// --- Effect-object scenes ---
int32_t openingClipFrame(int32_t T);      // trunc(T x 0.0125f)
int32_t warpPhase(int32_t T);             // trunc(T x 0.01f)
// The warp brightness after this frame's block, from the previous frame's value b; it is also
// the value handed to DiffusionWarp::update.
int32_t nextWarpBrightness(int32_t b, int32_t K, int32_t J);
// Orders 33..35 pull each grid u (16.16) one sixteenth of the way to its target column:
// u = (target x 65536 + 15 x u) div 16 in unsigned 32-bit arithmetic.
int32_t pullTowardTarget(int32_t u, uint8_t target);
bool lightRayBurst(int32_t J);            // J mod 32 < 2
int32_t secondClipFrame(int32_t T);       // trunc(float(T) x 0.033333335f)
int32_t secondClipIntensity(int32_t T);   // trunc(sin(T x 0.004f) x 127 + 128), 1..255
int32_t closingClipFrame(int32_t T);      // trunc(float(T) x 0.018181818f)
int32_t closingClipIntensity(int32_t T, int32_t K, int32_t J);  // 0..255

// --- Quad and sprite scenes ---
struct SpriteBand {
    int32_t firstRow, rowCount, slot;
};
extern const SpriteBand kSpriteBands[10];
// The sprite a pending hit lights at (K, J), or -1 (order 16 below row 64, or K outside 14..17).
int32_t spriteToLight(int32_t K, int32_t J);
// One frame's hit handling: when either flag is set, light spriteToLight(K, J) (if any) at 255,
// then clear instrument 33's flag if it was set, otherwise instrument 34's. Each flag is read once.
void consumeHit(std::atomic<int32_t>& hit33, std::atomic<int32_t>& hit34, int32_t K, int32_t J,
                int32_t levels[10]);
struct Point {
    int32_t x, y;
};
Point spriteCentre(int32_t k, int32_t W, int32_t H);
float spriteAngle(int32_t level);   // (255 - level) x 0.003921569f, single precision
float spriteScale(int32_t level);   // level x 0.0016611295f, single precision

// The 24 compounding quads of the spinning-quads block, corners V0 (top left), V1, V2, V3.
using Quad = std::array<raster::RasterVertex, 4>;
std::array<Quad, 24> spinningQuads(int32_t T, float level, int32_t songPos, int32_t W, int32_t H);
Quad slidingSquare(int32_t K, int32_t J, int32_t W, int32_t H);

// --- Overlay composite ---
struct CaptionAlphas {
    int32_t first, second;  // 0: box not drawn
};
CaptionAlphas captionAlphas(int32_t K, int32_t J);
// Sets every pixel of work (W x H, packed) to 0xFFFFFFFF where overlay (x, y) or overlay
// ((songPos + x) mod W, y) is non-zero, overlay being W x H too; the mod is taken non-negative.
// Its portable form goes one pixel at a time, the others in straight runs four pixels a step.
void whiteOverlay(const uint32_t* overlay, Canvas work, int32_t songPos);
// Darkens the box at (left, top) of `rows` caption rows starting at caption row `firstRow` of the
// 256-wide caption picture: where the caption pixel is 0, the work pixel's blue, green and red
// become (byte x (255 - alpha)) div 256 and its top byte 0. Rows and columns outside W x H are
// not touched.
void darkenCaptionBox(const uint32_t* caption, int32_t firstRow, int32_t rows, Canvas target, int32_t left,
                      int32_t top, int32_t alpha);

// --- Word strip, arrows, crossfades, zooms and fades ---
// Copies 127 x 13 pixels of word tile (c, r) of the 256 x 256 tile picture to the bottom-left:
// 1:1 at width 320, each pixel as a 2 x 2 block otherwise.
void drawWordTile(const uint32_t* tiles256, int32_t r, int32_t c, Canvas target);
int32_t arrowArmCount(int32_t K, int32_t J);
struct SlotPair {
    int32_t a, b;
};
SlotPair crossfadePair(int32_t K, int32_t J);
struct CrossfadeWeights {
    int32_t w1, w2;
};
CrossfadeWeights crossfadeWeights(int32_t T, int32_t K);
struct ZoomLayer {
    int32_t s, e, slot;
};
ZoomLayer zoomLayer(int32_t T, int32_t K, int32_t J, int32_t k);
struct PictureFade {
    int32_t slot;   // 0: no fade in this order
    int32_t level;  // 255 - a, the crossfade level
};
PictureFade pictureFade(int32_t K, int32_t J);

// --- The blocks: each draws one step into the frame's screen from its clock and the stage,
// skipping a missing picture slot or object. ---
void runOpeningClip(const Frame& f, Stage& s);
void runDiffusionWarp(const Frame& f, Stage& s);
void runLightRays(const Frame& f, Stage& s);
void runSphereScene(const Frame& f, Stage& s);
void runSecondClip(const Frame& f, Stage& s);
void runFlashSprites(const Frame& f, Stage& s);
void runClosingClip(const Frame& f, Stage& s);
void runWordStrip(const Frame& f, Stage& s);
void runSpinningQuads(const Frame& f, Stage& s);
void runOverlayComposite(const Frame& f, Stage& s);
void runSlidingSquare(const Frame& f, Stage& s);
void runSpinningArrows(const Frame& f, Stage& s);
void runPicturePairCrossfade(const Frame& f, Stage& s);
void runZoomLayers(const Frame& f, Stage& s);
void runPictureFade(const Frame& f, Stage& s);

}  // namespace halvora::show::timeline
