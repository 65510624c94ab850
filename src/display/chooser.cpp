// The start-up chooser: depth and resolution pairs with one START, drawn by us in its own SDL window.
#include <algorithm>
#include <vector>

#include "display/display_internal.h"

namespace halvora::display {

int32_t resolutionChoice() { return layer.resolutionChoice; }
int32_t depthChoice() { return layer.depthChoice; }
void presetChoice(int32_t resolution, int32_t depth) {
    layer.resolutionChoice = resolution;
    layer.depthChoice = depth;
}
bool calmChoice() { return layer.calmChoice; }
void presetCalm(bool calm) { layer.calmChoice = calm; }

namespace {

// 5 x 7 pixel font: one byte per row, top to bottom, bit 4 is the leftmost column.
struct Glyph {
    char c;
    uint8_t rows[7];
};
static const Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x0F, 0x01, 0x11, 0x0E}}, {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}}, {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}}, {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}}, {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}}, {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}}, {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

// Control areas in canvas pixels, by ChooserControl.
static const ChooserRect kControlRects[kControlCount] = {
    {200, 137, 75, 34},  // START
    {25, 137, 72, 16},   // 32bpp
    {25, 155, 72, 16},   // 24bpp
    {105, 155, 80, 16},  // 320x240
    {105, 137, 80, 16},  // 640x480
};
// The notice under the controls; a click on it switches the calm show.
static const ChooserRect kNoticeRect = {10, 181, 280, 19};
static const char* const kControlLabels[kControlCount] = {"START", "32bpp", "24bpp", "320x240", "640x480"};

// Colours, 0x00RRGGBB.
const uint32_t kBackTop = 0x1C2540, kBackBottom = 0x0A0D18;
const uint32_t kFrame = 0x3C4C70, kRule = 0x28324F;
const uint32_t kDim = 0x7A87A8, kText = 0xF2F4FA, kTextOff = 0xA5AFC8;
const uint32_t kAccent = 0xFFC861, kRing = 0x8D9CC0;
const uint32_t kHotRow = 0x1F2944, kFocusRow = 0x2B3659;
const uint32_t kButtonTop = 0xF3B443, kButtonBottom = 0xC9781A, kButtonEdge = 0x5A3004, kButtonText = 0x3A2204;

// The canvas being drawn.
struct Canvas {
    uint32_t* pixels;
    int pitch;
};

uint32_t mix(uint32_t a, uint32_t b, int t) {  // t in 0..256: a at 0, b at 256
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        out |= uint32_t(ca + (cb - ca) * t / 256) << shift;
    }
    return out;
}

uint32_t brighten(uint32_t c, int amount) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        out |= uint32_t(std::clamp(int((c >> shift) & 0xFF) + amount, 0, 255)) << shift;
    }
    return out;
}

void plot(Canvas& cv, int x, int y, uint32_t c) {
    if (x >= 0 && x < kChooserWidth && y >= 0 && y < kChooserHeight) cv.pixels[y * cv.pitch + x] = c;
}

void blendPlot(Canvas& cv, int x, int y, uint32_t c, int t) {
    if (x >= 0 && x < kChooserWidth && y >= 0 && y < kChooserHeight) {
        uint32_t& p = cv.pixels[y * cv.pitch + x];
        p = mix(p, c, t);
    }
}

void fillRect(Canvas& cv, int x, int y, int w, int h, uint32_t c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) plot(cv, i, j, c);
}

// Vertical gradient from `top` to `bottom`.
void fillGradient(Canvas& cv, int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    for (int j = 0; j < h; ++j) {
        const uint32_t c = mix(top, bottom, h > 1 ? j * 256 / (h - 1) : 0);
        for (int i = x; i < x + w; ++i) plot(cv, i, y + j, c);
    }
}

void frameRect(Canvas& cv, int x, int y, int w, int h, uint32_t c) {
    for (int i = x; i < x + w; ++i) {
        plot(cv, i, y, c);
        plot(cv, i, y + h - 1, c);
    }
    for (int j = y; j < y + h; ++j) {
        plot(cv, x, j, c);
        plot(cv, x + w - 1, j, c);
    }
}

// Every other pixel of the outline, as a keyboard focus mark.
void dottedRect(Canvas& cv, int x, int y, int w, int h, uint32_t c) {
    for (int i = x; i < x + w; i += 2) {
        plot(cv, i, y, c);
        plot(cv, i, y + h - 1, c);
    }
    for (int j = y; j < y + h; j += 2) {
        plot(cv, x, j, c);
        plot(cv, x + w - 1, j, c);
    }
}

