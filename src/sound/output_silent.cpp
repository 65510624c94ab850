// The silent output: no device; a thread of its own renders the song as the steady clock reaches
// it, so that the position, the levels and the instrument triggers move as if it were heard.
//
// Thread contract: the renderer thread renders the song under `renderLock`, held for one batch of
// slices at a time; play() takes the same lock to hand over a song. Nothing else is shared. A stop
// of the process is not played through when it resumes (kClockGap).
#include <condition_variable>
#include <thread>

#include "sound/song.h"

namespace halvora::sound {

namespace {

// A slice lasts 5.8 ms: waking every 2 ms keeps the rendered sound at most a slice ahead of the clock.
constexpr auto kWakeEvery = std::chrono::milliseconds(2);

class SilentOutput final : public SoundOutput {
public:
    SilentOutput() : renderer_([this] { run(); }) {}
    ~SilentOutput() override {
        {
            std::lock_guard<std::mutex> guard(wakeLock_);
            stop_ = true;
        }
        wake_.notify_all();
        renderer_.join();
    }
    // The song's first slices are rendered at once, so that the clock reads them from the start.
    void play(Song* song) override {
        std::lock_guard<std::mutex> guard(renderLock_);
        current_ = song;
        lastWake_ = clockNow();
        if (current_) renderSteadySlices(*current_, leadFrames.load(), [](const int16_t*, int) {});
    }
    // Whole slices only (at most 5.8 ms behind the clock): the snapshot at the position is then
    // the one taken exactly there.
    int64_t heardFrames(const Song& song, int64_t lead) const override {
        const int64_t frames = SoundOutput::heardFrames(song, lead);
        return frames - frames % kSliceFrames;
    }

private:
    void run() {
        std::unique_lock<std::mutex> wait(wakeLock_);
        while (!stop_) {
            wait.unlock();
            {
                std::lock_guard<std::mutex> guard(renderLock_);
                if (current_) {
                    skipClockGap(*current_, lastWake_);
                    renderSteadySlices(*current_, leadFrames.load(), [](const int16_t*, int) {});
                }
            }
            wait.lock();
            wake_.wait_for(wait, kWakeEvery, [this] { return stop_; });
        }
    }

    std::mutex renderLock_;
    Song* current_ = nullptr;
    SteadyClock::time_point lastWake_;  // when the renderer last moved current_'s clock
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread renderer_;  // last: starts once the rest is built
};

}  // namespace

std::unique_ptr<SoundOutput> openSilentOutput() {
    try {
        return std::make_unique<SilentOutput>();
    } catch (const std::system_error&) {
        return nullptr;  // no thread to render on
    }
}

}  // namespace halvora::sound
