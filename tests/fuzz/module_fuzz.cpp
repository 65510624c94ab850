// libFuzzer target: the sound layer's module loading on arbitrary bytes, then a few slices of play.
// Nothing may be thrown; every input gives a module or a load error, and a module plays and frees.
#include <cstddef>
#include <cstdint>

#include "sound/sound.h"

using namespace halvora::sound;

static void onStrike(void*, int) {}

static void check(bool condition) {
    if (!condition) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        return openOutput(SoundConfig{.output = Output::FixedStep, .fps = 50, .sink = {}});
    }();
    check(ready);
    try {
        Song* song = loadSongFromMemory(data, size);
        const int error = soundError();
        if (!song) {
            check(error == kErrorFileFormat || error == kErrorFileBad || error == kErrorMemory);
            return 0;
        }
        check(error == kErrorNone);
        check(setInstrumentCallback(song, 1, onStrike, nullptr) && setInstrumentCallback(song, 33, onStrike, nullptr));
        if (playSong(song)) {
            int lastTime = readSong(song).time;
            for (int frame = 0; frame < 4; ++frame) {
                advanceFixedStep();
                const SongReading reading = readSong(song);
                check(reading.row >= 0);
                check(reading.time >= lastTime);
                lastTime = reading.time;
                for (const float level : reading.levels) check(level >= 0.0f && level <= 1.0f);
            }
        } else {
            check(soundError() == kErrorFileBad || soundError() == kErrorMemory);
        }
        check(freeSong(song));
    } catch (...) {
        check(false);
    }
    return 0;
}
