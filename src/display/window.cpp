// The main window on SDL2: video start, the window, its event handling and the one-event pump.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/display_internal.h"

namespace halvora::display {

namespace {

// Event types the presentation never reads; left on, they could stand in the queue before Escape.
// Text input stays on: turning it off stops SDL's text input, which crashes SDL 2.26's Wayland
// driver on a seat without a keyboard.
const SDL_EventType kUnusedEvents[] = {
    SDL_MOUSEMOTION,   SDL_MOUSEBUTTONDOWN,    SDL_MOUSEBUTTONUP,    SDL_MOUSEWHEEL,
    SDL_KEYUP,         SDL_KEYMAPCHANGED,
    SDL_FINGERDOWN,    SDL_FINGERUP,           SDL_FINGERMOTION,     SDL_MULTIGESTURE,
    SDL_DOLLARGESTURE, SDL_DOLLARRECORD,       SDL_CLIPBOARDUPDATE,  SDL_DROPFILE,
    SDL_DROPTEXT,      SDL_DROPBEGIN,          SDL_DROPCOMPLETE,     SDL_AUDIODEVICEADDED,
    SDL_AUDIODEVICEREMOVED, SDL_DISPLAYEVENT,  SDL_SENSORUPDATE,     SDL_LOCALECHANGED,
};

// Xlib's answer to a lost X server: it ends the process once this returns, so this ends it first,
// with our one line and the files written so far flushed.
int displayLost(void*) {
    std::fputs("halvora: the display went away\n", stderr);
    std::fflush(nullptr);
    _exit(0);
}

// Where video runs on X11, a lost X server ends the run with displayLost instead of Xlib's message.
void watchX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(displayLost);
    dlclose(xlib);
}

}  // namespace

bool startVideo() {
    // One event per poll: no end-of-queue markers that would take a poll of their own.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (!layer.videoRunning) {
        layer.videoRunning = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (layer.videoRunning) watchX11();
    }
    return layer.videoRunning;
}

void stopVideo() {
    if (!layer.videoRunning) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    layer.videoRunning = false;
}

bool videoStarted() { return layer.videoRunning; }

bool realDisplay() {
    if (!layer.videoRunning) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void startWindowEvents() {
    if (layer.config.headless || !startVideo()) return;
    for (SDL_EventType type : kUnusedEvents) SDL_EventState(type, SDL_IGNORE);
}

bool createMainWindow(int width, int height, bool fullscreen) {
#ifdef __EMSCRIPTEN__
    // A page has one canvas: the window the chooser drew in is kept (a new one would lose the page's
    // event handlers) and brought to the display's size; full screen is the page's own request.
    if (layer.mainWindow != nullptr) {
        SDL_SetWindowSize(layer.mainWindow, width, height);
        return true;
    }
#endif
    int screen = 0;
    if (layer.mainWindow != nullptr) {
        screen = std::max(0, SDL_GetWindowDisplayIndex(layer.mainWindow));
        SDL_DestroyWindow(layer.mainWindow);
    }
    SDL_Rect bounds{0, 0, width, height};
    if (fullscreen && SDL_GetDisplayBounds(screen, &bounds) != 0) bounds = SDL_Rect{0, 0, width, height};
    const int centred = SDL_WINDOWPOS_CENTERED_DISPLAY(screen);
    layer.mainWindow = fullscreen
                     ? SDL_CreateWindow("Halvora", bounds.x, bounds.y, bounds.w, bounds.h, SDL_WINDOW_FULLSCREEN_DESKTOP)
                     : SDL_CreateWindow("Halvora", centred, centred, width, height, 0);
    return layer.mainWindow != nullptr;
}

void handleWindowEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) layer.quitRequested = 1;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) layer.quitRequested = 1;
        break;
    case SDL_QUIT:
        layer.quitRequested = 1;
        break;
    default:
        break;
    }
}

void pumpMessage() {
    if (!layer.videoRunning) return;
    SDL_Event event;
    if (SDL_PollEvent(&event)) handleWindowEvent(event);
}

}  // namespace halvora::display

namespace halvora::display {

bool quitRequested() { return layer.quitRequested != 0; }
void setQuitRequested(bool requested) { layer.quitRequested = requested ? 1 : 0; }

}  // namespace halvora::display
