// Presenting a frame in the main window: the choice between SDL's renderer and our own scaling into
// the window surface, the surface presenter itself, and pacing on the steady clock.
// Threads: everything here runs on the main thread; the surface presenter's rows may be shared out
// through layer.shareRows, each range writing its own picture rows of the surface.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display_internal.h"

namespace halvora::display {

namespace {

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleeps until `at` on the steady clock (CLOCK_MONOTONIC, as std::chrono::steady_clock).
void sleepUntilNs(int64_t at) {
    if (at <= steadyNowNs()) return;
    timespec t{};
    t.tv_sec = time_t(at / 1000000000);
    t.tv_nsec = long(at % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// The refresh period of the screen the main window is on.
int64_t windowRefreshPeriodNs() {
    SDL_DisplayMode mode{};
    const int screen = std::max(0, SDL_GetWindowDisplayIndex(layer.mainWindow));
    return refreshPeriodNs(SDL_GetCurrentDisplayMode(screen, &mode) == 0 ? mode.refresh_rate : 0);
}

// True when the renderer's name or its OpenGL renderer string names a renderer that runs on the CPU.
bool softwareRendererName(const char* name) {
    static const char* const kSoftware[] = {"software", "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"};
    for (const char* s : kSoftware) {
        if (name != nullptr && std::strstr(name, s) != nullptr) return true;
    }
    return false;
}

// The word layout a window surface's pixel format takes, and its black; false for formats the
// scaler does not write.
bool surfaceRule(Uint32 format, PixelRule* rule, uint32_t* black) {
    if (format == SDL_PIXELFORMAT_XRGB8888) {
        *rule = PixelRule{0x00FFFFFF, 0};
        *black = 0;
        return true;
    }
    if (format == SDL_PIXELFORMAT_ARGB8888) {
        *rule = PixelRule{0x00FFFFFF, 0xFF000000};
        *black = 0xFF000000;
        return true;
    }
    return false;
}

struct ScaleJob {
    const ScalePlan* plan;
    ConstCanvas frame;
    Canvas surface;
    PixelRule rule;
};

void scaleJobRows(void* context, int first, int end) {
    const ScaleJob& job = *static_cast<const ScaleJob*>(context);
    scaleRows(*job.plan, job.frame, job.surface, job.rule, {first, end});
}

}  // namespace

bool parsePresenter(const char* text, Presenter* out) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "auto") == 0) *out = Presenter::kAuto;
    else if (std::strcmp(text, "surface") == 0) *out = Presenter::kSurface;
    else if (std::strcmp(text, "renderer") == 0) *out = Presenter::kRenderer;
    else return false;
    return true;
}

Presenter requestedPresenter() {
#ifdef __EMSCRIPTEN__
    // A page shows its canvas on the browser's own animation frames: SDL's renderer, never paced here.
    return Presenter::kRenderer;
#endif
    if (layer.config.presenter != Presenter::kAuto) return layer.config.presenter;
    Presenter fromEnvironment = Presenter::kAuto;
    const char* text = std::getenv("HALVORA_PRESENTER");
    if (text != nullptr && *text != 0 && !parsePresenter(text, &fromEnvironment)) {
        std::fprintf(stderr,
                     "halvora: HALVORA_PRESENTER must be auto, surface or renderer, not '%s'; choosing by itself\n",
                     text);
    }
    return fromEnvironment;
}

bool rendererOnGpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
        softwareRendererName(info.name)) {
        return false;
    }
    if (std::strncmp(info.name, "opengl", 6) != 0) return true;
    // The OpenGL renderers leave their context current: ask it who draws (Mesa's llvmpipe and the like
    // are the CPU).
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    const unsigned char* name = getString != nullptr ? getString(kGlRenderer) : nullptr;
    return name != nullptr && !softwareRendererName(reinterpret_cast<const char*>(name));
}

