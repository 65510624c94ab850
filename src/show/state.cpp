// The MusicClock refresh, the instrument flags and the ShadeTable.
#include "show/stage.h"

namespace halvora::show {

void noteInstrumentHit(void* user, int instrument) {
    InstrumentHits& hits = *static_cast<InstrumentHits*>(user);
    (instrument == 33 ? hits.hit33 : hits.hit34).store(255, std::memory_order_relaxed);
}

float smoothLevel(float level, const float vu[10]) {
    float s = vu[9];
    for (int c = 8; c >= 1; --c) s = static_cast<float>(static_cast<double>(vu[c]) + s);
    return static_cast<float>(
        ((static_cast<double>(vu[0]) + s) * double(0.5f) + level) * double(0.8f));
}

void readMusicClock(const sound::SongReading& reading, MusicClock& clock) {
    clock.row = reading.row;
    clock.order = reading.order;
    clock.time = reading.time;
    float vu[10];
    for (int c = 9; c >= 0; --c) vu[c] = reading.levels[static_cast<size_t>(c)];
    clock.level = smoothLevel(clock.level, vu);
}

void buildShadeTable(std::vector<uint8_t>& table) {
    table.assign(kShadeTableBytes, 0);
    for (int s = 0; s < 256; ++s) {
        for (int c = 0; c < 256; ++c) {
            const int q = (s * c) / 128;
            const int v = (q * q) / 128;
            table[static_cast<size_t>(s) * 256 + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

}  // namespace halvora::show
