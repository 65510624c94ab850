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
        configureSound(SoundConfig{.output = Output::FixedStep, .fps = 50, .sink = {}});
        return openOutput(44100, 32, 2);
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
            int lastTime = songTime(song);
            for (int frame = 0; frame < 4; ++frame) {
                advanceFixedStep();
                songOrder(song);
                check(songRow(song) >= 0);
                const int time = songTime(song);
                check(time >= lastTime);
                lastTime = time;
                for (int c = 0; c < 10; ++c) {
                    const float vu = channelLevel(c);
                    check(vu >= 0.0f && vu <= 1.0f);
                }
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