// A ring (inner radius > 0) or disc around (cx, cy), edges smoothed with 4 x 4 samples per pixel.
void drawRing(Canvas& cv, double cx, double cy, double outer, double inner, uint32_t c) {
    for (int y = int(cy - outer) - 1; y <= int(cy + outer) + 1; ++y) {
        for (int x = int(cx - outer) - 1; x <= int(cx + outer) + 1; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    const double d2 = dx * dx + dy * dy;
                    if (d2 <= outer * outer && d2 >= inner * inner) ++inside;
                }
            }
            if (inside > 0) blendPlot(cv, x, y, c, inside * 16);
        }
    }
}

const Glyph* findGlyph(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

int textWidth(const char* text, int scale) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n > 0 ? (n * 6 - 1) * scale : 0;
}

void drawText(Canvas& cv, int x, int y, const char* text, uint32_t c, int scale) {
    for (; *text != '\0'; ++text, x += 6 * scale) {
        const Glyph* g = findGlyph(*text);
        if (g == nullptr) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (0x10 >> col)) fillRect(cv, x + col * scale, y + row * scale, scale, scale, c);
    }
}

void drawTitle(Canvas& cv, const uint8_t* title) {
    frameRect(cv, kTitleX - 1, kTitleY - 1, kTitleWidth + 2, kTitleHeight + 2, kFrame);
    if (title != nullptr) {
        const uint8_t* palette = title;
        const uint8_t* index = title + 768;
        for (int y = 0; y < kTitleHeight; ++y) {
            for (int x = 0; x < kTitleWidth; ++x) {
                const uint8_t* rgb = palette + 3 * index[y * kTitleWidth + x];
                plot(cv, kTitleX + x, kTitleY + y, uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
            }
        }
        return;
    }
    // No picture: the name in large letters, a warm gradient over a dark panel.
    fillGradient(cv, kTitleX, kTitleY, kTitleWidth, kTitleHeight, 0x161D33, 0x0C1020);
    const char* name = "HALVORA";
    const int scale = 4;
    const int x0 = kTitleX + (kTitleWidth - textWidth(name, scale)) / 2;
    const int y0 = kTitleY + 24;
    drawText(cv, x0 + 2, y0 + 2, name, 0x05060C, scale);
    for (int row = 0; row < 7; ++row) {
        const uint32_t c = mix(0xFFE596, 0xF07A22, row * 256 / 6);
        for (const char* t = name; *t != '\0'; ++t) {
            const Glyph* g = findGlyph(*t);
            const int gx = x0 + int(t - name) * 6 * scale;
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (0x10 >> col)) fillRect(cv, gx + col * scale, y0 + row * scale, scale, scale, c);
        }
    }
    const char* line = "software rendered - music driven";
    drawText(cv, kTitleX + (kTitleWidth - textWidth(line, 1)) / 2, y0 + 42, line, kDim, 1);
}

void drawRadio(Canvas& cv, const ChooserState& state, int control) {
    const ChooserRect& r = kControlRects[control];
    const bool checked = state.checked[control];
    const bool focused = state.focus == control;
    if (focused) {
        fillRect(cv, r.x, r.y, r.w, r.h, kFocusRow);
    } else if (state.hot == control) {
        fillRect(cv, r.x, r.y, r.w, r.h, kHotRow);
    }
    const double cx = r.x + 8.0, cy = r.y + 8.0;
    drawRing(cv, cx, cy, 5.5, 4.0, focused ? kAccent : kRing);
    if (checked) drawRing(cv, cx, cy, 2.6, 0.0, kAccent);
    drawText(cv, r.x + 18, r.y + 5, kControlLabels[control], checked ? kText : kTextOff, 1);
}

