// The sound layer on libopenmpt: sliced rendering, position snapshots, instrument triggers, outputs.
#include "sound/sound.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <time.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <ostream>
#include <utility>
#include <vector>

#include "sound/sound_internal.h"

namespace halvora::sound {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = kSampleRate;
constexpr int kDeviceFrames = 1024;        // frames per device callback
constexpr int kPulseTargetFrames = 1764;   // what the sound server is asked to keep queued: 40 ms
constexpr int64_t kResyncFrames = 1323;    // 30 ms: a latency reading this far off is a real change
constexpr int64_t kAnchorSmoothing = 16;   // a reading moves the audible position by 1/16 of its error
constexpr int kVuChannels = kLevelChannels;

}  // namespace

struct Song {
    std::unique_ptr<Module> module;
    int64_t fixedSteps = 0;
    // FixedStep: the next step rendered ahead of advanceFixedStep, its sound and instrument triggers
    // held back until then, so that nothing a frame reads changes while it is drawn.
    struct StepAhead {
        bool ready = false;
        std::vector<int16_t> samples;   // interleaved stereo
        std::vector<Trigger> triggers;  // in the order struck
    } ahead;
    int64_t fixedFrames = 0;      // FixedStep: frames the clock has reached, read under `lock`

    // Shared with the readers, under `lock`.
    std::mutex lock;
    bool playing = false;
    int64_t audible = 0;          // highest audible frame count reported so far
    int64_t anchorFrames = 0;     // Device: audible frames at anchorTime ...
    int64_t anchorLimit = 0;      // ... and what the device has been given by then
    Clock::time_point anchorTime;
#ifdef __EMSCRIPTEN__
    double anchorSeconds = 0.0;   // Web Audio: context time at which anchorFrames sound
#endif
    Clock::time_point playStart;  // Silent
};

namespace {

// The layer's one state: SDL's audio subsystem is process-wide, and so is the output it opens.
struct LayerState {
    SoundConfig config;
    int lastError = kErrorNone;
    bool initialised = false;
    Output output = Output::Silent;
    SDL_AudioDeviceID device = 0;
    bool dummyDriverAllowed = false;
    Song* current = nullptr;  // the playing module; changed under the device lock or pulseLock
    int64_t leadFrames = 0;   // real-time clocks read the song this far ahead of what is heard now
    // The sound server output: a writer thread renders and hands the server slice after slice.
#ifndef __EMSCRIPTEN__
    pa_threaded_mainloop* pulseLoop = nullptr;
    pa_context* pulseContext = nullptr;
    pa_stream* pulse = nullptr;
#endif
    std::thread pulseWriter;
    std::mutex pulseLock;            // held by the writer for each slice; guards `current` against it
    std::atomic<bool> pulseStop{false};
    std::atomic<bool> pulseLost{false};  // the server went away; the main thread falls back to Silent
};
LayerState layer;

bool fail(int error) {
    layer.lastError = error;
    return false;
}

// Frames played in the time from `from` to `to` at the output rate.
int64_t elapsedFrames(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() * kRate / 1000000;
}

// Renders up to `target` frames since the start position, in slices, each passed to `sink` if set.
void renderTo(Song& m, int64_t target, const std::function<void(const int16_t*, int)>* sink,
              std::vector<Trigger>* held = nullptr) {
    int16_t slice[2 * kSliceFrames];
    while (m.module->rendered() < target) {
        const int count = static_cast<int>(std::min<int64_t>(kSliceFrames, target - m.module->rendered()));
        m.module->render(slice, count, held);
        if (sink && *sink) (*sink)(slice, count);
    }
}

#ifdef __EMSCRIPTEN__
// Web Audio (SDL's ScriptProcessorNode): each buffer's event carries the context time at which the
// buffer will sound; a wrapper around SDL's handler keeps the latest one for the callback.
void notePlaybackTimes() {
    EM_ASM({
        var node = Module['SDL2'].audio.scriptProcessorNode;
        var fill = node['onaudioprocess'];
        node['onaudioprocess'] = function(e) {
            Module['SDL2'].playbackTime = e['playbackTime'];
            fill(e);
        };
    });
}

// Context time of the buffer being filled now.
double bufferStartSeconds() { return EM_ASM_DOUBLE({ return Module['SDL2'].playbackTime || 0; }); }

// Context time of what the listener hears now: the output timestamp (latency included), moved on by
// the wall clock since it was taken.
double outputSeconds() {
    return EM_ASM_DOUBLE({
        var ctx = Module['SDL2'].audioContext;
        if (ctx.getOutputTimestamp) {
            var t = ctx.getOutputTimestamp();
            if (t.contextTime !== undefined && t.performanceTime > 0)
                return t.contextTime + Math.max(0, performance.now() - t.performanceTime) / 1000;
        }
        return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
    });
}
#endif

#ifndef __EMSCRIPTEN__
// --- Sound server output (PulseAudio, or PipeWire through its PulseAudio protocol) ---

// Wakes the writer (or openPulse) waiting on the server's loop: a state change, room in the stream,
// a timing reply.
void wakePulseWaiter(void*) { pa_threaded_mainloop_signal(layer.pulseLoop, 0); }
void wakeOnContext(pa_context*, void*) { wakePulseWaiter(nullptr); }
void wakeOnStream(pa_stream*, void*) { wakePulseWaiter(nullptr); }
void wakeOnRoom(pa_stream*, size_t, void*) { wakePulseWaiter(nullptr); }
void wakeOnReply(pa_stream*, int, void*) { wakePulseWaiter(nullptr); }

// False once the server connection or the stream has failed or ended. Under the loop's lock.
bool pulseGood() {
    return pa_context_get_state(layer.pulseContext) == PA_CONTEXT_READY &&
           pa_stream_get_state(layer.pulse) == PA_STREAM_READY;
}

// Waits, under the loop's lock, until `ready` holds or the server is lost; false when lost.
template <typename Ready>
bool waitForPulse(Ready ready) {
    while (pulseGood() && !ready()) pa_threaded_mainloop_wait(layer.pulseLoop);
    return pulseGood();
}

// The steady-clock moment of a server time stamp (gettimeofday's clock, on this machine).
Clock::time_point steadyMoment(const timeval& stamp) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const Clock::time_point now = Clock::now();
    const int64_t agoMicroseconds = (int64_t{real.tv_sec} - stamp.tv_sec) * 1000000 + real.tv_nsec / 1000 - stamp.tv_usec;
    return now - std::chrono::microseconds(agoMicroseconds);
}

