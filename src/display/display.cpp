// The display: opening it in the chosen mode (SDL2 streaming texture or headless memory surface),
// the ScreenBuffer, its conversion into the surface once per frame, release, messages and cursor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_internal.h"

namespace halvora::display {

DisplayConfig displayConfig;

namespace {

// Everything the open display holds; all zero or null while closed.
struct DisplayState {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint32_t* screenBuffer = nullptr;
    // SDL backend: the main window carries the mode while `windowInMode` is set.
    bool windowInMode = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Memory backend: the surface in the depth's layout.
    uint8_t* memory = nullptr;
    int memoryPitch = 0;
};
DisplayState display;

// Releases everything the display holds (not the main window itself), each step only when held.
void releaseDisplay() {
    if (display.texture != nullptr) {
        SDL_DestroyTexture(display.texture);
        display.texture = nullptr;
    }
    if (display.renderer != nullptr) {
        SDL_DestroyRenderer(display.renderer);
        display.renderer = nullptr;
    }
    if (display.windowInMode) {
        if (mainWindow != nullptr) {
            SDL_SetWindowFullscreen(mainWindow, 0);
            SDL_HideWindow(mainWindow);
        }
        display.windowInMode = false;
    }
    std::free(display.memory);
    display.memory = nullptr;
    display.memoryPitch = 0;
    std::free(display.screenBuffer);
    display.screenBuffer = nullptr;
    display.width = 0;
    display.height = 0;
    display.depth = 0;
}

// The failure path: the message box (if any), the debug text, everything released.
int failDisplay(const char* message) {
    if (message != nullptr) showMessageBox("dx error", message);
    debugOutput("DDraw Error");
    releaseDisplay();
    return 1;
}

// The SDL side of opening: the main window in the mode, renderer, streaming texture.
// 0 on success; on failure the failure path's result.
int openWindowSurface() {
    if (!createMainWindow(display.width, display.height, !displayConfig.window)) return failDisplay("cant open surface");
    display.windowInMode = true;
    SDL_RaiseWindow(mainWindow);
    display.renderer = SDL_CreateRenderer(mainWindow, -1, displayConfig.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (display.renderer == nullptr || SDL_RenderSetLogicalSize(display.renderer, display.width, display.height) != 0) {
        return failDisplay("cant open surface");
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const Uint32 format = display.depth == 32 ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_BGR24;
    display.texture = SDL_CreateTexture(display.renderer, format, SDL_TEXTUREACCESS_STREAMING, display.width,
                                        display.height);
    if (display.texture == nullptr) return failDisplay("cant get surface");
    Uint32 actual = 0;
    if (SDL_QueryTexture(display.texture, &actual, nullptr, nullptr, nullptr) != 0 || actual != format) {
        return failDisplay("cant get pixel format");
    }
    return 0;
}

}  // namespace

void configureDisplay(const DisplayConfig& config) { displayConfig = config; }

int openDisplay() {
    if (!displayConfig.headless && !realDisplay()) {
        const char* driver = videoStarted() ? SDL_GetCurrentVideoDriver() : nullptr;
        std::fprintf(stderr, "no display available (video driver: %s); use --headless or --capture\n",
                     driver != nullptr ? driver : "none");
        return 1;
    }
    if (!displayConfig.headless && displayConfig.showChooser) runChooser(displayConfig.titlePicture, 0, -1);

    if (resolutionChoice == 1) {
        display.width = 640;
        display.height = 480;
    } else if (resolutionChoice == 2) {
        display.width = 320;
        display.height = 240;
    } else {
        return failDisplay(nullptr);
    }
    if (depthChoice != 24 && depthChoice != 32) return failDisplay(nullptr);
    display.depth = depthChoice;

    if (displayConfig.headless) {
        display.memoryPitch = display.width * (display.depth / 8);
        display.memory = static_cast<uint8_t*>(std::calloc(size_t(display.memoryPitch) * size_t(display.height), 1));
        if (display.memory == nullptr) return failDisplay("cant open surface");
    } else if (openWindowSurface() != 0) {
        return 1;
    }

    display.screenBuffer = static_cast<uint32_t*>(std::malloc(size_t(display.width) * size_t(display.height) * 4));
    if (display.screenBuffer == nullptr) return failDisplay("malloc sucks");
    if (!displayConfig.headless) showCursor(false);
    return 0;
}

int displayWidth() { return display.width; }
int displayHeight() { return display.height; }
uint32_t* screenBuffer() { return display.screenBuffer; }

void presentFrame() {
    if (display.screenBuffer == nullptr) return;
    if (display.memory != nullptr) {
        convertToSurface(display.screenBuffer, display.width, display.height, display.depth, display.memory,
                         display.memoryPitch);
        return;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(display.texture, nullptr, &pixels, &pitch) == 0) {
        convertToSurface(display.screenBuffer, display.width, display.height, display.depth,
                         static_cast<uint8_t*>(pixels), pitch);
        SDL_UnlockTexture(display.texture);
        if (SDL_RenderClear(display.renderer) != 0 ||
            SDL_RenderCopy(display.renderer, display.texture, nullptr, nullptr) != 0) {
            debugOutput("BackBuffer->Unlock() Failed!");
        }
    }
    SDL_RenderPresent(display.renderer);
}

void closeDisplay() {
    releaseDisplay();
    if (mainWindow != nullptr) {
        SDL_DestroyWindow(mainWindow);
        mainWindow = nullptr;
    }
    stopVideo();
}

void convertToSurface(const uint32_t* src, int width, int height, int depth, uint8_t* dst, int pitch) {
    if (depth == 32) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(dst + ptrdiff_t(y) * pitch, src + ptrdiff_t(y) * width, size_t(width) * 4);
        }
    } else if (depth == 24) {
        for (int y = 0; y < height; ++y) {
            const uint32_t* s = src + ptrdiff_t(y) * width;
            uint8_t* d = dst + ptrdiff_t(y) * pitch;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = s[x];
                d[0] = uint8_t(p);
                d[1] = uint8_t(p >> 8);
                d[2] = uint8_t(p >> 16);
                d += 3;
            }
        }
    }
}

const uint8_t* memorySurface(int* pitch) {
    if (pitch != nullptr) *pitch = display.memoryPitch;
    return display.memory;
}

void showMessageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    if (displayConfig.headless) return;
    const bool startedHere = !videoStarted();
    if (startedHere && !startVideo()) return;
    if (realDisplay()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text,
                                 display.windowInMode ? mainWindow : nullptr);
    }
    if (startedHere) stopVideo();
}

void debugOutput(const char* text) { std::fprintf(stderr, "%s\n", text); }

void showCursor(bool shown) {
    if (videoStarted()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace halvora::display
