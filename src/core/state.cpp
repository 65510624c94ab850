// Program-wide state of the presentation, the MusicClock refresh and the ShadeTable.
#include "core/core.h"

namespace halvora::core {

// Zero or null until start-up sets them. The scene blocks test the object pointers before every
// use.
int32_t screenWidth = 0;
int32_t screenHeight = 0;
uint32_t* ScreenBuffer = nullptr;
MusicClock musicClock;
sound::FMUSIC_MODULE* songHandle = nullptr;
std::atomic<int32_t> instrumentHit33{0};
std::atomic<int32_t> instrumentHit34{0};
std::array<picture::Picture, 32> pictureSlots;
std::vector<uint8_t> ShadeTable;
std::vector<uint8_t> warpPicture;
std::vector<uint8_t> warpTargets;
objects::LightRayEffect* lightRays = nullptr;
objects::DiffusionWarp* diffusionWarp = nullptr;
std::array<objects::ClipPlayer*, 3> clipPlayers{};

float smoothLevel(float level, const float vu[10]) {
    float s = vu[9];
    for (int c = 8; c >= 1; --c) s = static_cast<float>(static_cast<double>(vu[c]) + s);
    return static_cast<float>(
        ((static_cast<double>(vu[0]) + s) * double(0.5f) + level) * double(0.8f));
}

void readMusicClock() {
    musicClock.row = sound::FMUSIC_GetRow(songHandle);
    musicClock.order = sound::FMUSIC_GetOrder(songHandle);
    musicClock.time = sound::FMUSIC_GetTime(songHandle);
    float vu[10];
    for (int c = 9; c >= 0; --c) vu[c] = sound::FSOUND_GetCurrentVU(c);
    musicClock.level = smoothLevel(musicClock.level, vu);
}

// Entry s * 256 + c is ((s * c / 128)^2 / 128), clamped to 255. For s 64 and c 128: q is 64 and v
// is 32. For s 128 and c 200: q is 200, and v is 312, clamped to 255.
void buildShadeTable(std::vector<uint8_t>& table) {
    table.assign(256 * 256, 0);
    for (int s = 0; s < 256; ++s) {
        for (int c = 0; c < 256; ++c) {
            const int q = (s * c) / 128;
            const int v = (q * q) / 128;
            table[static_cast<size_t>(s) * 256 + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

}  // namespace halvora::core