void drawStart(Canvas& cv, const ChooserState& state) {
    const ChooserRect& r = kControlRects[kStart];
    const bool down = state.pressed == kStart && state.hot == kStart;
    const int lift = state.hot == kStart ? 18 : 0;
    const int d = down ? 1 : 0;
    fillRect(cv, r.x + 2, r.y + 2, r.w, r.h, 0x05070E);  // shadow
    const uint32_t top = down ? brighten(kButtonTop, -28) : brighten(kButtonTop, lift);
    const uint32_t bottom = down ? brighten(kButtonBottom, -28) : brighten(kButtonBottom, lift);
    fillGradient(cv, r.x + d, r.y + d, r.w, r.h, top, bottom);
    frameRect(cv, r.x + d, r.y + d, r.w, r.h, kButtonEdge);
    for (int i = r.x + d + 1; i < r.x + d + r.w - 1; ++i) plot(cv, i, r.y + d + 1, brighten(top, 40));
    const int tw = textWidth("START", 2);
    drawText(cv, r.x + d + (r.w - tw) / 2, r.y + d + (r.h - 14) / 2 + 1, "START", kButtonText, 2);
    if (state.focus == kStart) dottedRect(cv, r.x - 3, r.y - 3, r.w + 6, r.h + 6, kAccent);
}

int partner(int control) {
    switch (control) {
    case kDepth32: return kDepth24;
    case kDepth24: return kDepth32;
    case kRes320: return kRes640;
    case kRes640: return kRes320;
    default: return kNoControl;
    }
}

// Column of a control from left to right: depth pair, resolution pair, START.
int columnOf(int control) {
    if (control == kDepth32 || control == kDepth24) return 0;
    if (control == kRes320 || control == kRes640) return 1;
    return 2;
}

// The control that takes the focus when a column is entered: its checked button.
int columnEntry(const ChooserState& state, int column) {
    if (column == 0) return state.checked[kDepth24] ? kDepth24 : kDepth32;
    if (column == 1) return state.checked[kRes320] ? kRes320 : kRes640;
    return kStart;
}

int controlAt(int x, int y) {
    for (int c = 0; c < kControlCount; ++c) {
        const ChooserRect& r = kControlRects[c];
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return c;
    }
    return kNoControl;
}

// One command: a radio button becomes checked (its partner unchecked), the four buttons are read
// into the choice, and START ends the chooser.
void command(ChooserState& state, int control) {
    if (const int other = partner(control); other != kNoControl) {
        state.checked[control] = true;
        state.checked[other] = false;
    }
    if (state.checked[kDepth32]) layer.depthChoice = 32;
    if (state.checked[kDepth24]) layer.depthChoice = 24;
    if (state.checked[kRes640]) layer.resolutionChoice = 1;
    if (state.checked[kRes320]) layer.resolutionChoice = 2;
    if (control == kStart) state.started = true;
}
void switchCalm(ChooserState& state) {
    state.calm = !state.calm;
    layer.calmChoice = state.calm;
}

void handleKey(ChooserState& state, const SDL_Keysym& key) {
    const int column = columnOf(state.focus);
    switch (key.sym) {
    case SDLK_TAB:
        state.focus = columnEntry(state, (column + ((key.mod & KMOD_SHIFT) ? 2 : 1)) % 3);
        break;
    case SDLK_LEFT:
        if (column > 0) state.focus = columnEntry(state, column - 1);
        break;
    case SDLK_RIGHT:
        if (column < 2) state.focus = columnEntry(state, column + 1);
        break;
    case SDLK_UP:
    case SDLK_DOWN:
        if (partner(state.focus) != kNoControl) {
            state.focus = partner(state.focus);
            command(state, state.focus);
        }
        break;
    case SDLK_SPACE:
        command(state, state.focus);
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        command(state, kStart);
        break;
    case SDLK_c:
        switchCalm(state);
        break;
    default:
        break;
    }
}

int autoScale() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
    return std::clamp(std::min(mode.w * 3 / 5 / kChooserWidth, mode.h * 3 / 5 / kChooserHeight), 1, 4);
}

const SDL_EventType kMouseEvents[] = {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP};

}  // namespace

ChooserRect chooserControlRect(int control) { return kControlRects[control]; }

ChooserState chooserInitial() {
    ChooserState state;
    state.checked[kDepth24] = layer.depthChoice == 24;
    state.checked[kDepth32] = !state.checked[kDepth24];
    state.checked[kRes320] = layer.resolutionChoice == 2;
    state.checked[kRes640] = !state.checked[kRes320];
    state.calm = layer.calmChoice;
    return state;
}