// The writer thread: renders a slice (silence while no module plays), hands it to the server, then
// asks the server for fresh timing: what it had queued for the stream and the sink's own latency at
// the moment it answered. The frame heard at that moment is what was handed over less that queue,
// so the song clock follows what the listener hears, whatever the server's buffering. Every slice
// takes a fresh answer: libpulse's interpolated latency follows its own model of the sink between
// answers that come seconds apart, and drifted from the sound by up to 20 ms on a busy machine.
// Leaves on pulseStop, or with pulseLost set when the server stops answering.
void pulseWriterLoop() {
    int16_t slice[2 * kSliceFrames];
    while (!layer.pulseStop.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(layer.pulseLock);
        Song* m = layer.current;
        if (m) m->module->render(slice, kSliceFrames);
        else std::fill(std::begin(slice), std::end(slice), int16_t{0});
        pa_threaded_mainloop_lock(layer.pulseLoop);
        bool good = waitForPulse([] { return pa_stream_writable_size(layer.pulse) >= sizeof slice; }) &&
                    pa_stream_write(layer.pulse, slice, sizeof slice, nullptr, 0, PA_SEEK_RELATIVE) == 0;
        pa_operation* request = good ? pa_stream_update_timing_info(layer.pulse, wakeOnReply, nullptr) : nullptr;
        good = good && request != nullptr &&
               waitForPulse([request] { return pa_operation_get_state(request) != PA_OPERATION_RUNNING; });
        if (request) pa_operation_unref(request);
        const pa_timing_info* timing = good ? pa_stream_get_timing_info(layer.pulse) : nullptr;
        pa_timing_info reply{};
        if (timing) reply = *timing;
        pa_threaded_mainloop_unlock(layer.pulseLoop);
        if (!good) {
            layer.pulseLost.store(true);
            return;
        }
        if (!m || !timing || reply.write_index_corrupt || reply.read_index_corrupt) continue;
        const Clock::time_point answered = steadyMoment(reply.timestamp);
        const int64_t queued = (reply.write_index - reply.read_index) / 4 + int64_t(reply.sink_usec) * kRate / 1000000;
        const int64_t rendered = m->module->rendered();
        const int64_t heard = rendered - queued;
        std::lock_guard<std::mutex> position(m->lock);
        // Single answers scatter by a few ms (the sink's latency moves in blocks): the anchor follows
        // them slowly, except at the start and after a jump (an underrun, a server that changed its
        // buffering).
        const int64_t predicted = m->anchorFrames + elapsedFrames(m->anchorTime, answered);
        const int64_t drift = heard - predicted;
        const bool resync = m->anchorLimit == 0 || drift > kResyncFrames || drift < -kResyncFrames;
        m->anchorFrames = std::min(rendered, resync ? heard : predicted + drift / kAnchorSmoothing);
        m->anchorLimit = rendered;
        m->anchorTime = answered;
    }
}

