// Tests of the display layer: surface conversion, the memory backend, the chooser driven by
// synthetic events under SDL's dummy video driver, the event pump and the no-display failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_internal.h"

namespace halvora::display {
namespace {

// ---- convertToSurface ----

TEST(ConvertToSurface, TwentyFourBitsRowsPitchApartGapsUntouched) {
    const int width = 3, height = 2, pitch = 13;  // 9 bytes of pixels, 4 bytes of gap per row
    const uint32_t src[] = {0x00112233, 0xAB112233, 0x00FFFFFF, 0x01020304, 0xFF000000, 0x00A0B0C0};
    std::vector<uint8_t> dst(pitch * height + 8, 0xEE);
    convertToSurface(src, width, height, 24, dst.data(), pitch);
    const uint8_t row0[] = {0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF};
    const uint8_t row1[] = {0x04, 0x03, 0x02, 0x00, 0x00, 0x00, 0xC0, 0xB0, 0xA0};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dst[i], row0[i]);
        EXPECT_EQ(dst[pitch + i], row1[i]);
    }
    for (size_t i = 0; i < dst.size(); ++i) {
        if (i % pitch >= 9 || i >= size_t(pitch * height)) {
            EXPECT_EQ(dst[i], 0xEE) << "byte " << i;
        }
    }
}