bool chooserEvent(ChooserState& state, const SDL_Event& event, int scale) {
    const ChooserState before = state;
    switch (event.type) {
    case SDL_KEYDOWN:
        handleKey(state, event.key.keysym);
        break;
    case SDL_MOUSEMOTION:
        state.hot = controlAt(event.motion.x / scale, event.motion.y / scale);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            state.hot = controlAt(event.button.x / scale, event.button.y / scale);
            state.pressed = state.hot;
            if (state.pressed != kNoControl) state.focus = state.pressed;
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) state.hot = kNoControl;
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            state.hot = controlAt(event.button.x / scale, event.button.y / scale);
            if (state.pressed != kNoControl && state.hot == state.pressed) command(state, state.pressed);
            const int x = event.button.x / scale, y = event.button.y / scale;
            const ChooserRect& n = kNoticeRect;
            if (state.pressed == kNoControl && x >= n.x && x < n.x + n.w && y >= n.y && y < n.y + n.h) switchCalm(state);
            state.pressed = kNoControl;
        }
        break;
    default:
        break;
    }
    return !(state == before);
}

void drawChooser(const ChooserState& state, const uint8_t* titlePicture, uint32_t* pixels, int pitchPixels) {
    Canvas cv{pixels, pitchPixels};
    fillGradient(cv, 0, 0, kChooserWidth, kChooserHeight, kBackTop, kBackBottom);
    drawTitle(cv, titlePicture);
    fillRect(cv, kTitleX, 123, kTitleWidth, 1, kRule);
    drawText(cv, kControlRects[kDepth32].x + 3, 127, "DEPTH", kDim, 1);
    drawText(cv, kControlRects[kRes640].x + 3, 127, "RESOLUTION", kDim, 1);
    for (int c : {kDepth32, kDepth24, kRes640, kRes320}) drawRadio(cv, state, c);
    drawStart(cv, state);
    const char* hint = "Tab/arrows: choose   C: calm   Enter: start";
    drawText(cv, (kChooserWidth - textWidth(hint, 1)) / 2, 173, hint, 0x55607E, 1);
    const ChooserRect& n = kNoticeRect;
    fillRect(cv, n.x, n.y, n.w, n.h, state.calm ? kFocusRow : kHotRow);
    const char* lines[] = {"This show contains flashing lights.",
                           state.calm ? "Calm show - fewer flashes: ON" : "Press C for the calm show - fewer flashes"};
    for (int i = 0; i < 2; ++i)
        drawText(cv, (kChooserWidth - textWidth(lines[i], 1)) / 2, n.y + 2 + 8 * i, lines[i],
                 i == 0 ? kAccent : state.calm ? kText : kTextOff, 1);
}

bool runChooser(const uint8_t* titlePicture, int scale, int idleTimeoutMs) {
    if (!startVideo()) return false;
    if (scale <= 0) scale = autoScale();
#ifdef __EMSCRIPTEN__
    // A browser page has one canvas and one set of event handlers: a second window would double every
    // event and take the handlers away when it closes. The chooser draws in the main window instead.
    // The main window is made here, at the chooser's size; the display keeps it when it opens.
    SDL_Window* window = layer.mainWindow;
    if (window == nullptr) {
        window = layer.mainWindow = SDL_CreateWindow("Halvora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                                     kChooserWidth * scale, kChooserHeight * scale, 0);
    } else {
        SDL_SetWindowSize(window, kChooserWidth * scale, kChooserHeight * scale);
        SDL_ShowWindow(window);
    }
#else
    SDL_Window* window = SDL_CreateWindow("Halvora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kChooserWidth * scale, kChooserHeight * scale, 0);
#endif
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                   kChooserWidth, kChooserHeight)
                               : nullptr;
    bool started = false;
    if (texture != nullptr) {
        for (SDL_EventType type : kMouseEvents) SDL_EventState(type, SDL_ENABLE);
        SDL_RaiseWindow(window);
        std::vector<uint32_t> canvas(size_t(kChooserWidth) * kChooserHeight);
        ChooserState state = chooserInitial();
        bool redraw = true;
        while (!state.started) {
            if (redraw) {
                drawChooser(state, titlePicture, canvas.data(), kChooserWidth);
                SDL_UpdateTexture(texture, nullptr, canvas.data(), kChooserWidth * 4);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
            }
            SDL_Event event;
            const int got = idleTimeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, idleTimeoutMs);
            if (got == 0) break;
            redraw = chooserEvent(state, event, scale) ||
                     (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED);
        }
        started = state.started;
        for (SDL_EventType type : kMouseEvents) SDL_EventState(type, SDL_IGNORE);
    }
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
#ifndef __EMSCRIPTEN__
    if (window != nullptr) SDL_DestroyWindow(window);
#endif
    return started;
}

}  // namespace halvora::display
