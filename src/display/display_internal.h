// Internals of the display folder shared by its source files and its tests: the SDL video state,
// the event handling of the main window and the start-up chooser.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "display/display.h"
#include "display/scale.h"

namespace halvora::display {

// Pacing on the steady clock, in nanoseconds: presents at `period` steps, never two closer than half
// a period, each handed to the display right at its step.
struct PaceState {
    int64_t period = 0;
    int64_t due = 0;       // the step the last present was due at
    int64_t handed = 0;    // when the last frame was handed to the display; 0 before the first
    int64_t returned = 0;  // when the last present call returned
    int64_t margin = 0;    // how long before a step the sleep ends; the rest is spun
};
// The step to present at, given the time now. The first present at once; each later one at the
// next step of the period grid (the last step + period), but never sooner than a period less
// 1/kCatchUpShare after the last present, so a late frame is caught up on over the following frames
// with every interval within that share of the period; a present more than a period behind its
// step restarts the grid from it. Never before half a period after the last present call
// returned. Updates `due` (the grid); the caller sets `handed` and `returned`. A step already past
// is presented at once.
inline constexpr int64_t kCatchUpShare = 12;
int64_t nextPresentTime(PaceState& pace, int64_t now);
// The sleep before a step ends `margin` early and the rest is spun, so that a late wake-up (a busy
// machine) still meets the step. noteWakeUp takes how late the last sleep ended: the margin becomes
// that plus kMinWakeMargin where this is more (at most kMaxWakeMarginShare of the period), and
// otherwise shrinks by 1/64 a frame towards kMinWakeMargin.
inline constexpr int64_t kMinWakeMargin = 200000;
inline constexpr int64_t kMaxWakeMarginShare = 1;  // of 16 parts of the period
void noteWakeUp(PaceState& pace, int64_t lateNs);
// The refresh period for a display mode's rate in Hz; 60 Hz where the rate is unknown (0) or out of
// 20..500.
int64_t refreshPeriodNs(int refreshRate);

// Presenting (all on the main thread, with the main window open):
// The presenter asked for: the configuration's, else HALVORA_PRESENTER's (a bad value said once and
// taken as kAuto).
Presenter requestedPresenter();
// False where the renderer runs on the CPU: SDL's software renderer, one without acceleration, or
// OpenGL drawn by Mesa's llvmpipe, softpipe or swrast.
bool rendererOnGpu(SDL_Renderer* renderer);
// Takes the main window's surface for the surface presenter (and starts pacing where vsync is asked
// for); false with the reason in `why` when there is none or its pixel format is not XRGB8888 or
// ARGB8888.
bool openSurfacePresenter(std::string* why);
// Scales the ScreenBuffer into the window surface (a new plan when the surface changed), waits for
// the present time, shows it.
void presentSurface();
// Pacing at the refresh rate of the window's screen: started by the presenters that have no real
// vsync; the wait before a present only paces while paced. notePresented takes the moment the frame
// was handed over (for presentedAt) and, paced, when the present call returned.
void startPacing();
void waitForPresentTime();
void notePresented();

// Everything the open display holds; all zero or null while closed.
struct OpenDisplay {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint32_t* screenBuffer = nullptr;
    // Headless: the last presented ScreenBuffer, swapped with the drawing one at each present and
    // converted into `memory` only when the surface is asked for.
    uint32_t* presented = nullptr;
    bool surfaceStale = false;
    // SDL backend: the main window carries the mode while `windowInMode` is set.
    bool windowInMode = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Presenter presenter = Presenter::kAuto;
    // Surface presenter: the window surface last scaled into (SDL owns it; a new one, after a resize,
    // gets a new plan), its plan, its pixel rule and its bar colour; `redrawAll` sends the whole
    // surface (bars included) with the next frame instead of the picture's rectangle alone.
    SDL_Surface* surface = nullptr;
    ScalePlan plan;
    PixelRule rule;
    uint32_t barColour = 0;
    bool redrawAll = true;
    // Self-paced presents (surface presenter, or a renderer without a GPU, while vsync is asked for).
    bool paced = false;
    PaceState pace;
    // The moment the last frame was shown: its step where paced, else when the present returned.
    int64_t presentedNs = 0;
    // Web page: the frame in the canvas's byte order, put on the canvas from memory.
    uint32_t* pagePixels = nullptr;
    // Memory backend: the surface in the depth's layout.
    uint8_t* memory = nullptr;
    int memoryPitch = 0;
};

// The display layer's one state: SDL's video subsystem, its windows and the flags the program reads
// are process-wide, so the layer keeps a single instance. Why each field stays: config, the three
// choices and modeChosen carry the chooser's answer from chooseDisplayMode to openDisplay (separate
// calls); quitRequested is set by the window's events and read by the frame loop; mainWindow,
// videoRunning and videoRefused follow SDL's process-wide video subsystem; open is the open mode's
// buffers and presenter; shareRows is the row sharer the show hands over once its preparation is done.
struct DisplayLayer {
    DisplayConfig config;
    int32_t resolutionChoice = 1;
    int32_t depthChoice = 32;
    bool calmChoice = false;
    bool modeChosen = false;  // chooseDisplayMode ran and openDisplay has not yet used its choice
    // Atomic: the start-up preparation may clear it on the worker thread while the window opens.
    std::atomic<int32_t> quitRequested{0};
    // The main window: made by openDisplay in its mode; null before and after.
    SDL_Window* mainWindow = nullptr;
    bool videoRunning = false;
    // Set when the Wayland compositor offered no seat and no other driver gave a real screen: video
    // is not started again (and the reason not said again).
    bool videoRefused = false;
    OpenDisplay open;
    RowSharer shareRows = nullptr;
};
extern DisplayLayer layer;

// SDL video, started once and stopped by closeDisplay.
bool startVideo();
void stopVideo();
bool videoStarted();
// True when video runs on a driver with a real screen (not "offscreen" or "dummy").
bool realDisplay();

// Makes the main window at its final size and mode (replacing one made before): a window of
// width x height centred on the screen, or full screen at the desktop's size. Made in its mode
// rather than switched afterwards: a window switched to full screen keeps its old size where no
// window manager runs. False, with no main window left, when it cannot be made.
bool createMainWindow(int width, int height, bool fullscreen);

// The main window's handling of one event: Escape key-down, a window close and SDL_QUIT set
// quitRequested; an exposed, moved or resized window has its bars drawn again;
// everything else is ignored.
void handleWindowEvent(const SDL_Event& event);

// The chooser is drawn on a canvas of kChooserWidth x kChooserHeight pixels (0x00RRGGBB), shown
// at an integer scale; event coordinates are window pixels, divided by the scale.
constexpr int kChooserWidth = 300;
constexpr int kChooserHeight = 200;
// Title picture: 768-byte palette (R, G, B per index), then kTitleWidth x kTitleHeight index bytes,
// rows top to bottom; drawn with its top-left corner at (kTitleX, kTitleY).
constexpr int kTitleWidth = 250;
constexpr int kTitleHeight = 100;
constexpr int kTitleX = 25;
constexpr int kTitleY = 16;

// The chooser's controls, in their tab order.
enum ChooserControl : int { kStart = 0, kDepth32, kDepth24, kRes320, kRes640, kControlCount, kNoControl = -1 };
struct ChooserRect {
    int x, y, w, h;
};
// Where a control reacts to the mouse, in canvas pixels.
ChooserRect chooserControlRect(int control);

struct ChooserState {
    bool checked[kControlCount] = {};
    int focus = kStart;        // the control that Space activates
    int hot = kNoControl;      // under the mouse
    int pressed = kNoControl;  // mouse button held down on it
    bool started = false;      // START was pressed
    bool calm = false;         // the calm show: C or a click on the notice switches it
    bool operator==(const ChooserState&) const = default;
};
// Checks the buttons from resolutionChoice and depthChoice (32 and 640x480 for other values).
ChooserState chooserInitial();
// Applies one event (window coordinates divided by `scale`). A command (a click, Space, an arrow
// that moves the check, Enter) re-reads the four buttons into depthChoice and resolutionChoice in
// the order 32, 24, 640x480, 320x240; START then sets `started`. Escape and close requests are
// ignored. Returns true when the picture changed.
bool chooserEvent(ChooserState& state, const SDL_Event& event, int scale);
// Draws the whole canvas; titlePicture may be null (a drawn title then).
void drawChooser(const ChooserState& state, const uint8_t* titlePicture, uint32_t* pixels, int pitchPixels);

// Shows the chooser in its own window and handles events until START is pressed (true), or until
// no event arrived for idleTimeoutMs (false; a negative value waits for ever). scale 0 picks one
// from the desktop size. False as well when the window cannot be made (the choice stays as it is).
bool runChooser(const uint8_t* titlePicture, int scale, int idleTimeoutMs);

}  // namespace halvora::display
