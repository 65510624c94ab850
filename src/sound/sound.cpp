// The sound layer's calls: the output, the songs and their playback, the reading of a frame.
//
// Thread contract: the calls run on the frame loop's thread; the layer's one state below is theirs.
// The outputs render on threads of their own (song.h says what they share).
#include "sound/sound.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "sound/clock.h"
#include "sound/song.h"
#include "sound/sound_internal.h"

namespace halvora::sound {

namespace {

// The layer's one state: the process has one output (SDL's audio subsystem is process-wide), and the
// layer's free functions (openOutput ... closeOutput, the song verbs) all reach it. Why each field stays:
struct LayerState {
    SoundConfig config;                   // what openOutput was given; the song verbs read its output and rate
    int lastError = kErrorNone;           // soundError() answers after any verb, as the error table needs
    std::string lastReason;               // the latest failed load's file and why, when it could not be read
    bool open = false;                    // openOutput / closeOutput pair up once per process
    Output output = Output::Silent;       // which of the outputs below the verbs drive
    std::unique_ptr<SoundOutput> device;  // the one output device (null for the fixed step)
    bool dummyDriverAllowed = false;      // SDL's dummy driver: a per-process choice made before the first open
    Song* current = nullptr;              // the playing song, which the output's callback renders
    int64_t leadFrames = 0;               // the audio-latency lead, kept for a device opened after it is set
    SteadyClock::time_point (*timeSource)() = nullptr;  // useTimeSource: a clock in place of the steady clock
};
LayerState layer;

bool fail(int error) {
    layer.lastError = error;
    return false;
}

// Moves the module to the configured start position and resets the playback state there.
int rewind(Song& m) {
    const int error = m.module->startAt(layer.config.startOrder, layer.config.startRow);
    m.fixedSteps = 0;
    m.ahead.ready = false;
    resetClock(m);
    return error;
}

// A song around a loaded module, or null with the error code.
Song* adopt(int error, std::unique_ptr<Module> module) {
    layer.lastError = error;
    if (error != kErrorNone) return nullptr;
    try {
        auto song = std::make_unique<Song>();
        song->module = std::move(module);
        resetClock(*song);
        return song.release();
    } catch (const std::bad_alloc&) {
        layer.lastError = kErrorMemory;
        return nullptr;
    }
}

}  // namespace

SteadyClock::time_point clockNow() { return layer.timeSource ? layer.timeSource() : SteadyClock::now(); }

Output activeOutput() { return layer.output; }

void allowDummyAudioDriver(bool allow) { layer.dummyDriverAllowed = allow; }

void useTimeSource(SteadyClock::time_point (*now)()) { layer.timeSource = now; }

float layerVersion() { return 3.75f; }

int soundError() { return layer.lastError; }

const char* soundErrorReason() { return layer.lastReason.c_str(); }

bool openOutput(const SoundConfig& config) {
    if (layer.open) return fail(kErrorBusy);
    if (config.output == Output::FixedStep && config.fps <= 0) return fail(kErrorInvalidParam);
    layer.config = config;
    layer.output = config.output;
    if (layer.output == Output::Device) {
        bool unanswered = false;
        layer.device = openSoundServer(unanswered);
        // SDL's drivers (ALSA's default device too) would wait on a server that does not answer.
        if (!layer.device && !unanswered) layer.device = openAudioDevice(layer.dummyDriverAllowed);
        if (!layer.device) {
            std::fprintf(stderr, "halvora: no audio device, playing without sound\n");
            layer.output = Output::Silent;
        }
    }
    if (layer.output == Output::Silent && !(layer.device = openSilentOutput())) return fail(kErrorInit);
    if (layer.device) layer.device->leadFrames = layer.leadFrames;
    layer.open = true;
    layer.lastError = kErrorNone;
    return true;
}

void closeOutput() {
    if (!layer.open) return;
    if (layer.current) stopSong(layer.current);
    layer.device.reset();
    layer.open = false;
}

Song* loadSong(const char* name) {
    std::unique_ptr<Module> module;
    const int error = Module::loadFile(name, module, &layer.lastReason);
    return adopt(error, std::move(module));
}

Song* loadSongFromMemory(const void* data, size_t size) {
    layer.lastReason.clear();
    std::unique_ptr<Module> module;
    const int error = Module::loadMemory(data, size, module);
    return adopt(error, std::move(module));
}

bool freeSong(Song* song) {
    if (!song) return fail(kErrorInvalidParam);
    stopSong(song);
    delete song;
    return true;
}

bool setSongVolume(Song* song, int volume) {
    if (!song || volume < 0 || volume > 255) return fail(kErrorInvalidParam);
    song->module->setVolume(volume);
    return true;
}

bool setInstrumentCallback(Song* song, int instrument, TriggerCallback callback, void* user) {
    if (!song || !song->module->setTrigger(instrument, callback, user)) return fail(kErrorInvalidParam);
    return true;
}

bool playSong(Song* song) {
    if (!layer.open) return fail(kErrorUninitialized);
    if (!song) return fail(kErrorInvalidParam);
    if (layer.current) stopSong(layer.current);
    if (const int error = rewind(*song); error != kErrorNone) return fail(error);
    {
        std::lock_guard<std::mutex> guard(song->lock);
        song->playing = true;
    }
    layer.current = song;
    if (layer.device) layer.device->play(song);
    return true;
}

bool stopSong(Song* song) {
    if (!song) return fail(kErrorInvalidParam);
    if (song != layer.current) return true;
    readClock(*song, layer.device.get(), true);  // the clock stays where it was heard last
    if (layer.device) layer.device->play(nullptr);
    layer.current = nullptr;
    std::lock_guard<std::mutex> guard(song->lock);
    song->playing = false;
    return true;
}

int songOrderCount(Song* song) { return song ? song->module->playableOrders() : 0; }

int songOrderRows(Song* song, int order) { return song ? song->module->orderRows(order) : 0; }

SongReading readSong(Song* song) {
    if (!song) return SongReading{};
    return readClock(*song, layer.device.get(), song == layer.current);
}

void setClockLead(int microseconds) {
    layer.leadFrames = int64_t{microseconds} * kSampleRate / 1000000;
    if (layer.device) layer.device->leadFrames = layer.leadFrames;
}

void renderFixedStepAhead() {
    if (layer.current && layer.output == Output::FixedStep) renderStepAhead(*layer.current, layer.config.fps);
}

void advanceFixedStep() {
    if (layer.current && layer.output == Output::FixedStep)
        advanceStep(*layer.current, layer.config.fps, layer.config.sink);
}

}  // namespace halvora::sound
