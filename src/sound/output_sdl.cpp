// An SDL2 audio device (native): SDL's audio thread renders the song buffer by buffer, and the
// clock is anchored at each buffer. ALSA's own error lines are silenced while SDL probes for cards.
//
// Thread contract: SDL's audio thread runs the callback; play() hands over the song under SDL's
// device lock, which the callback holds while it runs. The song's clock is under Song::lock.
#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

#include "sound/song.h"

namespace halvora::sound {

namespace {

constexpr int kDeviceFrames = 1024;  // frames per device callback

// Drops an ALSA library message.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its errors on stderr while SDL probes for cards; a machine without one gets its
// single line from us instead.
void silenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaError);
}

class SdlDevice final : public SoundOutput {
public:
    ~SdlDevice() override {
        if (device_) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void play(Song* song) override {
        SDL_LockAudioDevice(device_);
        current_ = song;
        SDL_UnlockAudioDevice(device_);
    }
    // False when no device opens (SDL's dummy and disk drivers count as none unless allowed).
    bool open(bool allowDummyDriver) {
        const char* driver = SDL_GetCurrentAudioDriver();
        if (!driver || (std::strcmp(driver, "dummy") == 0 && !allowDummyDriver) || std::strcmp(driver, "disk") == 0)
            return false;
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
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    // The frames handed over now are heard after what is still queued (about two device buffers),
    // so the audible position at this moment is one buffer behind what was rendered.
    static void fill(void* user, Uint8* stream, int len) {
        Song* m = static_cast<SdlDevice*>(user)->current_;
        if (!m) {
            std::memset(stream, 0, static_cast<size_t>(len));
            return;
        }
        const int frames = len / 4;
        {
            std::lock_guard<std::mutex> guard(m->lock);
            m->anchorFrames = std::max<int64_t>(0, m->module->rendered() - frames);
            m->anchorLimit = m->module->rendered();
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
    Song* current_ = nullptr;  // under the device lock
};

}  // namespace

std::unique_ptr<SoundOutput> openAudioDevice(bool allowDummyDriver) {
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto device = std::make_unique<SdlDevice>();
    if (!device->open(allowDummyDriver)) return nullptr;  // the destructor quits the subsystem
    return device;
}

}  // namespace halvora::sound
