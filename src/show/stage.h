// The presentation's state in the open: song positions, the MusicClock, the picture slots, the
// long-lived Stage that the preparation fills and the scene blocks draw from, and the Frame, the
// view of one frame (its clock and the screen it draws into).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/canvas.h"
#include "assets/pictures.h"
#include "common/crandom.h"
#include "fx2d/fx2d.h"
#include "objects/objects.h"
#include "picture/picture.h"
#include "raycast3d/raycast3d.h"
#include "sound/sound.h"

namespace halvora::show {

// --- Song positions ---
constexpr int32_t kRowsPerOrder = 128;
// The show ends with the first frame whose order is above the last order.
constexpr int32_t kLastOrder = 40;
// SongPosition: order x 128 + row.
constexpr int32_t songPosition(int32_t order, int32_t row) { return order * kRowsPerOrder + row; }
// The position of the show's last frame: the first row past the last order.
constexpr int32_t kEndPosition = songPosition(kLastOrder + 1, 0);

// Refreshed at the start of every frame.
struct MusicClock {
    int32_t order = 0;
    int32_t row = 0;
    int32_t time = 0;    // song time in ms, read once per frame
    float level = 0.0f;  // smoothed loudness, not limited to 1.0
};
inline int32_t songPosition(const MusicClock& clock) { return songPosition(clock.order, clock.row); }

// MusicClock refresh from one reading of the sound layer: row, order, time; level from channels 9
// down to 0.
void readMusicClock(const sound::SongReading& reading, MusicClock& clock);
// The level step alone: S = VU(9) + ... + VU(1) in single precision, then
// level = ((VU(0) + S) * 0.5f + level) * 0.8f stored in single precision.
float smoothLevel(float level, const float vu[10]);

// 0 or 255: set by the instrument triggers on the thread that renders sound, read and cleared by
// the flash sprites.
struct InstrumentHits {
    std::atomic<int32_t> hit33{0};
    std::atomic<int32_t> hit34{0};
};
static_assert(std::atomic<int32_t>::is_always_lock_free);
// The sound layer's trigger for instruments 33 and 34: `user` is the InstrumentHits to set.
void noteInstrumentHit(void* user, int instrument);

// --- Picture slots: named, sized and sourced by the one table of pictures ---
using assets::Slot;
using assets::kSlotCount;
using enum assets::Slot;

// Sizes the preparation makes and the scenes expect.
constexpr int kTextureSize = 256;  // textures, sprite and zoom pictures are kTextureSize squared
constexpr int kCaptionsWidth = 256, kCaptionsHeight = 100;
constexpr int kMaskWidth = 320, kMaskHeight = 240;  // the occlusion mask of the light rays
constexpr size_t kWarpPictureBytes = 256 * 256;
constexpr size_t kWarpTargetCount = 1200;      // one target column per warp grid point
constexpr size_t kShadeTableBytes = 256 * 256;

// 256 x 256: [s * 256 + c] = min(255, q * q / 128), q = s * c / 128.
void buildShadeTable(std::vector<uint8_t>& table);

// Everything that lives longer than a frame: filled by the preparation, read and advanced by the
// scene blocks, released at shutdown.
struct Stage {
    std::array<picture::Picture, kSlotCount> pictureSlots;
    std::vector<uint8_t> shadeTable;       // kShadeTableBytes
    std::vector<uint8_t> warpPicture;      // kWarpPictureBytes of grey
    std::vector<uint8_t> warpTargets;      // kWarpTargetCount target columns
    std::vector<uint8_t> occlusionMask;    // kMaskWidth x kMaskHeight

    // The effect objects: created in this order, destroyed in the reverse (destroyEffectObjects).
    std::optional<objects::LightRayEffect> lightRays;
    std::optional<objects::DiffusionWarp> diffusionWarp;
    std::array<std::optional<objects::ClipPlayer>, 3> clipPlayers;

    // State the scenes carry from frame to frame.
    raycast3d::SphereScene sphereScene;
    fx2d::ArrowSpring arrowSpring;
    int32_t warpBrightness = 0;
    int32_t spriteLevels[10] = {};
    CRandom random;  // the word strip's tiles and the light rays' burst angles
    InstrumentHits hits;
};

// One frame's view: the MusicClock read for it, the screen (pitch = width) it draws into, and the
// song time read again once the clock is read, just before the scene blocks run: the sphere moves
// with it (with a device playing, the audible position has moved on since the clock was read; in a
// fixed-step run it equals the clock's time).
struct Frame {
    MusicClock clock;
    uint32_t* screen = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t songTimeNow = 0;
    size_t screenBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
    Canvas canvas() const { return Canvas::packed(screen, width, height); }
};

}  // namespace halvora::show
