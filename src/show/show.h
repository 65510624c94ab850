// The presentation as phases a host drives: start (sound, display, loading, preparation, playback),
// then one step() per frame, then finish (shutdown). A blocking host loops over step(); a browser's
// animation callback calls it once per frame:
//     Show show(options);
//     if (show.start()) while (show.step()) {}
//     return show.finish();
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "show/options.h"
#include "show/stage.h"

namespace halvora::show {

// A frame that is about to be presented, after its scene blocks.
struct PresentedFrame {
    int64_t index = 0;
    const uint32_t* screen = nullptr;  // width x height, pitch width
    int width = 0;
    int height = 0;
    MusicClock clock;                  // the clock the frame was drawn from
    double sceneMilliseconds = 0.0;    // CPU time the scene blocks took on the frame loop's thread
    double sceneWallMilliseconds = 0.0;  // wall time they took (the worker's share included)
};

// Called with every frame before it is presented. Return false to end the show after this frame.
using FrameObserver = std::function<bool(const PresentedFrame& frame)>;

// A frame once presented: its clock and timing (frame_ms and wall_ms of a trace).
struct FrameTiming {
    int64_t index = 0;
    MusicClock clock;
    double frameMilliseconds = 0.0;  // the frame's duration: on the fixed-step clock, or its wall time
    double wallMilliseconds = 0.0;   // when it was handed to the display, on the monotonic clock
};

// Called with every frame after it was presented. Return false to end the show after this frame.
using FrameEndObserver = std::function<bool(const FrameTiming& frame)>;

// Receives the rendered sound of a fixed-step run (interleaved stereo 16-bit at 44.1 kHz).
using SoundObserver = std::function<void(const int16_t* frames, int count)>;

class Show {
public:
    explicit Show(const Options& options, FrameObserver observer = {}, SoundObserver sound = {},
                  FrameEndObserver ended = {});
    ~Show();
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // Sound start, display start (with the chooser), loading, preparation and playback start.
    // True when the show can run; otherwise false, the messages given, and finish() tells the exit code.
    bool start();
    // One frame: read the clock, draw the scenes, present, handle at most one event, clear the
    // screen. False once the show has ended (past the last order, a quit, an observer, a stop signal).
    bool step();
    // Shutdown in order; safe to call more than once. Returns the process exit code (128 + the signal
    // after a stop signal).
    int finish();

    // The clock read for the latest frame.
    const MusicClock& clock() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole show on the calling thread: start, step until it ends, finish. Returns the exit code.
int runPresentation(const Options& options, const FrameObserver& observer = {}, const SoundObserver& sound = {},
                    const FrameEndObserver& ended = {});

}  // namespace halvora::show
