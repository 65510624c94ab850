// The sound layer: plays a module on the sound server, an audio device, silently on the steady
// clock, or step by step for captures; tells each frame where the song is.
//
//   openOutput(config);                 // the output and the start position
//   Song* song = loadSong("song.it");   // null: soundError() says why (texts.h has its text)
//   setInstrumentCallback(song, 33, onStrike, &flags);
//   playSong(song);
//   SongReading now = readSong(song);   // once per frame: order, row, time and levels together
//   ...
//   freeSong(song);
//   closeOutput();
//
// Thread contract: every call here is made from one thread (the frame loop's), except
// renderFixedStepAhead (see there). Instrument callbacks run on the thread that renders sound.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "sound/errors.h"
#include "sound/module.h"
#include "sound/texts.h"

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

// A loaded module and its playback.
struct Song;

// Where the song is for one frame, all from one snapshot of the playback.
struct SongReading {
    int32_t order = 0;  // past the last order (at least 41) once the song ended
    int32_t row = 0;    // 0..127
    int32_t time = 0;   // song time in ms; starts at the start position's own time
    std::array<float, kLevelChannels> levels{};  // channels 0..9, 0.0 to 1.0; 0 unless playing and not ended
};

// The layer's version number, checked against 3.5 at start-up.
float layerVersion();
// The error code of the latest failed call.
int soundError();
// Where the latest failed loadSong found its file but could not read it: the file's name and why
// ("song.it: Permission denied", "song.it: is a folder"); empty otherwise.
const char* soundErrorReason();
// Opens the output `config` names: a device, the silent clock or the fixed-step clock.
bool openOutput(const SoundConfig& config);
// Stops playback and closes the output; waits for a sound server 1 s at most.
void closeOutput();

// Loads a module file. Null on failure, with the error: kErrorFileNotFound (no such file),
// kErrorFileFormat (no format claims its header, or it is empty), kErrorFileBad (not a regular file,
// not readable, above the size limit, a read error, or a claimed format that fails to load; see
// soundErrorReason), kErrorMemory.
Song* loadSong(const char* name);
// The same from `size` bytes in memory; the module keeps no reference to them.
Song* loadSongFromMemory(const void* data, size_t size);
// Stops and frees a module.
bool freeSong(Song* song);
// Volume 0..255 of the whole module.
bool setSongVolume(Song* song, int volume);
// The trigger for notes of one instrument, 1-based: callback(user, instrument) on the thread that
// renders sound. Set before playSong.
bool setInstrumentCallback(Song* song, int instrument, TriggerCallback callback, void* user);
// Starts playback at the configured start position.
bool playSong(Song* song);
// Stops playback; never waits on a sound server.
bool stopSong(Song* song);
// The orders that can be played: the order list up to its last order with a pattern of rows
// (markers and missing patterns after it do not count); 0 without a module.
int songOrderCount(Song* song);
// The rows of the pattern at `order`; 0 for an order-list marker, a missing pattern, no module.
int songOrderRows(Song* song, int order);

// Where the song is now; an empty reading without a module.
SongReading readSong(Song* song);

// Real-time outputs: the clock reads the song as it will be heard this many microseconds from now
// (negative: as it was heard before now), e.g. the delay until a frame drawn now reaches the screen.
void setClockLead(int microseconds);

// FixedStep: renders the next stretch so that frame k reads the clock after exactly
// floor(k * 44100 / fps) frames. Call once per presentation frame, after reading the clock.
void advanceFixedStep();
// FixedStep: renders that next stretch ahead, on any one thread, while the frame is drawn: the
// clock, the levels, the instrument callbacks and the sound sink see none of it until
// advanceFixedStep, which then does not render it again. Nothing else may call the layer for the
// same module while it runs, except readSong.
void renderFixedStepAhead();

}  // namespace halvora::sound
