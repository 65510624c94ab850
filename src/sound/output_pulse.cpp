// The sound server output (PulseAudio, or PipeWire through its PulseAudio protocol), met as it
// behaves: a server that does not answer within 2 s counts as none; a server that stops taking sound
// (stopped, or its sink suspended) leaves the clock on the steady clock until it moves again; a
// server that goes away is asked for again every second, and the sound comes back at the song's
// position when it answers; closing waits for it 1 s at most.
//
// Thread contract: one writer thread renders and talks to the server. It waits only on its own
// condition variable, with a deadline, woken by the server loop's callbacks; libpulse's loop lock is
// taken for calls that do not wait. play() takes `renderLock`, which the writer holds while it
// renders one slice and moves the anchor, never while it waits for the server. Everything the
// writer touches lives in one shared state, so that a writer that outlives close() stays valid.
#include <pulse/pulseaudio.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <thread>

#include "sound/song.h"

namespace halvora::sound {

namespace {

constexpr int kTargetFrames = 1764;        // what the server is asked to keep queued: 40 ms
constexpr int64_t kResyncFrames = 1323;    // 30 ms: a latency reading this far off is a real change
constexpr int64_t kAnchorSmoothing = 16;   // a reading moves the audible position by 1/16 of its error
constexpr auto kAnswerTime = std::chrono::seconds(2);          // to connect and open a stream
constexpr auto kStallTime = std::chrono::milliseconds(100);    // no room for this long: stalled
constexpr auto kStartWait = std::chrono::milliseconds(1500);   // the clock waits this long for a song's first sound
constexpr auto kRetryEvery = std::chrono::seconds(1);          // asking a lost server again
constexpr auto kCloseTime = std::chrono::seconds(1);           // close() waits no longer for the writer
constexpr auto kSteadyWake = std::chrono::milliseconds(2);     // steady pacing, as the silent output
constexpr size_t kSliceBytes = kSliceFrames * 4;

struct PulseState {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool attempting = false;                  // a connection on its way up
    bool timedOut = false;                    // the last attempt ran out of time: a server that does not answer
    SteadyClock::time_point attemptDeadline;  // ... given up after this
    SteadyClock::time_point lastAttempt;

    std::mutex wakeLock;  // the writer's wait: woken by the server loop's callbacks and by close()
    std::condition_variable wake;
    bool woken = false;
    bool stop = false;
    bool exited = false;

    std::mutex renderLock;
    Song* current = nullptr;
    SteadyClock::time_point playedAt;  // when `current` was handed over, under renderLock
    SteadyClock::time_point steadyWake;  // when the steady clock last moved `current`, under renderLock
    std::atomic<int64_t> leadFrames{0};  // as the frame loop last read the clock

    ~PulseState() { release(); }

    void notify() {
        {
            std::lock_guard<std::mutex> guard(wakeLock);
            woken = true;
        }
        wake.notify_all();
    }
    // Waits until woken, stopped or `deadline`; true unless stopped.
    bool waitUntil(SteadyClock::time_point deadline) {
        std::unique_lock<std::mutex> wait(wakeLock);
        wake.wait_until(wait, deadline, [this] { return woken || stop; });
        woken = false;
        return !stop;
    }
    bool stopping() {
        std::lock_guard<std::mutex> guard(wakeLock);
        return stop;
    }

