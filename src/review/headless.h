// The shared headless runner of the review tools (capture, contact sheet, bench) and their progress bar.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "show/options.h"
#include "show/show.h"
#include "review/outputs.h"

namespace halvora::review {

using show::Options;
using show::FrameObserver;
using show::SoundObserver;

// The show with the given options but no window, chooser or audio device: a memory display and the
// options' clock (fixed-step with --fps), with the trace and shots of `outputs` (begun by the caller,
// who finishes and commits them). Returns the exit code (128 + the signal after a stop signal).
int runHeadless(const Options& options, ShowOutputs& outputs, const FrameObserver& observer,
                const SoundObserver& sound = {});

// Progress on stderr: a live bar on a terminal, one final line otherwise.
class Progress {
public:
    Progress(const char* what, int32_t startPosition);
    void update(int64_t frames, int32_t position);
    // Ends the live bar; a failed run leaves the last word to its error message.
    void abandon();
    // Ends the bar and prints "WHAT: N frames in S s, RESULT".
    void finish(const std::string& result);

private:
    using Clock = std::chrono::steady_clock;
    double seconds() const;
    const char* what_;
    int32_t start_;
    bool live_;
    int64_t frames_ = 0;
    Clock::time_point begin_ = Clock::now();
    Clock::time_point lastDraw_{};
};

}  // namespace halvora::review