// Stops and frees the server connection, whatever part of it was made. Not under the loop's lock.
void releasePulse() {
    if (layer.pulseLoop) pa_threaded_mainloop_stop(layer.pulseLoop);
    if (layer.pulse) pa_stream_unref(layer.pulse);
    if (layer.pulseContext) {
        pa_context_disconnect(layer.pulseContext);
        pa_context_unref(layer.pulseContext);
    }
    if (layer.pulseLoop) pa_threaded_mainloop_free(layer.pulseLoop);
    layer.pulse = nullptr;
    layer.pulseContext = nullptr;
    layer.pulseLoop = nullptr;
}

// Connects to the server and opens a playback stream; under the loop's lock. False when either fails.
bool connectPulse() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = kPulseTargetFrames * 4;
    attr.prebuf = uint32_t(-1);
    attr.minreq = kSliceFrames * 4;
    attr.fragsize = uint32_t(-1);
    pa_context_set_state_callback(layer.pulseContext, wakeOnContext, nullptr);
    if (pa_context_connect(layer.pulseContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return false;
    pa_context_state_t state;
    while ((state = pa_context_get_state(layer.pulseContext)) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        pa_threaded_mainloop_wait(layer.pulseLoop);
    }
    layer.pulse = pa_stream_new(layer.pulseContext, "presentation", &spec, nullptr);
    if (!layer.pulse) return false;
    pa_stream_set_state_callback(layer.pulse, wakeOnStream, nullptr);
    pa_stream_set_write_callback(layer.pulse, wakeOnRoom, nullptr);
    if (pa_stream_connect_playback(layer.pulse, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
        return false;
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(layer.pulse)) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(streamState)) return false;
        pa_threaded_mainloop_wait(layer.pulseLoop);
    }
    return true;
}

// A stream on the sound server named by the environment (PULSE_SERVER, or the user's own), running
// silence until a module plays; false when there is no server.
bool openPulse() {
    layer.pulseLoop = pa_threaded_mainloop_new();
    if (!layer.pulseLoop) return false;
    layer.pulseContext = pa_context_new(pa_threaded_mainloop_get_api(layer.pulseLoop), "halvora");
    if (!layer.pulseContext || pa_threaded_mainloop_start(layer.pulseLoop) < 0) {
        releasePulse();
        return false;
    }
    pa_threaded_mainloop_lock(layer.pulseLoop);
    const bool connected = connectPulse();
    pa_threaded_mainloop_unlock(layer.pulseLoop);
    if (!connected) {
        releasePulse();
        return false;
    }
    layer.pulseStop = false;
    layer.pulseLost = false;
    layer.pulseWriter = std::thread(pulseWriterLoop);
    return true;
}

void closePulse() {
    if (!layer.pulse) return;
    layer.pulseStop = true;
    layer.pulseWriter.join();
    releasePulse();
}

// The server went away during the show: the song goes on silently on the steady clock from where
// it was heard, after one message.
void fallBackFromPulse(Song* m) {
    closePulse();
    layer.pulseLost = false;
    layer.output = Output::Silent;
    std::fprintf(stderr, "halvora: the sound server went away, playing on without sound\n");
    if (!m) return;
    std::lock_guard<std::mutex> guard(m->lock);
    m->playStart = Clock::now() - std::chrono::microseconds(m->audible * 1000000 / kRate);
}

// Drops an ALSA library message.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its errors on stderr while SDL probes for cards; a machine without one gets its
// single line from us instead.
void silenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(ignoreAlsaError);
}
#else
// In a browser Web Audio, through SDL, is the only output: no sound server, no ALSA.
bool openPulse() { return false; }
void closePulse() {}
void fallBackFromPulse(Song*) {}
void silenceAlsa() {}
#endif