    // Drops the stream and the connection (no call that waits on the server). Not under the loop lock.
    void disconnect() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        stream = nullptr;
        context = nullptr;
        attempting = false;
        pa_threaded_mainloop_unlock(loop);
    }
    void release() {
        disconnect();
        if (loop) {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }
};

void wakeOnContext(pa_context*, void* state) { static_cast<PulseState*>(state)->notify(); }
void wakeOnStream(pa_stream*, void* state) { static_cast<PulseState*>(state)->notify(); }
void wakeOnRoom(pa_stream*, size_t, void* state) { static_cast<PulseState*>(state)->notify(); }
void wakeOnReply(pa_stream*, int, void* state) { static_cast<PulseState*>(state)->notify(); }

// Starts asking the server named by the environment (PULSE_SERVER, or the user's own) for a
// connection and a playback stream; they come up on the server loop's thread.
void startAttempt(PulseState& p, bool first) {
    p.lastAttempt = SteadyClock::now();
    p.attemptDeadline = p.lastAttempt + kAnswerTime;
    pa_threaded_mainloop_lock(p.loop);
    p.context = pa_context_new(pa_threaded_mainloop_get_api(p.loop), "halvora");
    p.attempting = p.context != nullptr;
    if (p.context) {
        pa_context_set_state_callback(p.context, wakeOnContext, &p);
        // Asking again never starts a server of its own.
        if (pa_context_connect(p.context, nullptr, first ? PA_CONTEXT_NOFLAGS : PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            p.attempting = false;
    }
    pa_threaded_mainloop_unlock(p.loop);
}

enum class Link { Up, Coming, Down };

// Moves a connection on its way up one step further, without waiting; Down once it failed or its
// time ran out (then dropped), Up once its stream is ready.
Link advanceAttempt(PulseState& p) {
    Link link = Link::Coming;
    pa_threaded_mainloop_lock(p.loop);
    const pa_context_state_t state = p.context ? pa_context_get_state(p.context) : PA_CONTEXT_FAILED;
    if (!p.attempting || !PA_CONTEXT_IS_GOOD(state)) {
        link = Link::Down;
    } else if (state == PA_CONTEXT_READY && !p.stream) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = kTargetFrames * 4;
        attr.prebuf = kSliceBytes;  // plays from the first slice on, and again from the first after an underrun
        attr.minreq = kSliceBytes;
        attr.fragsize = uint32_t(-1);
        p.stream = pa_stream_new(p.context, "presentation", &spec, nullptr);
        if (p.stream) {
            pa_stream_set_state_callback(p.stream, wakeOnStream, &p);
            pa_stream_set_write_callback(p.stream, wakeOnRoom, &p);
        }
        if (!p.stream ||
            pa_stream_connect_playback(p.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            link = Link::Down;
    } else if (p.stream) {
        const pa_stream_state_t streamState = pa_stream_get_state(p.stream);
        if (streamState == PA_STREAM_READY) link = Link::Up;
        else if (!PA_STREAM_IS_GOOD(streamState)) link = Link::Down;
    }
    pa_threaded_mainloop_unlock(p.loop);
    p.timedOut = link == Link::Coming && SteadyClock::now() >= p.attemptDeadline;
    if (p.timedOut) link = Link::Down;
    if (link == Link::Down) p.disconnect();
    if (link == Link::Up) p.attempting = false;
    return link;
}

// False once the connection or the stream has failed or ended. Under the loop lock.
bool linkGood(const PulseState& p) {
    return p.context && p.stream && pa_context_get_state(p.context) == PA_CONTEXT_READY &&
           pa_stream_get_state(p.stream) == PA_STREAM_READY;
}

// The steady-clock moment of a server time stamp (gettimeofday's clock, on this machine).
SteadyClock::time_point steadyMoment(const timeval& stamp) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const SteadyClock::time_point now = SteadyClock::now();
    const int64_t agoMicroseconds =
        (int64_t{real.tv_sec} - stamp.tv_sec) * 1000000 + real.tv_nsec / 1000 - stamp.tv_usec;
    return now - std::chrono::microseconds(agoMicroseconds);
}

// One slice handed to the server, then its fresh timing: what it had queued for the stream and the
// sink's own latency at the moment it answered. The frame heard at that moment is what was handed
// over less that queue, so the song clock follows what the listener hears, whatever the server's
// buffering. Every slice takes a fresh answer: libpulse's interpolated latency follows its own
// model of the sink between answers that come seconds apart, and drifted from the sound by up to
// 20 ms on a busy machine. Waits for room and for the answer until `deadline`: no room by then is
// a stall; no answer by then leaves the anchor as it was.
enum class Sent { Heard, Stalled, Lost, Stopped };
Sent sendSlice(PulseState& p, SteadyClock::time_point deadline) {
    for (;;) {  // room for a slice
        pa_threaded_mainloop_lock(p.loop);
        const bool good = linkGood(p);
        const bool room = good && pa_stream_writable_size(p.stream) >= kSliceBytes;
        pa_threaded_mainloop_unlock(p.loop);
        if (!good) return Sent::Lost;
        if (room) break;
        if (SteadyClock::now() >= deadline) return Sent::Stalled;
        if (!p.waitUntil(deadline)) return Sent::Stopped;
    }
    int16_t slice[2 * kSliceFrames];
    Song* m = nullptr;
    int64_t rendered = 0;
    {
        std::lock_guard<std::mutex> guard(p.renderLock);
        m = p.current;
        if (m) {
            m->module->render(slice, kSliceFrames);
            rendered = m->module->rendered();
        } else {
            std::fill(std::begin(slice), std::end(slice), int16_t{0});
        }
    }
    pa_threaded_mainloop_lock(p.loop);
    bool good = pa_stream_write(p.stream, slice, sizeof slice, nullptr, 0, PA_SEEK_RELATIVE) == 0;
    pa_operation* request = good ? pa_stream_update_timing_info(p.stream, wakeOnReply, &p) : nullptr;
    pa_threaded_mainloop_unlock(p.loop);
    if (!request) return Sent::Lost;
    pa_timing_info reply{};
    bool answered = false;
    for (;;) {  // the answer
        pa_threaded_mainloop_lock(p.loop);
        good = linkGood(p);
        const bool done = pa_operation_get_state(request) != PA_OPERATION_RUNNING;
        const pa_timing_info* timing = good && done ? pa_stream_get_timing_info(p.stream) : nullptr;
        if (timing) reply = *timing;
        answered = timing != nullptr;
        if (done || !good) pa_operation_unref(request);
        pa_threaded_mainloop_unlock(p.loop);
        if (!good) return Sent::Lost;
        if (done) break;
        if (SteadyClock::now() >= deadline || !p.waitUntil(deadline)) {
            pa_threaded_mainloop_lock(p.loop);
            pa_operation_cancel(request);
            pa_operation_unref(request);
            pa_threaded_mainloop_unlock(p.loop);
            // A slow answer is no stall: the server took the slice, and the next one asks again.
            return p.stopping() ? Sent::Stopped : Sent::Heard;
        }
    }
    if (!m || !answered || reply.write_index_corrupt || reply.read_index_corrupt) return Sent::Heard;
    const SteadyClock::time_point at = steadyMoment(reply.timestamp);
    const int64_t queued = (reply.write_index - reply.read_index) / 4 + int64_t(reply.sink_usec) * kSampleRate / 1000000;
    const int64_t heard = rendered - queued;
    std::lock_guard<std::mutex> guard(p.renderLock);
    if (p.current != m) return Sent::Heard;  // handed over meanwhile: this answer is about another song
    std::lock_guard<std::mutex> position(m->lock);
    // Single answers scatter by a few ms (the sink's latency moves in blocks): the anchor follows
    // them slowly, except at the start and after a jump (an underrun, a server that stalled or changed
    // its buffering).
    const int64_t predicted = m->anchorFrames + elapsedFrames(m->anchorTime, at);
    const int64_t drift = heard - predicted;
    const bool resync = m->anchorLimit == 0 || drift > kResyncFrames || drift < -kResyncFrames;
    m->anchorFrames = std::min(rendered, resync ? heard : predicted + drift / kAnchorSmoothing);
    m->anchorLimit = rendered;
    m->anchorTime = at;
    return Sent::Heard;
}

// Whether a server that takes no sound now counts as stalled: once it has told when the playing
// song is heard, or kStartWait after the song started. Until then the clock waits at the start
// position for the sound (a sink may take a second to start). A stall anchors the steady clock
// where the song is now, so that it goes on from there without a jump.
bool stallNow(PulseState& p) {
    std::lock_guard<std::mutex> guard(p.renderLock);
    if (!p.current) return false;
    Song& m = *p.current;
    std::lock_guard<std::mutex> position(m.lock);
    if (m.anchorLimit == 0 && SteadyClock::now() - p.playedAt < kStartWait) return false;
    const SteadyClock::time_point now = clockNow();
    m.anchorFrames = std::min(m.anchorLimit, m.anchorFrames + elapsedFrames(m.anchorTime, now));
    m.anchorTime = now;
    p.steadyWake = now;
    return true;
}

// While the server takes no sound: the song goes on by the steady clock, its slices dropped (and a
// stop of the process not played through).
void renderSteadily(PulseState& p) {
    std::lock_guard<std::mutex> guard(p.renderLock);
    if (!p.current) return;
    skipClockGap(*p.current, p.steadyWake);
    renderSteadySlices(*p.current, p.leadFrames.load(), [](const int16_t*, int) {});
}

// The steady clock takes over from now on.
void startSteadily(PulseState& p) {
    std::lock_guard<std::mutex> guard(p.renderLock);
    p.steadyWake = clockNow();
}

// False once the connection or the stream has failed or ended.
bool linkAlive(PulseState& p) {
    pa_threaded_mainloop_lock(p.loop);
    const bool good = linkGood(p);
    pa_threaded_mainloop_unlock(p.loop);
    return good;
}

// True when the stream has room for a slice again.
bool roomAgain(PulseState& p) {
    pa_threaded_mainloop_lock(p.loop);
    const bool room = linkGood(p) && pa_stream_writable_size(p.stream) >= kSliceBytes;
    pa_threaded_mainloop_unlock(p.loop);
    return room;
}

void writerLoop(const std::shared_ptr<PulseState>& state) {
    PulseState& p = *state;
    bool up = true;
    bool stalled = false;
    const auto lose = [&] {
        up = false;
        p.disconnect();
        startSteadily(p);
        std::fprintf(stderr, "halvora: the sound server went away, playing on without sound\n");
    };
    while (!p.stopping()) {
        if (up && !stalled) {
            switch (sendSlice(p, SteadyClock::now() + kStallTime)) {
            case Sent::Heard: continue;
            case Sent::Stopped: continue;
            case Sent::Stalled: stalled = stallNow(p); break;
            case Sent::Lost: lose(); break;
            }
        } else if (up && !linkAlive(p)) {
            lose();
        }
        if (!up || stalled) renderSteadily(p);
        if (up && stalled && roomAgain(p)) stalled = false;  // it moves again: the next slice rejoins
        if (!up) {
            if (!p.attempting && SteadyClock::now() - p.lastAttempt >= kRetryEvery) startAttempt(p, false);
            if (p.attempting) up = advanceAttempt(p) == Link::Up;
            stalled = false;
        }
        p.waitUntil(SteadyClock::now() + kSteadyWake);
    }
    std::lock_guard<std::mutex> guard(p.wakeLock);
    p.exited = true;
    p.wake.notify_all();
}

class PulseOutput final : public SoundOutput {
public:
    explicit PulseOutput(std::shared_ptr<PulseState> state) : state_(std::move(state)) {
        writer_ = std::thread([state = state_] { writerLoop(state); });
    }
    ~PulseOutput() override {
        play(nullptr);
        std::unique_lock<std::mutex> wait(state_->wakeLock);
        state_->stop = true;
        state_->wake.notify_all();
        const bool exited = state_->wake.wait_for(wait, kCloseTime, [this] { return state_->exited; });
        wait.unlock();
        // A writer held up inside libpulse keeps its state alive and ends on its own.
        if (exited) writer_.join();
        else writer_.detach();
    }
    void play(Song* song) override {
        std::lock_guard<std::mutex> guard(state_->renderLock);
        state_->current = song;
        state_->playedAt = SteadyClock::now();
        state_->steadyWake = clockNow();
    }
    int64_t heardFrames(const Song& song, int64_t leadFrames) const override {
        state_->leadFrames.store(leadFrames, std::memory_order_relaxed);
        return SoundOutput::heardFrames(song, leadFrames);
    }

private:
    std::shared_ptr<PulseState> state_;
    std::thread writer_;
};

}  // namespace

std::unique_ptr<SoundOutput> openSoundServer(bool& unanswered) {
    unanswered = false;
    auto state = std::make_shared<PulseState>();
    state->loop = pa_threaded_mainloop_new();
    if (!state->loop || pa_threaded_mainloop_start(state->loop) < 0) return nullptr;
    startAttempt(*state, true);
    Link link = Link::Coming;
    while ((link = advanceAttempt(*state)) == Link::Coming) state->waitUntil(state->attemptDeadline);
    unanswered = state->timedOut;
    if (link != Link::Up) return nullptr;
    try {
        return std::make_unique<PulseOutput>(std::move(state));
    } catch (const std::system_error&) {
        return nullptr;  // no thread to write from
    }
}

}  // namespace halvora::sound
