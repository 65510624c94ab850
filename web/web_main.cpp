// The web host: runs the presentation in a browser page, one frame per animation callback, and
// reports its state to the page (window.halvora) for the page's counters and its browser test.
#include <SDL.h>
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/entry.h"
#include "core/options.h"

namespace {

using Clock = std::chrono::steady_clock;

// The page's view of the show: state, the clock of the latest frame and the frame counters.
EM_JS(void, reportToPage, (const char* state, int order, int row, int timeMs, double frames, double stepMs),
      {
          var page = window.halvora;
          page.state = UTF8ToString(state);
          page.order = order;
          page.row = row;
          page.timeMs = timeMs;
          page.frames = frames;
          page.stepMs = stepMs;
          if (page.onReport) page.onReport();
      });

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

// Resolves at the browser's next animation frame: the frame loop's pace, as on the desktop the display's.
EM_ASYNC_JS(void, waitForAnimationFrame, (), { await new Promise(function(resolve) { requestAnimationFrame(resolve); }); });

struct Shot {
    int position;
    bool done = false;
};

std::vector<Shot> shots;

// Takes the shots whose position the latest presented frame reached.
void takeShots(int position) {
    for (size_t i = 0; i < shots.size(); ++i) {
        if (shots[i].done || position < shots[i].position) continue;
        shots[i].done = true;
        keepShot(static_cast<int>(i));
    }
}

}  // namespace

// Escape from the page, as the key event the event pump answers. SDL's own key handlers leave the
// canvas with the chooser's window, so the page hands the key over.
extern "C" EMSCRIPTEN_KEEPALIVE void halvoraEscape() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    event.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&event);
}

int main(int argc, char** argv) {
    using namespace halvora::core;
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "halvora: %s\n", error.c_str());
        reportToPage("error", 0, 0, 0, 0, 0);
        return 2;
    }
    // The software renderer draws into the 2D canvas exactly; pacing comes from the animation callback.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    for (int i = 0; i < shotCount(); ++i) shots.push_back({shotPosition(i)});

    // Fixed-step frames run as fast as the page allows: several per animation frame.
    constexpr double kFixedStepBudgetMs = 12.0;
    Clock::time_point batchStart = Clock::now();
    int lastPosition = -1;
    double stepMs = 0.0;
    Clock::time_point stepStart = Clock::now();
    const FrameObserver observer = [&](int64_t frame, const uint32_t*, int, int) {
        // The previous frame has been presented: its shots are on the canvas now.
        if (lastPosition >= 0) takeShots(lastPosition);
        lastPosition = songPosition();
        const Clock::time_point now = Clock::now();
        stepMs = std::chrono::duration<double, std::milli>(now - stepStart).count();
        reportToPage("playing", musicClock.order, musicClock.row, musicClock.time, double(frame), stepMs);
        const bool fixedStep = options.fps > 0;
        if (!fixedStep || std::chrono::duration<double, std::milli>(now - batchStart).count() > kFixedStepBudgetMs) {
            waitForAnimationFrame();
            batchStart = Clock::now();
        }
        stepStart = Clock::now();
        return true;
    };
    const int code = runPresentation(options, observer);
    reportToPage(code == 0 ? "ended" : "error", musicClock.order, musicClock.row, musicClock.time, 0, stepMs);
    return code;
}