bool openSurfacePresenter(std::string* why) {
    // X11's own shared-memory images, not a texture of SDL's renderer behind the surface.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(layer.mainWindow);
    if (surface == nullptr) {
        *why = std::string("no window surface (") + SDL_GetError() + ")";
        return false;
    }
    PixelRule rule;
    uint32_t black = 0;
    if (!surfaceRule(surface->format->format, &rule, &black)) {
        *why = std::string("the window surface is ") + SDL_GetPixelFormatName(surface->format->format) +
               ", which the scaler does not write";
        return false;
    }
    layer.open.presenter = Presenter::kSurface;
    layer.open.surface = nullptr;  // planned at the first present
    layer.open.redrawAll = true;
    if (layer.config.vsync) startPacing();
    return true;
}


void startPacing() {
#ifdef __EMSCRIPTEN__
    return;
#endif
    layer.open.paced = true;
    layer.open.pace = PaceState{windowRefreshPeriodNs(), 0, 0};
    layer.open.placementChanged = false;
}

void waitForPresentTime() {
    OpenDisplay& o = layer.open;
    if (!o.paced) return;
    if (o.placementChanged) {
        o.placementChanged = false;
        o.pace.period = windowRefreshPeriodNs();
    }
    sleepUntilNs(nextPresentTime(o.pace, steadyNowNs()));
}

void notePresented() {
    if (layer.open.paced) layer.open.pace.last = steadyNowNs();
}

void presentSurface() {
    OpenDisplay& o = layer.open;
    SDL_Surface* surface = SDL_GetWindowSurface(layer.mainWindow);
    if (surface != nullptr && (surface != o.surface || surface->w != o.plan.surfaceWidth ||
                               surface->h != o.plan.surfaceHeight)) {
        // A new surface (the window was resized or moved to another screen): a new plan, bars and all.
        if (surfaceRule(surface->format->format, &o.rule, &o.barColour)) {
            o.plan = planScale(o.width, o.height, surface->w, surface->h);
            o.surface = surface;
            o.redrawAll = true;
        } else {
            surface = nullptr;
        }
    }
    if (surface != nullptr && (!SDL_MUSTLOCK(surface) || SDL_LockSurface(surface) == 0)) {
        // A 32-bit surface's rows start on whole pixels (SDL keeps pitches 4-byte aligned).
        const Canvas pixels{static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch / 4};
        if (o.redrawAll) fillBars(o.plan, pixels, o.barColour);
        ScaleJob job{&o.plan, ConstCanvas::packed(o.screenBuffer, o.width, o.height), pixels, o.rule};
        const int rows = o.plan.rect.height;
        if (layer.shareRows != nullptr) layer.shareRows(rows, std::max(8, rows / 16), scaleJobRows, &job);
        else scaleJobRows(&job, 0, rows);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    waitForPresentTime();
    const PictureRect& r = o.plan.rect;
    const SDL_Rect area = o.redrawAll ? SDL_Rect{0, 0, o.plan.surfaceWidth, o.plan.surfaceHeight}
                                      : SDL_Rect{r.x, r.y, r.width, r.height};
    if (surface == nullptr || area.w <= 0 || area.h <= 0 ||
        SDL_UpdateWindowSurfaceRects(layer.mainWindow, &area, 1) != 0) {
        debugOutput("FrontBuffer->Flip() Failed!");
    } else {
        o.redrawAll = false;
    }
    notePresented();
}

Presenter activePresenter() { return layer.open.presenter; }

void setRowSharer(RowSharer share) { layer.shareRows = share; }

int64_t nextPresentTime(PaceState& pace, int64_t now) {
    if (pace.last == 0) {
        pace.due = now;
        return now;
    }
    pace.due += pace.period;
    if (pace.due < now - pace.period) pace.due = now;
    return std::max(pace.due, pace.last + pace.period / 2);
}

int64_t refreshPeriodNs(int refreshRate) {
    if (refreshRate < 20 || refreshRate > 500) refreshRate = 60;
    return (int64_t(1000000000) + refreshRate / 2) / refreshRate;
}

}  // namespace halvora::display
