// Internals of the display folder shared by its source files and its tests: the SDL video state,
// the event handling of the main window and the start-up chooser.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "display/display.h"

namespace halvora::display {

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
    // Web page: the frame in the canvas's byte order, put on the canvas from memory.
    uint32_t* pagePixels = nullptr;
    // Memory backend: the surface in the depth's layout.
    uint8_t* memory = nullptr;
    int memoryPitch = 0;
};

// The display layer's one state: SDL's video subsystem, its windows and the flags the program reads
// are process-wide, so the layer keeps a single instance.
struct DisplayLayer {
    DisplayConfig config;
    int32_t resolutionChoice = 1;
    int32_t depthChoice = 32;
    bool modeChosen = false;  // chooseDisplayMode ran and openDisplay has not yet used its choice
    // Atomic: the start-up preparation may clear it on its own thread while the window opens.
    std::atomic<int32_t> quitRequested{0};
    // The main window: made by openDisplay in its mode; null before and after.
    SDL_Window* mainWindow = nullptr;
    bool videoRunning = false;
    // Set when the Wayland compositor offered no seat and no other driver gave a real screen: video
    // is not started again (and the reason not said again).
    bool videoRefused = false;
    OpenDisplay open;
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
// quitRequested; everything else is ignored.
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