TEST(ConvertToSurface, ThirtyTwoBitsWordsUnchangedTopByteKept) {
    const int width = 2, height = 2, pitch = 12;  // 8 bytes of pixels, 4 bytes of gap per row
    const uint32_t src[] = {0xAB112233, 0x00445566, 0xFF000001, 0x7F808182};
    std::vector<uint8_t> dst(pitch * height, 0xEE);
    convertToSurface(src, width, height, 32, dst.data(), pitch);
    const uint8_t expected[] = {0x33, 0x22, 0x11, 0xAB, 0x66, 0x55, 0x44, 0x00, 0xEE, 0xEE, 0xEE, 0xEE,
                                0x01, 0x00, 0x00, 0xFF, 0x82, 0x81, 0x80, 0x7F, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(dst, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(ConvertToSurface, OtherDepthsWriteNothing) {
    const uint32_t src[] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    for (int depth : {0, 8, 15, 16, 31, 33}) {
        SCOPED_TRACE(depth);
        std::vector<uint8_t> dst(64, 0xEE);
        convertToSurface(src, 2, 2, depth, dst.data(), 16);
        EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
    }
}

// ---- memory backend ----

class MemoryDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayConfig config;
        config.headless = true;
        configureDisplay(config);
    }
    void TearDown() override {
        closeDisplay();
        layer.resolutionChoice = 1;
        layer.depthChoice = 32;
    }
};

TEST_F(MemoryDisplay, NoWindowNoVideo) {
    startWindowEvents();
    EXPECT_EQ(layer.mainWindow, nullptr);
    EXPECT_FALSE(videoStarted());
    layer.quitRequested = 0;
    pumpMessage();
    EXPECT_EQ(layer.quitRequested, 0);
}

TEST_F(MemoryDisplay, OpensEveryModePresentsAndClosesTwice) {
    struct Case {
        int resolution, depth, width, height, pitch;
    };
    for (const Case& c : {Case{1, 32, 640, 480, 2560}, Case{1, 24, 640, 480, 1920}, Case{2, 32, 320, 240, 1280},
                          Case{2, 24, 320, 240, 960}}) {
        SCOPED_TRACE(testing::Message() << c.resolution << " " << c.depth);
        layer.resolutionChoice = c.resolution;
        layer.depthChoice = c.depth;
        ASSERT_EQ(openDisplay(), 0);
        ASSERT_EQ(displayWidth(), c.width);
        ASSERT_EQ(displayHeight(), c.height);
        uint32_t* screen = screenBuffer();
        ASSERT_NE(screen, nullptr);
        // The whole width x height x 4 bytes belong to the ScreenBuffer.
        for (int i = 0; i < c.width * c.height; ++i) screen[i] = 0xAB000000u | uint32_t(i * 2654435761u >> 8);
        presentFrame();
        int pitch = 0;
        const uint8_t* surface = memorySurface(&pitch);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(pitch, c.pitch);
        const int bytes = c.depth / 8;
        for (int y : {0, c.height / 2, c.height - 1}) {
            for (int x : {0, 1, c.width - 1}) {
                const uint32_t p = screen[y * c.width + x];
                const uint8_t* s = surface + y * pitch + x * bytes;
                for (int k = 0; k < bytes; ++k) EXPECT_EQ(s[k], uint8_t(p >> (8 * k))) << x << "," << y << " byte " << k;
            }
        }
        // The next frame, drawn into the buffer handed out now, replaces the surface when presented.
        uint32_t* next = screenBuffer();
        ASSERT_NE(next, nullptr);
        std::fill(next, next + c.width * c.height, 0x00123456u);
        presentFrame();
        surface = memorySurface(&pitch);
        const uint8_t* last = surface + (c.height - 1) * pitch + (c.width - 1) * bytes;
        for (int k = 0; k < bytes; ++k) EXPECT_EQ(last[k], uint8_t(0x00123456u >> (8 * k)));
        closeDisplay();
        EXPECT_EQ(screenBuffer(), nullptr);
        EXPECT_EQ(memorySurface(&pitch), nullptr);
        EXPECT_EQ(displayWidth(), 0);
        closeDisplay();
        presentFrame();  // closed: nothing to present, nothing touched
    }
}

// The failure says nothing on stderr: the caller gives the one line of its failure message.
TEST_F(MemoryDisplay, InvalidChoiceFailsSilentlyAndHoldsNothing) {
    struct Case {
        int resolution, depth;
    };
    for (const Case& c : {Case{0, 32}, Case{3, 24}, Case{1, 16}, Case{2, 8}}) {
        SCOPED_TRACE(testing::Message() << c.resolution << " " << c.depth);
        layer.resolutionChoice = c.resolution;
        layer.depthChoice = c.depth;
        testing::internal::CaptureStderr();
        EXPECT_EQ(openDisplay(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(screenBuffer(), nullptr);
        EXPECT_EQ(memorySurface(nullptr), nullptr);
        EXPECT_EQ(displayWidth(), 0);
        closeDisplay();
    }
}

TEST(MessageBox, WritesCaptionAndTextOnStderr) {
    DisplayConfig config;
    config.headless = true;
    configureDisplay(config);
    testing::internal::CaptureStderr();
    showMessageBox("dx error", "cant open surface");
    debugOutput("FrontBuffer->Flip() Failed!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dx error: cant open surface\nFrontBuffer->Flip() Failed!\n");
}

// ---- SDL under the dummy video driver ----

class DummyVideo : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        configureDisplay(DisplayConfig{});
        layer.resolutionChoice = 1;
        layer.depthChoice = 32;
        layer.quitRequested = 0;
        startWindowEvents();
        ASSERT_TRUE(videoStarted());
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        closeDisplay();
        layer.resolutionChoice = 1;
        layer.depthChoice = 32;
        layer.quitRequested = 0;
    }
    static void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    // A click in the middle of a control of a chooser window shown at `scale`.
    static void click(int control, int scale = 1) {
        const ChooserRect r = chooserControlRect(control);
        mouse(SDL_MOUSEBUTTONDOWN, (r.x + r.w / 2) * scale, (r.y + r.h / 2) * scale);
        mouse(SDL_MOUSEBUTTONUP, (r.x + r.w / 2) * scale, (r.y + r.h / 2) * scale);
    }
    static void closeRequests() {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    static int queued(Uint32 first = SDL_FIRSTEVENT, Uint32 last = SDL_LASTEVENT) {
        SDL_Event events[16];
        return SDL_PeepEvents(events, 16, SDL_PEEKEVENT, first, last);
    }
};

TEST_F(DummyVideo, ChooserStartAtOnceGivesDefaults) {
    click(kStart);
    ASSERT_TRUE(runChooser(nullptr, 1, 2000));
    EXPECT_EQ(layer.depthChoice, 32);
    EXPECT_EQ(layer.resolutionChoice, 1);
}

TEST_F(DummyVideo, ChooserMouseChoices) {
    click(kDepth24);
    click(kRes320);
    click(kStart);
    ASSERT_TRUE(runChooser(nullptr, 1, 2000));
    EXPECT_EQ(layer.depthChoice, 24);
    EXPECT_EQ(layer.resolutionChoice, 2);

    // A window at scale 2 starts from the last choice; a press dragged off a button does nothing.
    const int scale = 2;
    click(kDepth32, scale);
    const ChooserRect r = chooserControlRect(kRes640);
    mouse(SDL_MOUSEBUTTONDOWN, (r.x + 2) * scale, (r.y + 2) * scale);
    mouse(SDL_MOUSEBUTTONUP, 2 * scale, 2 * scale);
    click(kStart, scale);
    ASSERT_TRUE(runChooser(nullptr, scale, 2000));
    EXPECT_EQ(layer.depthChoice, 32);
    EXPECT_EQ(layer.resolutionChoice, 2);
}

TEST_F(DummyVideo, ChooserIgnoresEscapeAndCloseRequests) {
    key(SDLK_ESCAPE);
    closeRequests();
    // Still open: no START yet, the idle limit ends it without a choice.
    EXPECT_FALSE(runChooser(nullptr, 1, 200));
    EXPECT_EQ(layer.depthChoice, 32);
    EXPECT_EQ(layer.resolutionChoice, 1);

    key(SDLK_ESCAPE);
    closeRequests();
    click(kDepth24);
    click(kStart);
    ASSERT_TRUE(runChooser(nullptr, 1, 2000));
    EXPECT_EQ(layer.depthChoice, 24);
    EXPECT_EQ(layer.resolutionChoice, 1);
    EXPECT_EQ(layer.quitRequested, 0);
}

TEST_F(DummyVideo, ChooserKeyboard) {
    struct Case {
        const char* name;
        std::vector<std::pair<SDL_Keycode, Uint16>> keys;
        int depth, resolution;
    };
    const Uint16 shift = KMOD_LSHIFT;
    const std::vector<Case> cases = {
        {"Enter", {{SDLK_RETURN, 0}}, 32, 1},
        {"Space on START", {{SDLK_SPACE, 0}}, 32, 1},
        {"keypad Enter", {{SDLK_KP_ENTER, 0}}, 32, 1},
        {"Tab through both pairs",
         {{SDLK_TAB, 0}, {SDLK_DOWN, 0}, {SDLK_TAB, 0}, {SDLK_DOWN, 0}, {SDLK_TAB, 0}, {SDLK_SPACE, 0}},
         24,
         2},
        {"Left into resolution", {{SDLK_LEFT, 0}, {SDLK_UP, 0}, {SDLK_RETURN, 0}}, 32, 2},
        {"Shift+Tab, arrows back and forth",
         {{SDLK_TAB, shift}, {SDLK_DOWN, 0}, {SDLK_LEFT, 0}, {SDLK_DOWN, 0}, {SDLK_DOWN, 0}, {SDLK_RETURN, 0}},
         32,
         2},
        {"Tab wraps to depth", {{SDLK_TAB, 0}, {SDLK_TAB, 0}, {SDLK_TAB, 0}, {SDLK_TAB, 0}, {SDLK_UP, 0},
                                {SDLK_RIGHT, 0}, {SDLK_RIGHT, 0}, {SDLK_SPACE, 0}},
         24,
         1},
        {"Space on a radio button is no START", {{SDLK_TAB, 0}, {SDLK_SPACE, 0}, {SDLK_DOWN, 0}, {SDLK_RETURN, 0}},
         24,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer.resolutionChoice = 1;
        layer.depthChoice = 32;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (const auto& [sym, mod] : c.keys) key(sym, mod);
        ASSERT_TRUE(runChooser(nullptr, 1, 2000));
        EXPECT_EQ(layer.depthChoice, c.depth);
        EXPECT_EQ(layer.resolutionChoice, c.resolution);
        EXPECT_EQ(queued(SDL_KEYDOWN, SDL_KEYDOWN), 0);  // START came with the last key
    }
}

TEST_F(DummyVideo, PumpTakesOneEventPerCallInQueueOrder) {
    key(SDLK_a);
    key(SDLK_SPACE);
    key(SDLK_ESCAPE);
    key(SDLK_b);
    pumpMessage();
    pumpMessage();
    EXPECT_EQ(layer.quitRequested, 0);
    EXPECT_EQ(queued(), 2);
    pumpMessage();
    EXPECT_EQ(layer.quitRequested, 1);
    EXPECT_EQ(queued(), 1);
    pumpMessage();
    pumpMessage();  // empty queue: returns at once
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(layer.quitRequested, 1);
}

TEST_F(DummyVideo, CloseRequestsSetQuitOtherWindowEventsDoNot) {
    struct Case {
        Uint32 type;
        Uint8 windowEvent;
        int quit;
    };
    for (const Case& c : {Case{SDL_QUIT, 0, 1}, Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, 1},
                          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED, 0},
                          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, 0}}) {
        SCOPED_TRACE(testing::Message() << c.type << " " << int(c.windowEvent));
        layer.quitRequested = 0;
        SDL_Event e{};
        e.type = c.type;
        e.window.event = c.windowEvent;
        SDL_PushEvent(&e);
        pumpMessage();
        EXPECT_EQ(layer.quitRequested, c.quit);
    }
}

