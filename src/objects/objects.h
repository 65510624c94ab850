// The stateful effect objects: light-ray burst, diffusion warp grid, picture clips. Each keeps its
// state to itself; the show drives it through its verbs (init/load, update, turnTo, pull, draw).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/canvas.h"
#include "picture/picture.h"

namespace halvora::objects {

struct TestPeer;

// A burst of light rays into an 8-bit intensity buffer, smoothed in place, drawn through a palette.
class LightRayEffect {
public:
    LightRayEffect();
    virtual ~LightRayEffect();
    LightRayEffect(const LightRayEffect&) = delete;
    LightRayEffect& operator=(const LightRayEffect&) = delete;

    void init();                    // the direction tables and the palette alone
    // Ready to run on a width x height screen: init(), the intensity buffer (all 0), and the
    // 320 x 240 occlusion mask (not owned; it must outlive the effect).
    void init(int32_t screenWidth, int32_t screenHeight, const uint8_t* occlusionMask);
    void update(int32_t mode);      // 0: normal frame, 1: burst frame: castRays, then both smoothing passes
    // The two steps of update, for a caller that runs the passes on two threads. castRays moves
    // the light and casts the rays into the intensity buffer. smoothRows smooths `rows` (the
    // default: all) in pass 0, or pass 1 (which also lowers each value by one). Each pass takes
    // its rows in order from row 0; pass 1 may smooth up to row r once pass 0 has finished the rows
    // up to r + 1 (pass 0 reads its own results in the row above).
    void castRays(int32_t mode);
    void smoothRows(int pass, RowRange rows = {});
    // Overwrites the rows `rows` of the width x height screen (packed); bands may be drawn on
    // different threads.
    void draw(Canvas target, RowRange rows = {}) const;

    // Points the light's spring at `newAngle` (radians): the next castRays moves the light towards
    // the point opposite it.
    void turnTo(float newAngle) { angle = newAngle; }
    int32_t screenWidth() const { return width; }
    int32_t screenHeight() const { return height; }

private:
    friend struct TestPeer;  // the tests' and benchmarks' view of the state (tests/objects/test_peer.h)
    friend void castLightRay(LightRayEffect& effect, int32_t d, int32_t nearDistance, int32_t startValue);

    int32_t sinTable[256];          // 8.8 step in x per ray step
    int32_t cosTable[256];          // 8.8 step in y per ray step
    int32_t lightX = 0, lightY = 0;
    uint32_t palette[256];
    const uint8_t* mask = nullptr;  // 320 x 240 occlusion mask, not owned
    std::unique_ptr<uint8_t[]> intensity;  // width x height
    int32_t width = 0, height = 0;
    float accelX = 0.0f, accelY = 0.0f;
    float velocityX = 0.0f, velocityY = 0.0f;
    float angle = 0.0f;
    int32_t offsetX = 0, offsetY = 0;
};

// A 41 x 31 grid of 16.16 (u, v, shade) triples relaxed every frame and drawn as 40 x 30
// interpolated cells through a palette and the ShadeTable.
class DiffusionWarp {
public:
    static constexpr int kColumns = 41;
    static constexpr int kRows = 31;
    static constexpr int kElements = kColumns * kRows * 3;  // component k of entry e: element 3e + k

    DiffusionWarp();
    virtual ~DiffusionWarp();
    DiffusionWarp(const DiffusionWarp&) = delete;
    DiffusionWarp& operator=(const DiffusionWarp&) = delete;

    void init();                                  // allocates; every element 0 (row 30 included)
    // Ready to draw on a screen `screenWidth` wide: init(), then the ShadeTable and the 256 x 256
    // grey picture (neither owned; both must outlive the warp).
    void init(int32_t screenWidth, const uint8_t* shade, const uint8_t* greyPicture);
    void update(int32_t phase, int32_t brightness);
    void smooth(int k);
    // Overwrites the cells of grid rows `cellRows` (0 .. kRows - 1; the default: every cell, the
    // whole width-wide screen); bands may be drawn on different threads.
    void draw(Canvas target, RowRange cellRows = {}) const;
    // The fast way to the same pixels: shadePalette fills shadedPalette for the ShadeTable rows
    // `shades` (0 .. 255; bands may be made on different threads), after which drawShaded draws the
    // pixels of draw with two reads a pixel in place of five.
    void shadePalette(RowRange shades = {});
    void drawShaded(Canvas target, RowRange cellRows = {}) const;

    // Pulls the first component of grid entry i towards targets[i], i < min(targets.size(),
    // kColumns * kRows), as toward(value, target) says; nothing before init().
    void pull(std::span<const uint8_t> targets, int32_t (*toward)(int32_t value, uint8_t target));

    int32_t screenWidth() const { return width; }

private:
    friend struct TestPeer;  // the tests' and benchmarks' view of the state (tests/objects/test_peer.h)

    std::unique_ptr<int32_t[]> grid;              // kElements values
    std::unique_ptr<uint32_t[]> palette;          // 256 colours
    std::unique_ptr<uint32_t[]> shadedPalette;    // 256 x 256: [s * 256 + i] = palette[i] through ShadeTable row s
    const uint8_t* shadeTable = nullptr;          // not owned
    const uint8_t* picture = nullptr;             // 256 x 256 grey bytes, not owned
    int32_t width = 0;                            // 320: 8-pixel cells, else 16
};

// Plays a pre-decoded animation clip over the screen, copied or added.
class ClipPlayer {
public:
    ClipPlayer();
    virtual ~ClipPlayer();
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    // Decodes the kind's embedded clip ("clips/clip<kind>_<kk>.m1v"); other kinds: nothing.
    void load(int32_t kind);
    // Same, from the given streams (one per frame, 320 x 240 each).
    void load(int32_t kind, std::span<const std::span<const uint8_t>> streams);
    // The embedded clip of that kind, drawn on a screenWidth x screenHeight screen.
    void load(int32_t kind, int32_t screenWidth, int32_t screenHeight);
    // Frame t onto the width x height screen (packed), copied or added at an intensity; only
    // screen rows `rows` are drawn, so bands may be drawn on different threads.
    void draw(Canvas target, int32_t t, RowRange rows = {}) const;
    void drawAdditive(Canvas target, int32_t t, int32_t intensity, RowRange rows = {}) const;

    int32_t kindLoaded() const { return kind; }
    int32_t framesLoaded() const { return frameCount; }
    int32_t screenWidth() const { return width; }
    int32_t screenHeight() const { return height; }
    const picture::Picture& frame(int32_t index) const { return frames[size_t(index)]; }

private:
    friend struct TestPeer;  // the tests' and benchmarks' view of the state (tests/objects/test_peer.h)
    // The drawing kernels in objects.cpp.
    friend const picture::Picture* clipFrame(const ClipPlayer& player, int32_t t);
    template <bool fast>
    friend void drawClipAdditive(const ClipPlayer& player, uint32_t* dst, int32_t t, int32_t intensity,
                                 int32_t firstRow, int32_t endRow);

    std::array<picture::Picture, 64> frames;
    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = -1;
};

}  // namespace halvora::objects
