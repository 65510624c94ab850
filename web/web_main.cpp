// The web host: runs the presentation in a browser page, one step() per animation frame, and
// reports its state to the page (window.halvora) for the page's counters and its browser test.
#include <SDL.h>
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "show/options.h"
#include "show/show.h"
#include "show/stage.h"

namespace {

using namespace halvora::show;
using Clock = std::chrono::steady_clock;

// The page's view of the show: state, the clock of the latest frame and the frame counters.
// stepMs: the whole step (clock, scenes, present, event); drawMs: its part before presenting (clock and
// scenes); both wall-clock milliseconds.
EM_JS(void, reportToPage,
      (const char* state, int order, int row, int timeMs, double frames, double stepMs, double drawMs), {
          var page = window.halvora;
          page.state = UTF8ToString(state);
          page.order = order;
          page.row = row;
          page.timeMs = timeMs;
          page.frames = frames;
          page.stepMs = stepMs;
          page.drawMs = drawMs;
          if (page.onReport) page.onReport();
      });

// The display's mode once it is open (0 before): the page fits the canvas and plays again in it.
EM_JS(void, reportMode, (int width, int height, int depth), {
    var page = window.halvora;
    page.width = width;
    page.height = height;
    page.depth = depth;
    if (page.onMode) page.onMode();
});

// True while the visitor holds the show (Space or the page's button): no frames are drawn.
EM_JS(int, pagePaused, (), { return window.halvora.paused ? 1 : 0; });

// The number of shot positions the page asks for, and each one as SongPosition (order * 128 + row).
EM_JS(int, shotCount, (), { return window.halvora.shotRequests.length; });
EM_JS(int, shotPosition, (int i), { return window.halvora.shotRequests[i].position; });

// Keeps what the canvas shows now as shot i: its pixels (RGBA) and a PNG for people.
EM_JS(void, keepShot, (int i), {
    var page = window.halvora;
    var canvas = Module.canvas;
    var shot = page.shotRequests[i];
    var pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    page.shots[shot.name] = {width : canvas.width, height : canvas.height, order : page.order, row : page.row,
                             rgba : pixels.data, png : canvas.toDataURL('image/png')};
    if (page.onShot) page.onShot(shot.name);
});

// Fixed-step frames run as fast as the page allows: several per animation frame, within this budget.
constexpr double kFixedStepBudgetMs = 12.0;

struct Shot {
    int position;
    bool done = false;
};

Show* show = nullptr;
bool fixedStep = false;
std::vector<Shot> shots;
int64_t frames = 0;
Clock::time_point drawn;  // when the latest frame's scenes were done

double millisecondsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes the shots whose position the frame just presented reached.
void takeShots(int position) {
    for (size_t i = 0; i < shots.size(); ++i) {
        if (shots[i].done || position < shots[i].position) continue;
        shots[i].done = true;
        keepShot(static_cast<int>(i));
    }
}

// Shuts the show down and ends the program with its exit code.
void endShow() {
    emscripten_cancel_main_loop();
    const int code = show->finish();
    const MusicClock clock = show->clock();
    delete show;
    show = nullptr;
    reportToPage(code == 0 ? "ended" : "error", clock.order, clock.row, clock.time, double(frames), 0.0, 0.0);
    emscripten_force_exit(code);
}

// The animation callback: one frame, or in fixed-step mode as many as fit the budget.
void animationFrame() {
    if (pagePaused()) return;
    const Clock::time_point batchStart = Clock::now();
    do {
        const Clock::time_point stepStart = Clock::now();
        const bool running = show->step();
        const double stepMs = millisecondsSince(stepStart);
        const double drawMs = std::chrono::duration<double, std::milli>(drawn - stepStart).count();
        ++frames;
        const MusicClock& clock = show->clock();
        takeShots(songPosition(clock));
        reportToPage("playing", clock.order, clock.row, clock.time, double(frames), stepMs, drawMs);
        if (!running) {
            endShow();
            return;
        }
    } while (fixedStep && millisecondsSince(batchStart) < kFixedStepBudgetMs);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "halvora: %s\n", error.c_str());
        reportToPage("error", 0, 0, 0, 0, 0, 0);
        emscripten_force_exit(2);
    }
    // The software renderer draws into the 2D canvas exactly; pacing comes from the animation callback.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    for (int i = 0; i < shotCount(); ++i) shots.push_back({shotPosition(i)});
    fixedStep = options.fps > 0;

    // start() waits in the chooser: under ASYNCIFY each wait yields to the browser.
    show = new Show(options, [](const PresentedFrame&) {
        drawn = Clock::now();
        return true;
    });
    if (!show->start()) {
        endShow();
        return 0;
    }
    reportMode(halvora::display::displayWidth(), halvora::display::displayHeight(), halvora::display::depthChoice());
    emscripten_set_main_loop(animationFrame, 0, 0);
    return 0;
}
