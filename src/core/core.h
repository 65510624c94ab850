// Program-wide state of the presentation: screen, music clock, instrument flags, picture slots,
// ShadeTable and the effect objects, shared by the entry, the preparation and the scene blocks.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "objects/objects.h"
#include "picture/picture.h"
#include "sound/sound.h"

namespace halvora::core {

extern int32_t screenWidth;   // 320 or 640, set once after the display opens
extern int32_t screenHeight;  // 240 or 480
extern uint32_t* ScreenBuffer;  // screenWidth x screenHeight pixels, pitch screenWidth

// Refreshed at the start of every frame.
struct MusicClock {
    int32_t order = 0;
    int32_t row = 0;
    int32_t time = 0;    // song time in ms, read once per frame
    float level = 0.0f;  // smoothed loudness, not limited to 1.0
};
extern MusicClock musicClock;
// SongPosition: order x 128 + row.
constexpr int32_t kRowsPerOrder = 128;
constexpr int32_t songPosition(int32_t order, int32_t row) { return order * kRowsPerOrder + row; }
inline int32_t songPosition() { return songPosition(musicClock.order, musicClock.row); }

extern sound::FMUSIC_MODULE* songHandle;

// 0 or 255; set by the instrument callbacks (sound thread), read and cleared by the flash sprites.
extern std::atomic<int32_t> instrumentHit33;
extern std::atomic<int32_t> instrumentHit34;
static_assert(std::atomic<int32_t>::is_always_lock_free);

// Slots 0..31; slot 0 is the workPicture of the overlay composite.
extern std::array<picture::Picture, 32> pictureSlots;
// 256 x 256: [s * 256 + c] = min(255, q * q / 128), q = s * c / 128.
extern std::vector<uint8_t> ShadeTable;
void buildShadeTable(std::vector<uint8_t>& table);

// Raw embedded assets (see preparation): 256 x 256 grey bytes and 1200 target columns.
extern std::vector<uint8_t> warpPicture;
extern std::vector<uint8_t> warpTargets;

// The effect objects, owned by the entry for the whole run (null outside it).
extern objects::LightRayEffect* lightRays;
extern objects::DiffusionWarp* diffusionWarp;
extern std::array<objects::ClipPlayer*, 3> clipPlayers;

// MusicClock refresh: row, order, time; level from channels 9 down to 0.
void readMusicClock();
// The level step alone: S = VU(9) + ... + VU(1) in single precision, then
// level = ((VU(0) + S) * 0.5f + level) * 0.8f stored in single precision.
float smoothLevel(float level, const float vu[10]);

}  // namespace halvora::core