// SDL's audio thread: the frames handed over now are heard after what is still queued (about two
// device buffers), so the audible position at this moment is one buffer behind what was rendered.
void deviceCallback(void*, Uint8* stream, int len) {
    Song* m = layer.current;
    if (!m) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const int frames = len / 4;
    {
        std::lock_guard<std::mutex> guard(m->lock);
#ifdef __EMSCRIPTEN__
        // Web Audio: the buffer filled now sounds from its playback time on.
        m->anchorFrames = m->module->rendered();
        m->anchorSeconds = bufferStartSeconds();
        m->anchorLimit = m->module->rendered() + frames;
#else
        m->anchorFrames = std::max<int64_t>(0, m->module->rendered() - frames);
        m->anchorLimit = m->module->rendered();
#endif
        m->anchorTime = Clock::now();
    }
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    for (int done = 0; done < frames;) {
        const int count = std::min(kSliceFrames, frames - done);
        m->module->render(out + 2 * done, count);
        done += count;
    }
}

// An SDL2 audio device, or false when none can be opened (SDL's dummy and disk drivers count as none).
bool openDevice() {
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || (std::strcmp(driver, "dummy") == 0 && !layer.dummyDriverAllowed) || std::strcmp(driver, "disk") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = deviceCallback;
    SDL_AudioSpec have{};
    layer.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (layer.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
#ifdef __EMSCRIPTEN__
    notePlaybackTimes();
#endif
    SDL_PauseAudioDevice(layer.device, 0);
    return true;
}

// Sets the module the output plays, out of the audio thread's way.
void setCurrent(Song* m) {
    std::lock_guard<std::mutex> guard(layer.pulseLock);
    if (layer.device) SDL_LockAudioDevice(layer.device);
    layer.current = m;
    if (layer.device) SDL_UnlockAudioDevice(layer.device);
}

// The snapshot at the audible position, and that position in frames since the start position.
Snapshot readPosition(Song& m, int64_t& audible) {
    if (layer.pulseLost.load()) fallBackFromPulse(&m);
    int64_t frames = 0;
    if (m.playing && layer.output == Output::Silent) {
        frames = elapsedFrames(m.playStart, Clock::now()) + layer.leadFrames;
        frames -= frames % kSliceFrames;  // whole slices only: at most 5.8 ms behind the clock
        renderTo(m, frames, nullptr);
    }
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.playing && layer.output == Output::FixedStep) frames = m.fixedFrames;
    if (m.playing && layer.output == Output::Device) {
#ifdef __EMSCRIPTEN__
        const auto sinceAnchor = static_cast<int64_t>((outputSeconds() - m.anchorSeconds) * kRate);
        frames = std::min(m.anchorLimit, m.anchorFrames + sinceAnchor);
#else
        frames = std::min(m.anchorLimit, m.anchorFrames + elapsedFrames(m.anchorTime, Clock::now()) + layer.leadFrames);
#endif
    }
    if (m.playing) m.audible = std::max(m.audible, frames);
    audible = m.audible;
    return m.module->snapshotAt(m.audible);
}

void resetPosition(Song& m) {
    std::lock_guard<std::mutex> guard(m.lock);
    m.audible = 0;
    m.fixedFrames = 0;
    m.anchorFrames = 0;
    m.anchorLimit = 0;
    m.anchorTime = Clock::now();
    m.playStart = m.anchorTime;
}

// Moves the module to the configured start position and resets the playback state there.
int rewind(Song& m) {
    const int error = m.module->startAt(layer.config.startOrder, layer.config.startRow);
    m.fixedSteps = 0;
    m.ahead.ready = false;
    resetPosition(m);
    return error;
}

// A song around a loaded module, or null with the error code.
Song* adopt(int error, std::unique_ptr<Module> module) {
    layer.lastError = error;
    if (error != kErrorNone) return nullptr;
    try {
        auto song = std::make_unique<Song>();
        song->module = std::move(module);
        resetPosition(*song);
        return song.release();
    } catch (const std::bad_alloc&) {
        layer.lastError = kErrorMemory;
        return nullptr;
    }
}

}  // namespace

void configureSound(const SoundConfig& soundConfig) { layer.config = soundConfig; }

Output activeOutput() { return layer.output; }

void allowDummyAudioDriver(bool allow) { layer.dummyDriverAllowed = allow; }

float layerVersion() { return 3.75f; }

int soundError() { return layer.lastError; }

bool openOutput(int, int, unsigned int) {
    if (layer.initialised) return fail(kErrorBusy);
    if (layer.config.output == Output::FixedStep && layer.config.fps <= 0) return fail(kErrorInvalidParam);
    layer.output = layer.config.output;
    if (layer.output == Output::Device && !openPulse() && !openDevice()) {
        std::fprintf(stderr, "halvora: no audio device, playing without sound\n");
        layer.output = Output::Silent;
    }
    layer.initialised = true;
    layer.lastError = kErrorNone;
    return true;
}

