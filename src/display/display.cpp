// The display: opening it in the chosen mode (an SDL2 window with its presenter, or a headless memory
// surface), the ScreenBuffer, its conversion into the surface once per frame, release, messages and cursor.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif
#endif

#include "display/display_internal.h"

namespace halvora::display {

DisplayLayer layer;

namespace {

#ifdef __EMSCRIPTEN__
// A page shows the frame in one step: the ScreenBuffer turned into canvas order (R, G, B, 255 bytes)
// in `pagePixels`, and an ImageData over those bytes of the program's memory put on the canvas. The
// ImageData is made again only when the memory it views has moved (memory growth) or the size changed.
// `begun`: when presenting began (performance.now()); the time it took goes to the page's counters.
EM_JS(void, putOnCanvas, (const uint8_t* pixels, int width, int height, double begun), {
    var canvas = Module['canvas'];
    var shown = Module['pagePicture'];
    if (!shown || shown.context.canvas !== canvas || shown.image.data.buffer !== HEAPU8.buffer ||
        shown.pixels !== pixels || shown.image.width !== width || shown.image.height !== height) {
        var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
        shown = Module['pagePicture'] = {
            context : canvas.getContext('2d', {alpha : false}),
            image : new ImageData(bytes, width, height),
            pixels : pixels
        };
    }
    shown.context.putImageData(shown.image, 0, 0);
    if (window['halvora']) window['halvora']['presentMs'] = performance.now() - begun;
});

// Canvas order for one pixel word 0x00RRGGBB: the bytes R, G, B, 255 as a little-endian word.
void toCanvasOrder(const uint32_t* src, uint32_t* dst, size_t count) {
    size_t i = 0;
#ifdef __wasm_simd128__
    // Four pixels a step: one byte shuffle (B, G, R, 0 -> R, G, B, 0), then the alpha byte set.
    const v128_t alpha = wasm_i32x4_splat(int32_t(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const v128_t p = wasm_v128_load(src + i);
        const v128_t swapped = wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(dst + i, wasm_v128_or(swapped, alpha));
    }
#endif
    for (; i < count; ++i) {
        const uint32_t p = src[i];
        dst[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
}
#endif

// Releases everything the display holds (not the main window itself), each step only when held.
void releaseDisplay() {
    if (layer.open.texture != nullptr) {
        SDL_DestroyTexture(layer.open.texture);
        layer.open.texture = nullptr;
    }
    if (layer.open.renderer != nullptr) {
        SDL_DestroyRenderer(layer.open.renderer);
        layer.open.renderer = nullptr;
    }
    if (layer.open.windowInMode) {
        if (layer.mainWindow != nullptr) {
            SDL_SetWindowFullscreen(layer.mainWindow, 0);
            SDL_HideWindow(layer.mainWindow);
        }
        layer.open.windowInMode = false;
    }
    std::free(layer.open.memory);
    layer.open.memory = nullptr;
    layer.open.memoryPitch = 0;
    std::free(layer.open.screenBuffer);
    layer.open.screenBuffer = nullptr;
    std::free(layer.open.presented);
    layer.open.presented = nullptr;
    std::free(layer.open.pagePixels);
    layer.open.pagePixels = nullptr;
    layer.open.surfaceStale = false;
    layer.open.presenter = Presenter::kAuto;
    layer.open.surface = nullptr;
    layer.open.plan = ScalePlan{};
    layer.open.redrawAll = true;
    layer.open.paced = false;
    layer.open.pace = PaceState{};
    layer.open.presentedNs = 0;
    layer.open.width = 0;
    layer.open.height = 0;
    layer.open.depth = 0;
}

// The message box alone, where a display exists (never when headless).
void showBoxOnDisplay(const char* caption, const char* text) {
    if (layer.config.headless) return;
    const bool startedHere = !videoStarted();
    if (startedHere && !startVideo()) return;
    if (realDisplay()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text,
                                 layer.open.windowInMode ? layer.mainWindow : nullptr);
    }
    if (startedHere) stopVideo();
}

// The failure path: the message box (if any) on a real display, everything released. Nothing is
// said on stderr here: the caller's failure message is the one line there.
int failDisplay(const char* message) {
    if (message != nullptr) showBoxOnDisplay("dx error", message);
    releaseDisplay();
    return 1;
}

// The main window in the mode, replacing any made before (a renderer may have rebuilt that one for
// itself, and a window whose surface was taken does not take a renderer).
bool makeMainWindow() {
    if (!createMainWindow(layer.open.width, layer.open.height, !layer.config.window)) return false;
    layer.open.windowInMode = true;
    SDL_RaiseWindow(layer.mainWindow);
    return true;
}

SDL_Renderer* makeRenderer() {
    return SDL_CreateRenderer(layer.mainWindow, -1, layer.config.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
}

// The SDL side of opening: the main window in the mode, then the presenter: the window surface, or
// SDL's renderer with a streaming texture. 0 on success; on failure the failure path's result.
int openWindowSurface() {
    if (!makeMainWindow()) return failDisplay("cant open surface");
#ifdef __EMSCRIPTEN__
    // The canvas takes the frame straight from memory: no renderer, no texture (either depth).
    layer.open.pagePixels = static_cast<uint32_t*>(std::malloc(size_t(layer.open.width) * size_t(layer.open.height) * 4));
    return layer.open.pagePixels != nullptr ? 0 : failDisplay("cant get surface");
#endif
    const Presenter wanted = requestedPresenter();
    SDL_Renderer* renderer = wanted != Presenter::kSurface ? makeRenderer() : nullptr;
    bool gpu = renderer != nullptr && rendererOnGpu(renderer);
    if (wanted == Presenter::kSurface || (wanted == Presenter::kAuto && !gpu)) {
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            if (!makeMainWindow()) return failDisplay("cant open surface");
        }
        std::string why;
        if (openSurfacePresenter(&why)) return 0;
        std::fprintf(stderr, "halvora: %s; presenting through SDL's renderer\n", why.c_str());
        if (!makeMainWindow()) return failDisplay("cant open surface");
    }
    if (renderer == nullptr) {
        renderer = makeRenderer();
        gpu = renderer != nullptr && rendererOnGpu(renderer);
    }
    layer.open.renderer = renderer;
    layer.open.presenter = Presenter::kRenderer;
    // Whole-number scale factors where they fit, as the surface presenter.
    if (layer.open.renderer == nullptr ||
        SDL_RenderSetLogicalSize(layer.open.renderer, layer.open.width, layer.open.height) != 0 ||
        SDL_RenderSetIntegerScale(layer.open.renderer, SDL_TRUE) != 0) {
        return failDisplay("cant open surface");
    }
    // Without a GPU SDL's vsync is a sleep of its own: the show paces itself instead.
    if (layer.config.vsync && !gpu) {
        SDL_RenderSetVSync(layer.open.renderer, 0);
        startPacing();
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const Uint32 format = layer.open.depth == 32 ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_BGR24;
    layer.open.texture = SDL_CreateTexture(layer.open.renderer, format, SDL_TEXTUREACCESS_STREAMING, layer.open.width,
                                        layer.open.height);
    if (layer.open.texture == nullptr) return failDisplay("cant get surface");
    Uint32 actual = 0;
    if (SDL_QueryTexture(layer.open.texture, &actual, nullptr, nullptr, nullptr) != 0 || actual != format) {
        return failDisplay("cant get pixel format");
    }
    return 0;
}

}  // namespace

void configureDisplay(const DisplayConfig& config) { layer.config = config; }

int chooseDisplayMode() {
    // No display to open: the caller's failure message says so, in one line.
    if (!layer.config.headless && !realDisplay()) return 1;
    if (!layer.config.headless && layer.config.showChooser) runChooser(layer.config.titlePicture, 0, -1);
    layer.modeChosen = true;
    return 0;
}

int chosenWidth() { return layer.resolutionChoice == 1 ? 640 : layer.resolutionChoice == 2 ? 320 : 0; }
int chosenHeight() { return layer.resolutionChoice == 1 ? 480 : layer.resolutionChoice == 2 ? 240 : 0; }

int openDisplay() {
    if (!layer.modeChosen && chooseDisplayMode() != 0) return 1;
    layer.modeChosen = false;
    layer.open.width = chosenWidth();
    layer.open.height = chosenHeight();
    if (layer.open.width == 0) return failDisplay(nullptr);
    if (layer.depthChoice != 24 && layer.depthChoice != 32) return failDisplay(nullptr);
    layer.open.depth = layer.depthChoice;

    if (layer.config.headless) {
        layer.open.memoryPitch = layer.open.width * (layer.open.depth / 8);
        layer.open.memory = static_cast<uint8_t*>(std::calloc(size_t(layer.open.memoryPitch) * size_t(layer.open.height), 1));
        if (layer.open.memory == nullptr) return failDisplay("cant open surface");
    } else if (openWindowSurface() != 0) {
        return 1;
    }

    const size_t screenBytes = size_t(layer.open.width) * size_t(layer.open.height) * 4;
    layer.open.screenBuffer = static_cast<uint32_t*>(std::malloc(screenBytes));
    if (layer.open.screenBuffer == nullptr) return failDisplay("malloc sucks");
    if (layer.config.headless) {
        layer.open.presented = static_cast<uint32_t*>(std::calloc(screenBytes, 1));
        if (layer.open.presented == nullptr) return failDisplay("malloc sucks");
    }
    if (!layer.config.headless) showCursor(false);
    return 0;
}

int displayWidth() { return layer.open.width; }
int displayHeight() { return layer.open.height; }
uint32_t* screenBuffer() { return layer.open.screenBuffer; }

void presentFrame() {
    if (layer.open.screenBuffer == nullptr) return;
    if (layer.open.memory != nullptr) {
        std::swap(layer.open.screenBuffer, layer.open.presented);
        layer.open.surfaceStale = true;
        notePresented();
        return;
    }
#ifdef __EMSCRIPTEN__
    const double begun = emscripten_get_now();
    toCanvasOrder(layer.open.screenBuffer, layer.open.pagePixels, size_t(layer.open.width) * size_t(layer.open.height));
    putOnCanvas(reinterpret_cast<const uint8_t*>(layer.open.pagePixels), layer.open.width, layer.open.height, begun);
    notePresented();
    return;
#endif
    if (layer.open.presenter == Presenter::kSurface) {
        presentSurface();
        return;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(layer.open.texture, nullptr, &pixels, &pitch) == 0) {
        convertToSurface(layer.open.screenBuffer, layer.open.width, layer.open.height, layer.open.depth,
                         static_cast<uint8_t*>(pixels), pitch);
        SDL_UnlockTexture(layer.open.texture);
        if (SDL_RenderClear(layer.open.renderer) != 0 ||
            SDL_RenderCopy(layer.open.renderer, layer.open.texture, nullptr, nullptr) != 0) {
            debugOutput("BackBuffer->Unlock() Failed!");
        }
    }
    waitForPresentTime();
    SDL_RenderPresent(layer.open.renderer);
    notePresented();
}

void closeDisplay() {
    layer.modeChosen = false;
    layer.shareRows = nullptr;
    releaseDisplay();
    if (layer.mainWindow != nullptr) {
        SDL_DestroyWindow(layer.mainWindow);
        layer.mainWindow = nullptr;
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
    if (pitch != nullptr) *pitch = layer.open.memoryPitch;
    if (layer.open.surfaceStale) {
        convertToSurface(layer.open.presented, layer.open.width, layer.open.height, layer.open.depth, layer.open.memory,
                         layer.open.memoryPitch);
        layer.open.surfaceStale = false;
    }
    return layer.open.memory;
}

void showMessageBox(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    showBoxOnDisplay(caption, text);
}

void debugOutput(const char* text) { std::fprintf(stderr, "%s\n", text); }

void showCursor(bool shown) {
    if (videoStarted()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace halvora::display
