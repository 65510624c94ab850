// The main window on SDL2: video start, the hidden window, its event handling and the one-event pump.
#include <cstring>

#include "display/display_internal.h"

namespace halvora::display {

namespace {

// Event types the presentation never reads; left on, they could stand in the queue before Escape.
const SDL_EventType kUnusedEvents[] = {
    SDL_MOUSEMOTION,   SDL_MOUSEBUTTONDOWN,    SDL_MOUSEBUTTONUP,    SDL_MOUSEWHEEL,
    SDL_KEYUP,         SDL_TEXTINPUT,          SDL_TEXTEDITING,      SDL_KEYMAPCHANGED,
    SDL_FINGERDOWN,    SDL_FINGERUP,           SDL_FINGERMOTION,     SDL_MULTIGESTURE,
    SDL_DOLLARGESTURE, SDL_DOLLARRECORD,       SDL_CLIPBOARDUPDATE,  SDL_DROPFILE,
    SDL_DROPTEXT,      SDL_DROPBEGIN,          SDL_DROPCOMPLETE,     SDL_AUDIODEVICEADDED,
    SDL_AUDIODEVICEREMOVED, SDL_DISPLAYEVENT,  SDL_SENSORUPDATE,     SDL_LOCALECHANGED,
};

}  // namespace

bool startVideo() {
    // One event per poll: no end-of-queue markers that would take a poll of their own.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (!layer.videoRunning) layer.videoRunning = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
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

void createMainWindow() {
    if (layer.config.headless || layer.mainWindow != nullptr || !startVideo()) return;
    for (SDL_EventType type : kUnusedEvents) SDL_EventState(type, SDL_IGNORE);
    layer.mainWindow = SDL_CreateWindow("Halvora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1, 1,
                                  SDL_WINDOW_HIDDEN);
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
