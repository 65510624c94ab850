// The browser's output: SDL's audio device on Web Audio (a ScriptProcessorNode). Each buffer's
// event carries the context time at which the buffer will sound, and the clock is anchored there;
// what the listener hears now comes from the context's output timestamp. No sound server, no ALSA.
//
// Without a device, a timer renders the song silently as the steady clock reaches it.
//
// Thread contract: the browser's one thread runs the audio callback, the timer and the frame loop.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <cstring>

#include "sound/song.h"

namespace halvora::sound {

namespace {

constexpr int kDeviceFrames = 1024;  // frames per device callback

// A wrapper around SDL's handler keeps the latest buffer's playback time for the callback.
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

class WebAudioDevice final : public SoundOutput {
public:
    ~WebAudioDevice() override {
        if (device_) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void play(Song* song) override {
        SDL_LockAudioDevice(device_);
        current_ = song;
        SDL_UnlockAudioDevice(device_);
    }
    // The context's clock, not the steady clock; the lead (audio-latency) as on the desktop.
    int64_t heardFrames(const Song& song, int64_t lead) const override {
        const auto sinceAnchor = static_cast<int64_t>((outputSeconds() - song.anchorSeconds) * kSampleRate);
        return std::min(song.anchorLimit, song.anchorFrames + sinceAnchor + lead);
    }
    bool open() {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = kDeviceFrames;
        want.callback = fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        notePlaybackTimes();
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    // The buffer filled now sounds from its playback time on.
    static void fill(void* user, Uint8* stream, int len) {
        Song* m = static_cast<WebAudioDevice*>(user)->current_;
        if (!m) {
            std::memset(stream, 0, static_cast<size_t>(len));
            return;
        }
        const int frames = len / 4;
        {
            std::lock_guard<std::mutex> guard(m->lock);
            m->anchorFrames = m->module->rendered();
            m->anchorSeconds = bufferStartSeconds();
            m->anchorLimit = m->module->rendered() + frames;
            m->anchorTime = SteadyClock::now();
        }
        int16_t* out = reinterpret_cast<int16_t*>(stream);
        for (int done = 0; done < frames;) {
            const int count = std::min(kSliceFrames, frames - done);
            m->module->render(out + 2 * done, count);
            done += count;
        }
    }

    SDL_AudioDeviceID device_ = 0;
    Song* current_ = nullptr;
};

}  // namespace

std::unique_ptr<SoundOutput> openAudioDevice(bool) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto device = std::make_unique<WebAudioDevice>();
    if (!device->open()) return nullptr;
    return device;
}

// No device: the browser's one thread renders the song on a timer, as the steady clock reaches it.
class WebSilentOutput final : public SoundOutput {
public:
    WebSilentOutput() : timer_(emscripten_set_interval(tick, 2.0, this)) {}
    ~WebSilentOutput() override { emscripten_clear_interval(timer_); }
    void play(Song* song) override {
        current_ = song;
        tick(this);
    }
    // Whole slices only, as the native silent output.
    int64_t heardFrames(const Song& song, int64_t lead) const override {
        const int64_t frames = SoundOutput::heardFrames(song, lead);
        return frames - frames % kSliceFrames;
    }

private:
    static void tick(void* user) {
        auto* self = static_cast<WebSilentOutput*>(user);
        if (self->current_) renderSteadySlices(*self->current_, self->leadFrames.load(), [](const int16_t*, int) {});
    }
    long timer_;
    Song* current_ = nullptr;
};

std::unique_ptr<SoundOutput> openSilentOutput() { return std::make_unique<WebSilentOutput>(); }

// In a browser Web Audio is the only output: no sound server.
std::unique_ptr<SoundOutput> openSoundServer(bool& unanswered) {
    unanswered = false;
    return nullptr;
}

}  // namespace halvora::sound
