// The browser's output: the page's audio worklet. The module is rendered there, on the audio
// thread, by a WebAssembly instance of its own (web/sound_shim.cpp, web/sound_processor.js) from the
// same bytes and start position; this side follows it. After each slice the worklet sends the
// snapshot, the instruments struck and an anchor (the song frames handed to the output at a
// context time); each reading takes the reports that arrived, publishes them in this module's
// snapshot ring, fires the triggers and maps the context's output timestamp through the anchor.
// No sound server, no ALSA, no SDL audio.
//
// If the worklet's instance fails, the song goes on silently: a timer renders it as the steady
// clock reaches it. Without a device, the same timer does it from the start.
//
// Thread contract: the browser's one thread runs the frame loop, the timer and the worklet's
// messages (queued by the page, taken here); the worklet renders on the audio thread.
#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <vector>

#include "sound/song.h"

namespace halvora::sound {

namespace {

// Whether the page has the context, its worklet and the bytes the worklet needs.
EM_JS(int, pageSoundReady, (), {
    var page = window.halvora;
    return page && page.soundReady && page.soundReady() ? 1 : 0;
});
// Starts the page's player at (order, row); stops it.
EM_JS(void, pageSoundStart, (int order, int row), { window.halvora.soundStart(order, row); });
EM_JS(void, pageSoundStop, (), {
    var page = window.halvora;
    if (page && page.soundStop) page.soundStop();
});
// True once the worklet said it failed.
EM_JS(int, pageSoundFailed, (), { return window.halvora.soundFailed ? 1 : 0; });

// Copies the worklet's waiting messages into `out` (at most `capacity` numbers), whole messages
// only, and drops them from the page's queue; returns the count of numbers written. Per message:
// anchor frames, anchor context time, limit, the count of reports, then each report's length and
// its numbers (frames, order, row, ended, levels, instruments struck).
EM_JS(int, takeSoundReports, (double* out, int capacity), {
    var queue = window.halvora.soundQueue;
    var at = 0;
    var taken = 0;
    var base = out >> 3;
    for (; taken < queue.length; ++taken) {
        var m = queue[taken];
        var need = 4;
        for (var r = 0; r < m.reports.length; ++r) need += 1 + m.reports[r].length;
        if (at + need > capacity) break;
        HEAPF64[base + at++] = m.anchor[0];
        HEAPF64[base + at++] = m.anchor[1];
        HEAPF64[base + at++] = m.limit;
        HEAPF64[base + at++] = m.reports.length;
        for (var r = 0; r < m.reports.length; ++r) {
            var report = m.reports[r];
            HEAPF64[base + at++] = report.length;
            for (var i = 0; i < report.length; ++i) HEAPF64[base + at++] = report[i];
        }
    }
    queue.splice(0, taken);
    return at;
});

// Context time of what the listener hears now: the output timestamp (latency included), moved on
// by the wall clock since it was taken while the context runs.
double outputSeconds() {
    return EM_ASM_DOUBLE({
        var ctx = window.halvora.audioContext;
        if (!ctx) return 0;
        if (ctx.getOutputTimestamp) {
            var t = ctx.getOutputTimestamp();
            if (t.contextTime !== undefined && t.performanceTime > 0) {
                var since = ctx.state === 'running' ? Math.max(0, performance.now() - t.performanceTime) : 0;
                return t.contextTime + since / 1000;
            }
        }
        return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
    });
}

constexpr int kReportNumbers = 4 + kLevelChannels;  // frames, order, row, ended, levels
constexpr int kTakeCapacity = 16384;                // numbers per take (hundreds of messages)

// Renders the song silently as the steady clock (plus the lead) reaches it, on a timer.
class SteadyTimer {
public:
    explicit SteadyTimer(const SoundOutput& output) : output_(output) {}
    ~SteadyTimer() { stop(); }
    void start(Song* song) {
        song_ = song;
        if (!timer_) timer_ = emscripten_set_interval(tick, 2.0, this);
        tick(this);
    }
    void stop() {
        if (timer_) emscripten_clear_interval(timer_);
        timer_ = 0;
        song_ = nullptr;
    }

private:
    static void tick(void* user) {
        auto* self = static_cast<SteadyTimer*>(user);
        if (self->song_) renderSteadySlices(*self->song_, self->output_.leadFrames.load(), [](const int16_t*, int) {});
    }
    const SoundOutput& output_;
    Song* song_ = nullptr;
    long timer_ = 0;
};

class WebAudioDevice final : public SoundOutput {
public:
    ~WebAudioDevice() override { pageSoundStop(); }
    void play(Song* song) override {
        pageSoundStop();
        steady_.stop();
        failed_ = false;
        current_ = song;
        if (!song) return;
        const Snapshot start = song->module->newest();  // the start position, nothing rendered
        startOrder_ = start.order;
        startRow_ = start.row;
        pageSoundStart(start.order, start.row);
    }
    // Under song.lock: takes the worklet's reports, then maps the output's context time through the
    // anchor, never past what the worklet has handed to the output; the lead as on the desktop.
    int64_t heardFrames(const Song& song, int64_t lead) const override {
        if (&song != current_) return song.audible;
        if (failed_) return SoundOutput::heardFrames(song, lead);
        follow();
        if (failed_) return SoundOutput::heardFrames(song, lead);
        if (song.anchorLimit == 0) return 0;  // nothing handed to the output yet
        const auto sinceAnchor = static_cast<int64_t>((outputSeconds() - song.anchorSeconds) * kSampleRate);
        return std::max<int64_t>(0, std::min(song.anchorLimit, song.anchorFrames + sinceAnchor + lead));
    }

private:
    // Takes the worklet's reports into the song (its module's ring, triggers and anchor).
    void follow() const {
        Song& song = *current_;
        if (pageSoundFailed()) {
            // The worklet gave up: this module starts over and the timer renders it silently up to
            // what was heard (at once), then on with the steady clock.
            failed_ = true;
            song.module->startAt(startOrder_, startRow_);
            song.anchorFrames = song.audible;
            song.anchorTime = clockNow();
            song.anchorLimit = 0;
            steady_.start(current_);
            return;
        }
        for (;;) {
            const int count = takeSoundReports(take_.data(), kTakeCapacity);
            if (count <= 0) return;
            for (int at = 0; at + 4 <= count;) {
                song.anchorFrames = static_cast<int64_t>(take_[at]);
                song.anchorSeconds = take_[at + 1];
                song.anchorLimit = static_cast<int64_t>(take_[at + 2]);
                const int reports = static_cast<int>(take_[at + 3]);
                at += 4;
                for (int r = 0; r < reports && at < count; ++r) {
                    const int length = static_cast<int>(take_[at++]);
                    if (length < kReportNumbers || at + length > count) return;
                    Snapshot s;
                    s.frames = static_cast<int64_t>(take_[at]);
                    s.order = static_cast<int32_t>(take_[at + 1]);
                    s.row = static_cast<int32_t>(take_[at + 2]);
                    s.ended = take_[at + 3] != 0;
                    for (int c = 0; c < kLevelChannels; ++c) s.levels[static_cast<size_t>(c)] = static_cast<float>(take_[at + 4 + c]);
                    struck_.clear();
                    for (int i = kReportNumbers; i < length; ++i) struck_.push_back(static_cast<int32_t>(take_[at + i]));
                    song.module->follow(s, struck_.data(), static_cast<int>(struck_.size()));
                    at += length;
                }
            }
        }
    }

    Song* current_ = nullptr;
    int32_t startOrder_ = 0;
    int32_t startRow_ = 0;
    mutable bool failed_ = false;
    mutable SteadyTimer steady_{*this};
    mutable std::vector<double> take_ = std::vector<double>(kTakeCapacity);
    mutable std::vector<int32_t> struck_;
};

}  // namespace

std::unique_ptr<SoundOutput> openAudioDevice(bool) {
    if (!pageSoundReady()) return nullptr;
    return std::make_unique<WebAudioDevice>();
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
