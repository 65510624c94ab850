// The sound layer: module playback, song position and time, channel levels and instrument
// callbacks, with the operation names the core was written against, on libopenmpt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace halvora::sound {

// Where the rendered sound goes and what drives the song clock.
enum class Output {
    Device,     // an SDL2 audio device; falls back to Silent when none can be opened
    Silent,     // no device: a steady clock decides how much has been played
    FixedStep,  // no device: the clock advances only by advanceFixedStep (deterministic)
};

struct SoundConfig {
    Output output = Output::Device;
    int fps = 0;               // FixedStep: frames per second of the presentation
    int startOrder = 0;        // playback begins at this position
    int startRow = 0;
    // FixedStep: receives every rendered stereo slice (interleaved 16-bit, 44.1 kHz), e.g. for capture.
    std::function<void(const int16_t* frames, int count)> sink;
};

// Before FSOUND_Init.
void configureSound(const SoundConfig& config);

// Error codes as reported by FSOUND_GetError.
enum : int {
    FMOD_ERR_NONE = 0,
    FMOD_ERR_BUSY = 1,            // FSOUND_Init while already initialised
    FMOD_ERR_UNINITIALIZED = 2,   // playback before FSOUND_Init
    FMOD_ERR_INIT = 3,
    FMOD_ERR_FILE_NOTFOUND = 9,
    FMOD_ERR_FILE_FORMAT = 10,
    FMOD_ERR_FILE_BAD = 11,
    FMOD_ERR_MEMORY = 12,
    FMOD_ERR_INVALID_PARAM = 14,
};

// The user-visible texts: the message box captions of the sound start-up, and the fixed text of each
// error code ("Unknown error" for codes it does not know).
inline constexpr const char* kVersionErrorCaption = "fmod version error";
inline constexpr const char* kInitErrorCaption = "fmod init error";
inline constexpr const char* kLoadErrorCaption = "fmod load error";
const char* errorText(int code);

struct FMUSIC_MODULE;
// Called from the thread that renders sound; the arguments may be ignored.
using FMUSIC_CALLBACK = void (*)(FMUSIC_MODULE* mod, unsigned char param);

float FSOUND_GetVersion();
int FSOUND_GetError();
bool FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags);
void FSOUND_Close();
// Level of channel 0..9, 0.0 to 1.0, from the latest snapshot; 0 after the song ended.
float FSOUND_GetCurrentVU(int channel);

// A module file of more bytes is refused (FMOD_ERR_FILE_BAD) before any of it is read.
constexpr uintmax_t kModuleSizeLimit = uintmax_t{64} << 20;

// Null on failure, with the error: FMOD_ERR_FILE_NOTFOUND (no such regular file), FMOD_ERR_FILE_FORMAT
// (no format claims its header, or it is empty), FMOD_ERR_FILE_BAD (above the size limit, a read
// error, or a claimed format that fails to load), FMOD_ERR_MEMORY.
FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);
// The same from `size` bytes in memory; the module keeps no reference to them.
FMUSIC_MODULE* loadSongFromMemory(const void* data, size_t size);
bool FMUSIC_FreeSong(FMUSIC_MODULE* mod);
bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* mod, int volume);
// instrument: the module's 1-based instrument number.
bool FMUSIC_SetInstCallback(FMUSIC_MODULE* mod, FMUSIC_CALLBACK callback, int instrument);
bool FMUSIC_PlaySong(FMUSIC_MODULE* mod);
bool FMUSIC_StopSong(FMUSIC_MODULE* mod);
int FMUSIC_GetOrder(FMUSIC_MODULE* mod);  // past the last order (at least 41) once the song ended
int FMUSIC_GetRow(FMUSIC_MODULE* mod);
int FMUSIC_GetTime(FMUSIC_MODULE* mod);
int FMUSIC_GetNumOrders(FMUSIC_MODULE* mod);  // length of the order list; 0 without a module   // audible song time in ms; starts at the start position's own time

// FixedStep: renders the next stretch so that frame k reads the clock after exactly
// floor(k * 44100 / fps) frames. Call once per presentation frame, after reading the clock.
void advanceFixedStep();

}  // namespace halvora::sound