TEST_F(DummyVideo, NoDisplayWithoutHeadlessFailsCleanly) {
    for (const char* driver : {"dummy", "offscreen"}) {
        SCOPED_TRACE(driver);
        closeDisplay();
        setenv("SDL_VIDEODRIVER", driver, 1);
        startWindowEvents();
        if (!videoStarted()) {
            ADD_FAILURE() << "no " << driver << " video driver";
            continue;
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(openDisplay(), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");  // the caller's failure message is the one line
        EXPECT_EQ(screenBuffer(), nullptr);
        EXPECT_EQ(displayWidth(), 0);
        closeDisplay();
        closeDisplay();
        EXPECT_FALSE(videoStarted());
        EXPECT_EQ(layer.mainWindow, nullptr);
        pumpMessage();  // no video: nothing to do
    }
}

// C, or a click on the notice under the controls, switches the calm show; the preset is where it starts.
TEST_F(DummyVideo, ChooserCalmSwitch) {
    struct Case {
        const char* name;
        bool preset;
        std::function<void()> events;
        bool calm;
    };
    const std::vector<Case> cases = {
        {"C", false, [] { key(SDLK_c); key(SDLK_RETURN); }, true},
        {"C twice", false, [] { key(SDLK_c); key(SDLK_c); key(SDLK_RETURN); }, false},
        {"preset kept", true, [] { key(SDLK_RETURN); }, true},
        {"C after a preset", true, [] { key(SDLK_c); key(SDLK_RETURN); }, false},
        {"click on the notice", false, [] {
             mouse(SDL_MOUSEBUTTONDOWN, 150, 190);
             mouse(SDL_MOUSEBUTTONUP, 150, 190);
             key(SDLK_RETURN);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presetCalm(c.preset);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        c.events();
        ASSERT_TRUE(runChooser(nullptr, 1, 2000));
        EXPECT_EQ(calmChoice(), c.calm);
        EXPECT_EQ(layer.depthChoice, 32);
        EXPECT_EQ(layer.resolutionChoice, 1);
    }
    presetCalm(false);
}

// ---- chooser picture ----

TEST(ChooserPicture, TitlePictureRowsTopToBottomThroughPalette) {
    std::vector<uint8_t> title(768 + kTitleWidth * kTitleHeight);
    for (int i = 0; i < 256; ++i) {
        title[3 * i] = uint8_t(i);
        title[3 * i + 1] = uint8_t(255 - i);
        title[3 * i + 2] = uint8_t(i ^ 0x55);
    }
    for (int y = 0; y < kTitleHeight; ++y)
        for (int x = 0; x < kTitleWidth; ++x) title[768 + y * kTitleWidth + x] = uint8_t(x + 3 * y);
    const int pitch = kChooserWidth + 7;
    std::vector<uint32_t> canvas(size_t(pitch) * kChooserHeight, 0xDEADBEEF);
    drawChooser(chooserInitial(), title.data(), canvas.data(), pitch);
    for (int y = 0; y < kTitleHeight; ++y) {
        for (int x = 0; x < kTitleWidth; ++x) {
            const uint32_t i = uint8_t(x + 3 * y);
            const uint32_t expected = i << 16 | (255 - i) << 8 | (i ^ 0x55);
            ASSERT_EQ(canvas[(kTitleY + y) * pitch + kTitleX + x], expected) << x << "," << y;
        }
    }
    // The whole canvas is drawn, the padding beyond its width is not.
    for (int y = 0; y < kChooserHeight; ++y) {
        for (int x = 0; x < pitch; ++x) {
            const uint32_t p = canvas[y * pitch + x];
            if (x < kChooserWidth) {
                ASSERT_EQ(p >> 24, 0u) << x << "," << y;
            } else {
                ASSERT_EQ(p, 0xDEADBEEFu) << x << "," << y;
            }
        }
    }
}

// The notice (flashing lights, how to choose the calm show) sits under the controls; switching the
// calm show changes nothing else.
TEST(ChooserPicture, CalmNoticeUnderTheControls) {
    std::vector<uint32_t> off(size_t(kChooserWidth) * kChooserHeight), on(off.size());
    ChooserState state = chooserInitial();
    state.calm = false;
    drawChooser(state, nullptr, off.data(), kChooserWidth);
    state.calm = true;
    drawChooser(state, nullptr, on.data(), kChooserWidth);
    int changedRows = 0, firstChanged = kChooserHeight;
    for (int y = 0; y < kChooserHeight; ++y) {
        const bool same = std::equal(off.begin() + y * kChooserWidth, off.begin() + (y + 1) * kChooserWidth,
                                     on.begin() + y * kChooserWidth);
        if (!same) {
            ++changedRows;
            firstChanged = std::min(firstChanged, y);
        }
    }
    EXPECT_GT(changedRows, 0);
    EXPECT_GE(firstChanged, 181);  // below START and the hint line
}

}  // namespace
}  // namespace halvora::display
