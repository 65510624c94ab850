// libFuzzer target: the sound layer's module loading on arbitrary bytes, then a few slices of play.
// Nothing may be thrown; every input gives a module or a load error, and a module plays and frees.
#include <cstddef>
#include <cstdint>

#include "sound/sound.h"

using namespace halvora::sound;

static void onStrike(FMUSIC_MODULE*, unsigned char) {}

static void check(bool condition) {
    if (!condition) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        configureSound(SoundConfig{.output = Output::FixedStep, .fps = 50, .sink = {}});
        return FSOUND_Init(44100, 32, 2);
    }();
    check(ready);
    try {
        FMUSIC_MODULE* song = loadSongFromMemory(data, size);
        const int error = FSOUND_GetError();
        if (!song) {
            check(error == FMOD_ERR_FILE_FORMAT || error == FMOD_ERR_FILE_BAD || error == FMOD_ERR_MEMORY);
            return 0;
        }
        check(error == FMOD_ERR_NONE);
        check(FMUSIC_SetInstCallback(song, onStrike, 1) && FMUSIC_SetInstCallback(song, onStrike, 33));
        if (FMUSIC_PlaySong(song)) {
            int lastTime = FMUSIC_GetTime(song);
            for (int frame = 0; frame < 4; ++frame) {
                advanceFixedStep();
                FMUSIC_GetOrder(song);
                check(FMUSIC_GetRow(song) >= 0);
                const int time = FMUSIC_GetTime(song);
                check(time >= lastTime);
                lastTime = time;
                for (int c = 0; c < 10; ++c) {
                    const float vu = FSOUND_GetCurrentVU(c);
                    check(vu >= 0.0f && vu <= 1.0f);
                }
            }
        } else {
            check(FSOUND_GetError() == FMOD_ERR_FILE_BAD || FSOUND_GetError() == FMOD_ERR_MEMORY);
        }
        check(FMUSIC_FreeSong(song));
    } catch (...) {
        check(false);
    }
    return 0;
}
