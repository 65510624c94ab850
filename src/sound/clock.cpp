// The song's clocks: one reading per frame from one snapshot, and the fixed step.
#include "sound/clock.h"

#include <algorithm>

namespace halvora::sound {

void resetClock(Song& song) {
    std::lock_guard<std::mutex> guard(song.lock);
    song.audible = 0;
    song.fixedFrames = 0;
    song.anchorFrames = 0;
    song.anchorLimit = 0;
    song.anchorTime = clockNow();
    song.anchorSeconds = 0.0;
}

SongReading readClock(Song& song, const SoundOutput* output, bool sounding) {
    std::lock_guard<std::mutex> guard(song.lock);
    if (song.playing) {
        const int64_t frames =
            output ? output->heardFrames(song, output->leadFrames.load(std::memory_order_relaxed)) : song.fixedFrames;
        song.audible = std::max(song.audible, frames);
    }
    const Snapshot snapshot = song.module->snapshotAt(song.audible);
    SongReading reading;
    reading.order = snapshot.order;
    reading.row = snapshot.row;
    reading.time = static_cast<int32_t>((song.module->startFrames() + song.audible) * 1000 / kSampleRate);
    if (sounding) reading.levels = snapshot.levels;
    return reading;
}

void renderStepAhead(Song& song, int fps) {
    if (song.ahead.ready) return;
    song.ahead.samples.clear();
    song.ahead.triggers.clear();
    const int64_t target = (song.fixedSteps + 1) * kSampleRate / fps;
    int16_t slice[2 * kSliceFrames];
    while (song.module->rendered() < target) {
        const int count = static_cast<int>(std::min<int64_t>(kSliceFrames, target - song.module->rendered()));
        song.module->render(slice, count, &song.ahead.triggers);
        song.ahead.samples.insert(song.ahead.samples.end(), slice, slice + 2 * count);
    }
    song.ahead.ready = true;
}

void advanceStep(Song& song, int fps, const std::function<void(const int16_t*, int)>& sink) {
    renderStepAhead(song, fps);
    ++song.fixedSteps;
    song.ahead.ready = false;
    for (size_t at = 0; at < song.ahead.samples.size() && sink; at += 2 * kSliceFrames) {
        const size_t count = std::min<size_t>(2 * kSliceFrames, song.ahead.samples.size() - at) / 2;
        sink(song.ahead.samples.data() + at, static_cast<int>(count));
    }
    for (const Trigger& trigger : song.ahead.triggers) trigger.fire();
    std::lock_guard<std::mutex> guard(song.lock);
    song.fixedFrames = song.module->rendered();
}

}  // namespace halvora::sound