void closeOutput() {
    if (!layer.initialised) return;
    if (layer.current) stopSong(layer.current);
    closePulse();
    if (layer.device) {
        SDL_CloseAudioDevice(layer.device);
        layer.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    layer.initialised = false;
}

float channelLevel(int channel) {
    if (!layer.current || channel < 0 || channel >= kVuChannels) return 0.0f;
    int64_t audible = 0;
    return readPosition(*layer.current, audible).levels[channel];
}

Song* loadSong(const char* name) {
    std::unique_ptr<Module> module;
    const int error = Module::loadFile(name, module);
    return adopt(error, std::move(module));
}

Song* loadSongFromMemory(const void* data, size_t size) {
    std::unique_ptr<Module> module;
    const int error = Module::loadMemory(data, size, module);
    return adopt(error, std::move(module));
}

bool freeSong(Song* mod) {
    if (!mod) return fail(kErrorInvalidParam);
    stopSong(mod);
    delete mod;
    return true;
}

bool setSongVolume(Song* mod, int volume) {
    if (!mod || volume < 0 || volume > 255) return fail(kErrorInvalidParam);
    mod->module->setVolume(volume);
    return true;
}

bool setInstrumentCallback(Song* mod, int instrument, TriggerCallback callback, void* user) {
    if (!mod || !mod->module->setTrigger(instrument, callback, user)) return fail(kErrorInvalidParam);
    return true;
}

bool playSong(Song* mod) {
    if (!layer.initialised) return fail(kErrorUninitialized);
    if (!mod) return fail(kErrorInvalidParam);
    if (layer.current) stopSong(layer.current);
    const int error = rewind(*mod);
    if (error != kErrorNone) return fail(error);
    {
        std::lock_guard<std::mutex> guard(mod->lock);
        mod->playing = true;
    }
    setCurrent(mod);
    return true;
}

bool stopSong(Song* mod) {
    if (!mod) return fail(kErrorInvalidParam);
    if (mod != layer.current) return true;
    int64_t audible = 0;
    readPosition(*mod, audible);
    setCurrent(nullptr);
    std::lock_guard<std::mutex> guard(mod->lock);
    mod->playing = false;
    return true;
}

int songOrder(Song* mod) {
    if (!mod) return 0;
    int64_t audible = 0;
    return readPosition(*mod, audible).order;
}

int songRow(Song* mod) {
    if (!mod) return 0;
    int64_t audible = 0;
    return readPosition(*mod, audible).row;
}

int songTime(Song* mod) {
    if (!mod) return 0;
    int64_t audible = 0;
    readPosition(*mod, audible);
    return static_cast<int>((mod->module->startFrames() + audible) * 1000 / kRate);
}

int songOrderCount(Song* mod) { return mod ? mod->module->orderCount() : 0; }

void setClockLead(int microseconds) { layer.leadFrames = int64_t{microseconds} * kRate / 1000000; }

void renderFixedStepAhead() {
    Song* m = layer.current;
    if (!m || layer.output != Output::FixedStep || m->ahead.ready) return;
    m->ahead.samples.clear();
    m->ahead.triggers.clear();
    const std::function<void(const int16_t*, int)> keep = [m](const int16_t* slice, int count) {
        m->ahead.samples.insert(m->ahead.samples.end(), slice, slice + 2 * count);
    };
    renderTo(*m, (m->fixedSteps + 1) * kRate / layer.config.fps, &keep, &m->ahead.triggers);
    m->ahead.ready = true;
}

void advanceFixedStep() {
    Song* m = layer.current;
    if (!m || layer.output != Output::FixedStep) return;
    renderFixedStepAhead();
    ++m->fixedSteps;
    m->ahead.ready = false;
    for (size_t at = 0; at < m->ahead.samples.size() && layer.config.sink; at += 2 * kSliceFrames) {
        const size_t count = std::min<size_t>(2 * kSliceFrames, m->ahead.samples.size() - at) / 2;
        layer.config.sink(m->ahead.samples.data() + at, static_cast<int>(count));
    }
    for (const Trigger& trigger : m->ahead.triggers) trigger.fire();
    std::lock_guard<std::mutex> guard(m->lock);
    m->fixedFrames = m->module->rendered();
}

}  // namespace halvora::sound
