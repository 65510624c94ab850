// Display and window: the start-up chooser, the window and its event pump, the ScreenBuffer and
// its presentation at 24 or 32 bits (SDL2 or, headless, a memory surface), message boxes.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace halvora::display {

// The chooser's result: 1 = 640x480, 2 = 320x240; 32 or 24 bits per pixel. presetChoice sets what the
// chooser starts from (or what is used without it).
int32_t resolutionChoice();
int32_t depthChoice();
void presetChoice(int32_t resolution, int32_t depth);
// The calm show: preset from the command line, switched with C in the chooser.
bool calmChoice();
void presetCalm(bool calm);
// The quitRequested flag: set by the event handling on Escape or a close request, and by the show
// once the order passes the last one.
bool quitRequested();
void setQuitRequested(bool requested);

// How frames reach a window. kSurface: our own nearest-neighbour scaling into the window's surface,
// shown with SDL_UpdateWindowSurface and paced on the steady clock at the display's refresh rate.
// kRenderer: SDL's renderer (a streaming texture scaled by it), waiting for vsync where a GPU is behind
// it. kAuto: the renderer where SDL's renderer runs on a GPU, else the surface; the environment
// variable HALVORA_PRESENTER (auto, surface, renderer) chooses when the configuration says kAuto.
enum class Presenter { kAuto, kSurface, kRenderer };
// "auto", "surface" or "renderer"; false (out unchanged) for anything else.
bool parsePresenter(const char* text, Presenter* out);

struct DisplayConfig {
    bool headless = false;    // memory surface, no window, no chooser
    bool window = false;      // a window instead of full screen
    bool showChooser = true;  // false: use the preset choice
    bool vsync = true;        // presentation waits for the display; off: as fast as the CPU allows
    Presenter presenter = Presenter::kAuto;
    const uint8_t* titlePicture = nullptr;  // 768-byte RGB palette then 250 x 100 index bytes
};
void configureDisplay(const DisplayConfig& config);

// Starts video and its event handling for the main window (made when the display opens); a no-op
// when headless.
void startWindowEvents();
// Shows the chooser (when configured) and settles the mode: 0, or 1 when there is no display to
// use (message given). openDisplay does this itself when it has not been done since the last close.
int chooseDisplayMode();
// The chosen mode's size; 0 x 0 while the choice is not a valid one.
int chosenWidth();
int chosenHeight();
// Shows the chooser unless chooseDisplayMode has, opens the display in the chosen mode and
// allocates the ScreenBuffer. 0 on success, 1 on failure (messages already given).
int openDisplay();
int displayWidth();
int displayHeight();
// The ScreenBuffer to draw the next frame into: width x height pixels 0x00RRGGBB. A headless display
// keeps the presented buffer as its surface and hands out another one: ask again after presentFrame.
uint32_t* screenBuffer();
// Converts the ScreenBuffer into the surface and shows it (headless: keeps it as the surface).
void presentFrame();
// When the last frame was shown on the steady clock: a paced present's step (the moment the frame was
// handed to the display), else when the present returned (a vsync'd present returns at the flip;
// headless, at once).
std::chrono::steady_clock::time_point presentedAt();
// The presenter the open display uses (kAuto while none is open or when headless).
Presenter activePresenter();
// Lets presentFrame share the surface presenter's rows out: share(count, chunk, rows, context) must
// run rows(context, first, end) over ranges covering [0, count) once each and return when all have
// run (the program's worker). Null: the calling thread scales alone. Set it only while no other
// thread uses the same sharing.
using RowSharer = void (*)(int count, int chunk, void (*rows)(void* context, int first, int end), void* context);
void setRowSharer(RowSharer share);
// Handles at most one pending event without blocking.
void pumpMessage();
// Releases everything; safe to call more than once.
void closeDisplay();

// Depth 32: each word as is; 24: bytes B, G, R; rows `pitch` bytes apart, other bytes untouched;
// any other depth writes nothing.
void convertToSurface(const uint32_t* src, int width, int height, int depth, uint8_t* dst, int pitch);

// The memory surface of a headless display (the last presented frame in the depth's layout).
const uint8_t* memorySurface(int* pitch);

// The message given when the display cannot open.
inline constexpr const char* kOpenErrorCaption = "directx fukfuk error";
inline constexpr const char* kOpenErrorText = "cant open";

// "caption: text" on stderr, and a real message box where a display exists (never when headless).
void showMessageBox(const char* caption, const char* text);
// A debug line on stderr.
void debugOutput(const char* text);
void showCursor(bool shown);

}  // namespace halvora::display
