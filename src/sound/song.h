// Inside the sound layer: a song (a module and its clock) and what every output offers the layer.
//
// Thread contract: `Song::lock` guards the clock fields below it; a renderer (an output's thread or
// SDL's audio callback) renders the module and moves the anchor, the frame loop's thread reads. The
// module's own snapshot ring has a lock of its own, always taken after `Song::lock`, never before.
// No lock of the layer is ever held across a call into a sound server.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sound/module.h"

namespace halvora::sound {

using SteadyClock = std::chrono::steady_clock;

struct Song {
    std::unique_ptr<Module> module;

    // FixedStep, on the thread that steps: the next step rendered ahead of advanceFixedStep, its sound
    // and instrument triggers held back until then, so that nothing a frame reads changes while it is drawn.
    int64_t fixedSteps = 0;
    struct StepAhead {
        bool ready = false;
        std::vector<int16_t> samples;   // interleaved stereo
        std::vector<Trigger> triggers;  // in the order struck
    } ahead;

    // The clock, under `lock`. Real-time outputs set an anchor: `anchorFrames` were heard at
    // `anchorTime` (Web Audio: at context time `anchorSeconds`), and no more than `anchorLimit` can
    // be heard until the renderer moves it (what it has rendered by then).
    std::mutex lock;
    bool playing = false;
    int64_t audible = 0;  // highest audible frame count read so far: the clock never goes back
    int64_t anchorFrames = 0;
    int64_t anchorLimit = 0;
    SteadyClock::time_point anchorTime;
    double anchorSeconds = 0.0;
    int64_t fixedFrames = 0;  // FixedStep: frames the clock has reached
};

// The steady clock, or the time source a test put in its place.
SteadyClock::time_point clockNow();

// Frames played in the time from `from` to `to` at the output rate.
inline int64_t elapsedFrames(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() * kSampleRate / 1000000;
}

// A real-time output: it renders the song it was handed at its own pace and anchors its clock.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // The song to render from now on (null: silence). Returns once the renderer has let go of the
    // previous one, so that it may be freed; never waits on a sound server.
    virtual void play(Song* song) = 0;
    // Frames of `song` heard `leadFrames` from now; under song.lock. By default the anchor moved on
    // by the steady clock, and never past what was rendered.
    virtual int64_t heardFrames(const Song& song, int64_t leadFrames) const {
        return std::min(song.anchorLimit,
                        song.anchorFrames + elapsedFrames(song.anchorTime, clockNow()) + leadFrames);
    }
    // The real-time clock reads the song this far ahead of what is heard now (may be negative).
    std::atomic<int64_t> leadFrames{0};
};

// Renders the slices of `song` that the steady clock (its anchor moved on by the wall clock, plus
// the lead) has reached, and one more, each handed to `out` if given, moving the anchor's limit.
// The renderer's thread; `out(slice, frames)` may write them somewhere or drop them.
template <typename Out>
void renderSteadySlices(Song& song, int64_t leadFrames, Out&& out) {
    int64_t target = 0;
    {
        std::lock_guard<std::mutex> guard(song.lock);
        target = song.anchorFrames + elapsedFrames(song.anchorTime, clockNow()) +
                 std::max<int64_t>(0, leadFrames) + kSliceFrames;
    }
    int16_t slice[2 * kSliceFrames];
    while (song.module->rendered() < target) {
        song.module->render(slice, kSliceFrames);
        out(slice, kSliceFrames);
        std::lock_guard<std::mutex> guard(song.lock);
        song.anchorLimit = song.module->rendered();
    }
}

// The steady clock is moved by a renderer that wakes every few milliseconds. A renderer that was
// not woken for this long (the process stopped and continued) does not play the gap through: the
// song goes on from where it was when the renderer last ran, as a stalled sound server's does,
// instead of racing through the time that passed. A shorter gap (a renderer held back by a busy
// machine, which happens for a tenth of a second and more) is caught up, so that the song keeps to
// the wall clock.
constexpr auto kClockGap = std::chrono::seconds(1);

// Called by a steady renderer each time it wakes, before it renders; `lastWake` is its own (set
// when it starts rendering a song). The renderer's thread.
inline void skipClockGap(Song& song, SteadyClock::time_point& lastWake) {
    const SteadyClock::time_point now = clockNow();
    if (now - lastWake >= kClockGap) {
        std::lock_guard<std::mutex> guard(song.lock);
        song.anchorFrames = std::min(song.anchorLimit, song.anchorFrames + elapsedFrames(song.anchorTime, lastWake));
        song.anchorTime = now;
    }
    lastWake = now;
}

// The outputs; each is null when it cannot open.
std::unique_ptr<SoundOutput> openSilentOutput();
// A sound server that answers within 2 s; `unanswered` tells one that was there but did not.
std::unique_ptr<SoundOutput> openSoundServer(bool& unanswered);
std::unique_ptr<SoundOutput> openAudioDevice(bool allowDummyDriver);

}  // namespace halvora::sound
