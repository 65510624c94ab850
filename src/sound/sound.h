// The sound layer: module playback, song position and time, channel levels and instrument
// callbacks, with the operation names the core was written against, on libopenmpt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "sound/errors.h"
#include "sound/module.h"

namespace halvora::sound {

// Where the rendered sound goes and what drives the song clock.
enum class Output {
    Device,     // the sound server, else an SDL2 audio device; Silent (with a message) when neither opens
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

// Before openOutput.
void configureSound(const SoundConfig& config);

// The user-visible texts: the message box captions of the sound start-up, and the fixed text of each
// error code ("Unknown error" for codes it does not know).
inline constexpr const char* kVersionErrorCaption = "fmod version error";
inline constexpr const char* kInitErrorCaption = "fmod init error";
inline constexpr const char* kLoadErrorCaption = "fmod load error";
const char* errorText(int code);

// A loaded module and its playback.
struct Song;

// The layer's version number, checked against 3.5 at start-up (FSOUND_GetVersion).
float layerVersion();
// The error code of the latest failed call (FSOUND_GetError).
int soundError();
// Opens the configured output: a device, the silent clock or the fixed-step clock (FSOUND_Init).
bool openOutput(int mixRate, int maxSoftwareChannels, unsigned int flags);
// Stops playback and closes the output (FSOUND_Close).
void closeOutput();
// Level of channel 0..9, 0.0 to 1.0, from the latest snapshot; 0 after the song ended (FSOUND_GetCurrentVU).
float channelLevel(int channel);

// Loads a module file (FMUSIC_LoadSong). Null on failure, with the error: kErrorFileNotFound (no such
// regular file), kErrorFileFormat (no format claims its header, or it is empty), kErrorFileBad (above
// the size limit, a read error, or a claimed format that fails to load), kErrorMemory.
Song* loadSong(const char* name);
// The same from `size` bytes in memory; the module keeps no reference to them.
Song* loadSongFromMemory(const void* data, size_t size);
// Stops and frees a module (FMUSIC_FreeSong).
bool freeSong(Song* song);
// Volume 0..255 of the whole module (FMUSIC_SetMasterVolume).
bool setSongVolume(Song* song, int volume);
// The trigger for notes of one instrument, 1-based: callback(user, instrument) on the thread that
// renders sound (FMUSIC_SetInstCallback). Set before playSong.
bool setInstrumentCallback(Song* song, int instrument, TriggerCallback callback, void* user);
// Starts playback at the configured start position (FMUSIC_PlaySong).
bool playSong(Song* song);
// Stops playback (FMUSIC_StopSong).
bool stopSong(Song* song);
// The audible order; past the last order (at least 41) once the song ended (FMUSIC_GetOrder).
int songOrder(Song* song);
// The audible row, 0..127 (FMUSIC_GetRow).
int songRow(Song* song);
// The audible song time in ms; starts at the start position's own time (FMUSIC_GetTime).
int songTime(Song* song);
// The length of the order list; 0 without a module (FMUSIC_GetNumOrders).
int songOrderCount(Song* song);

// Real-time outputs: the clock reads the song as it will be heard this many microseconds from now
// (negative: as it was heard before now), e.g. the delay until a frame drawn now reaches the screen.
void setClockLead(int microseconds);

// FixedStep: renders the next stretch so that frame k reads the clock after exactly
// floor(k * 44100 / fps) frames. Call once per presentation frame, after reading the clock.
void advanceFixedStep();
// FixedStep: renders that next stretch ahead, on any one thread, while the frame is drawn: the
// clock, the levels, the instrument callbacks and the sound sink see none of it until
// advanceFixedStep, which then does not render it again. Nothing else may call the layer for the
// same module while it runs, except the readers (songOrder, songRow, songTime, channelLevel).
void renderFixedStepAhead();

}  // namespace halvora::sound
