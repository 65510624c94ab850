// The shared headless runner and the progress bar of the review tools.
#include "review/headless.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace halvora::review {

using namespace show;

// Works on a copy of the options with the window and the chooser dialog turned off. The caller's
// observer is wrapped so that the shots are taken first, and the end observer writes the trace
// lines.
int runHeadless(const Options& options, ShowOutputs& outputs, const FrameObserver& observer,
                const SoundObserver& sound) {
    Options run = options;
    run.headless = true;
    run.showDialog = false;
    return runPresentation(run, outputs.frameObserver(observer), sound, outputs.endObserver());
}

Progress::Progress(const char* what, int32_t startPosition)
    : what_(what), start_(startPosition), live_(isatty(2) != 0) {}

void Progress::update(int64_t frames, int32_t position) {
    frames_ = frames;
    if (!live_) return;
    const Clock::time_point now = Clock::now();
    // The bar is redrawn at most every 100 ms.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    // The share of the song between the start position and kEndPosition, clamped to 0..1. The max
    // with 1 avoids dividing by zero when the start is at or past the end.
    const double fraction = std::clamp(double(position - start_) / std::max(1, kEndPosition - start_), 0.0, 1.0);
    const double elapsed = seconds();
    // Time left is extrapolated from the share done: 25% after 10 s gives 30 s left. Below 0.1% it
    // shows 0.
    const double remaining = fraction > 0.001 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    char bar[31];
    const int filled = static_cast<int>(fraction * 30);
    for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
    bar[30] = 0;
    std::fprintf(stderr, "\r%s [%s] %3d%%  %lld frames  %.0fs elapsed  %.0fs left ", what_, bar,
                 static_cast<int>(fraction * 100), static_cast<long long>(frames), elapsed, remaining);
}

void Progress::abandon() {
    if (live_) std::fputc('\n', stderr);
}

// Reports the frame count last given to update.
void Progress::finish(const std::string& result) {
    abandon();
    std::fprintf(stderr, "%s: %lld frames in %.1fs%s%s\n", what_, static_cast<long long>(frames_), seconds(),
                 result.empty() ? "" : ", ", result.c_str());
}

double Progress::seconds() const { return std::chrono::duration<double>(Clock::now() - begin_).count(); }

}  // namespace halvora::review
