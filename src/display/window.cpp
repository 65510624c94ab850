// The main window on SDL2: video start, the window, its event handling and the one-event pump.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef HALVORA_SDL_WAYLAND
#include <dirent.h>
#include <link.h>
#include <wayland-client.h>
#endif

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

// How SDL's video start stands to a Wayland compositor without a seat.
enum class Seatless { kNo, kOtherDrivers, kNoDriverLeft };

#ifdef HALVORA_SDL_WAYLAND
// libdecor draws window decorations through plugins in <its library folder>/libdecor/plugins-1 (or
// LIBDECOR_PLUGIN_DIR); without one it only prints two lines and draws none. True when a plugin is
// there, or when libdecor itself is missing (then there is nothing to quieten).
bool libdecorHasPlugins() {
    std::string folder;
    if (const char* dir = std::getenv("LIBDECOR_PLUGIN_DIR"); dir != nullptr && *dir != 0) {
        folder = dir;
    } else {
        void* libdecor = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (libdecor == nullptr) return true;
        char origin[4096] = {};
        const bool found = dlinfo(libdecor, RTLD_DI_ORIGIN, origin) == 0;
        dlclose(libdecor);
        if (!found) return true;
        folder = std::string(origin) + "/libdecor/plugins-1";
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool plugin = false;
    while (const dirent* entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (length > 3 && std::strcmp(entry->d_name + length - 3, ".so") == 0) plugin = true;
    }
    closedir(dir);
    return plugin;
}

// The video drivers SDL will try, in order, comma-separated: SDL_VIDEODRIVER's list, else every
// driver built into SDL.
std::string videoDriverCandidates() {
    if (const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER); hint != nullptr && *hint != 0) return hint;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) list += std::string(list.empty() ? "" : ",") + SDL_GetVideoDriver(i);
    return list;
}

void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}
void forgetGlobal(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kSeatListener = {noteGlobal, forgetGlobal};

// True when libwayland would find a compositor's socket: WAYLAND_DISPLAY (else wayland-0), an
// absolute path or a name in XDG_RUNTIME_DIR. False as well for an inherited WAYLAND_SOCKET, which
// only one connection can take (SDL's).
bool compositorSocketNamed() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return false;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == 0) name = "wayland-0";
    if (name[0] == '/') return access(name, F_OK) == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != 0 && access((std::string(runtime) + "/" + name).c_str(), F_OK) == 0;
}

// False when the Wayland compositor SDL would connect to answers and offers no wl_seat; true when it
// has one or when none answers (SDL then moves on to its next driver).
bool compositorOffersSeat() {
    if (!compositorSocketNamed()) return true;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return true;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    bool answered = false;
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &kSeatListener, &seat);
        answered = wl_display_roundtrip(display) >= 0;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return seat || !answered;
}

// SDL 2.26's Wayland driver dereferences the seat's input while it starts, so a compositor without
// a seat would crash it: SDL is then given its other drivers (X11 where an X display is named, as
// under Xwayland), or none at all.
Seatless keepOffSeatlessWayland() {
    std::string others;
    bool wayland = false;
    const std::string list = videoDriverCandidates();
    for (size_t begin = 0; begin <= list.size();) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(begin, end - begin);
        if (SDL_strcasecmp(name.c_str(), "wayland") == 0) {
            wayland = true;
        } else if (!name.empty()) {
            others += (others.empty() ? "" : ",") + name;
        }
        begin = end + 1;
    }
    if (!wayland || compositorOffersSeat()) return Seatless::kNo;
    const char* x = std::getenv("DISPLAY");
    if (others.empty() && x != nullptr && *x != 0) others = "x11";
    if (others.empty()) return Seatless::kNoDriverLeft;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, others.c_str(), SDL_HINT_OVERRIDE);
    return Seatless::kOtherDrivers;
}
#endif

// Readies SDL's video start.
Seatless prepareVideo() {
    // One event per poll: no end-of-queue markers that would take a poll of their own.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
#ifdef HALVORA_SDL_WAYLAND
    // Full screen needs no decorations, and a windowed run does without them rather than have
    // libdecor print its two lines about missing plugins.
    if (!libdecorHasPlugins()) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    return keepOffSeatlessWayland();
#else
    return Seatless::kNo;
#endif
}

}  // namespace

bool startVideo() {
    if (layer.videoRunning || layer.videoRefused) return layer.videoRunning;
    const Seatless seatless = prepareVideo();
    layer.videoRunning = seatless != Seatless::kNoDriverLeft && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (layer.videoRunning) watchX11();
    // Where no other driver gives a real screen either, the seat is the reason to give.
    if (seatless != Seatless::kNo && !realDisplay()) {
        layer.videoRefused = true;
        std::fputs("halvora: the Wayland compositor offers no keyboard or mouse (no seat); "
                   "SDL's Wayland driver cannot start without one\n", stderr);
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
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            layer.quitRequested = 1;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            layer.open.redrawAll = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            layer.open.redrawAll = true;
            break;
        default:
            break;
        }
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
