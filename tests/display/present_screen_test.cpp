// The presented picture on a real X server (present_screen.sh starts Xvfb and sets DISPLAY): a
// screenshot equals the frame enlarged by the stated rule, full screen with both presenters and in a
// window that is resized during the show, and (two_screens.sh) a window moved between two screens
// and full screen on the second; a window surface the scaler cannot write gives way to SDL's renderer
// with one line. Skipped without DISPLAY or ffmpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL_syswm.h>

#include "display/display.h"
#include "display/display_internal.h"
#include "display/scale.h"

namespace halvora::display {
namespace {

struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x] & 0x00FFFFFF; }
};

// The whole screen through ffmpeg's x11grab; empty when it failed.
Screen grabScreen(int width, int height) {
    Screen s;
    const std::string path = "/tmp/halvora_present_" + std::to_string(getpid()) + ".raw";
    const std::string command = "ffmpeg -loglevel error -y -f x11grab -video_size " + std::to_string(width) + "x" +
                                std::to_string(height) + " -i \"$DISPLAY\" -frames:v 1 -f rawvideo -pix_fmt bgr0 " +
                                path;
    if (std::system(command.c_str()) != 0) return s;
    std::ifstream in(path, std::ios::binary);
    s.pixels.resize(size_t(width) * height);
    in.read(reinterpret_cast<char*>(s.pixels.data()), std::streamsize(s.pixels.size() * 4));
    if (!in) s.pixels.clear();
    std::remove(path.c_str());
    s.width = width;
    s.height = height;
    return s;
}

class PresentScreen : public ::testing::Test {
protected:
    // SDL's X11 driver, quit and started again within moments, now and then finds no X server and
    // falls back to "offscreen": the suite holds one reference to video so closeDisplay does not quit it.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr) SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    static void TearDownTestSuite() {
        if (std::getenv("DISPLAY") != nullptr) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY (run through present_screen.sh)";
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
    }
    void TearDown() override {
        closeDisplay();
        configureDisplay(DisplayConfig{});
        presetChoice(1, 32);
    }
    // Opens the display without the chooser, paced or not.
    void open(bool window, Presenter presenter, int resolution, bool paced = false) {
        DisplayConfig config;
        config.window = window;
        config.showChooser = false;
        config.vsync = paced;
        config.presenter = presenter;
        configureDisplay(config);
        presetChoice(resolution, 32);
        startWindowEvents();
        ASSERT_EQ(openDisplay(), 0);
        ASSERT_TRUE(SDL_GetDisplayBounds(0, &screen_) == 0);
    }
    // Fills the ScreenBuffer with a pattern that tells every pixel apart (its top byte set, which must
    // not matter) and presents it for a while, pumping events, so that the window is mapped and
    // settled when the screen is grabbed.
    void showPattern() {
        uint32_t* buffer = screenBuffer();
        uint32_t s = 987654321;
        for (int i = 0; i < displayWidth() * displayHeight(); ++i) {
            s = s * 1664525u + 1013904223u;
            buffer[i] = s;
        }
        for (int i = 0; i < 20; ++i) {
            presentFrame();
            SDL_Event event;
            while (SDL_PollEvent(&event)) handleWindowEvent(event);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    // Counts the pixels of the area at (left, top), areaW x areaH on the screen that differ from the
    // frame enlarged by the rule (black outside the picture); the first few are named.
    int wrongPixels(const Screen& shot, int left, int top, int areaW, int areaH) {
        const PictureRect r = fitPicture(displayWidth(), displayHeight(), areaW, areaH);
        const uint32_t* frame = screenBuffer();
        int wrong = 0;
        for (int y = 0; y < areaH; ++y) {
            for (int x = 0; x < areaW; ++x) {
                uint32_t expected = 0;
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                    const int fx = (x - r.x) * displayWidth() / r.width, fy = (y - r.y) * displayHeight() / r.height;
                    expected = frame[size_t(fy) * displayWidth() + fx] & 0x00FFFFFF;
                }
                if (shot.at(left + x, top + y) != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shot.at(left + x, top + y)
                                  << " instead of " << expected;
                }
            }
        }
        return wrong;
    }
    SDL_Rect screen_{};
};

TEST_F(PresentScreen, FullScreenShowsTheFrameEnlargedByTheRule) {
    for (Presenter presenter : {Presenter::kSurface, Presenter::kRenderer}) {
        for (int resolution : {1, 2}) {
            SCOPED_TRACE(testing::Message() << (presenter == Presenter::kSurface ? "surface" : "renderer") << ", "
                                            << (resolution == 1 ? "640x480" : "320x240"));
            open(false, presenter, resolution);
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_EQ(activePresenter(), presenter);
            showPattern();
            const Screen shot = grabScreen(screen_.w, screen_.h);
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_EQ(wrongPixels(shot, 0, 0, screen_.w, screen_.h), 0);
            closeDisplay();
        }
    }
}

// Xvfb has no GPU: SDL's renderer there is its software one or Mesa's llvmpipe.
TEST_F(PresentScreen, AutoTakesTheSurfaceWithoutAGpuAndTheEnvironmentForcesEither) {
    struct Case {
        const char* environment;  // HALVORA_PRESENTER, or null
        Presenter configured;
        Presenter expected;
        const char* said;  // on stderr
    };
    const Case cases[] = {
        {nullptr, Presenter::kAuto, Presenter::kSurface, ""},
        {"renderer", Presenter::kAuto, Presenter::kRenderer, ""},
        {"surface", Presenter::kAuto, Presenter::kSurface, ""},
        {"renderer", Presenter::kSurface, Presenter::kSurface, ""},  // the option wins
        {"gpu", Presenter::kAuto, Presenter::kSurface,
         "halvora: HALVORA_PRESENTER must be auto, surface or renderer, not 'gpu'; choosing by itself\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment != nullptr ? c.environment : "(unset)");
        if (c.environment != nullptr) setenv("HALVORA_PRESENTER", c.environment, 1);
        else unsetenv("HALVORA_PRESENTER");
        testing::internal::CaptureStderr();
        open(true, c.configured, 2);
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("HALVORA_PRESENTER");
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(activePresenter(), c.expected);
        EXPECT_EQ(err, c.said);
        closeDisplay();
    }
}

TEST_F(PresentScreen, ResizedWindowScaleFollows) {
    open(true, Presenter::kSurface, 1);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(activePresenter(), Presenter::kSurface);
    SDL_SetWindowPosition(layer.mainWindow, 0, 0);
    struct Size {
        int w, h;
    };
    // Larger (the frame once, centred), smaller (reduced, the aspect kept), back to the mode's size.
    for (Size size : {Size{900, 700}, Size{400, 300}, Size{500, 500}, Size{640, 480}}) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        SDL_SetWindowSize(layer.mainWindow, size.w, size.h);
        showPattern();
        int x = -1, y = -1, w = 0, h = 0;
        SDL_GetWindowPosition(layer.mainWindow, &x, &y);
        SDL_GetWindowSize(layer.mainWindow, &w, &h);
        ASSERT_EQ(w, size.w);
        ASSERT_EQ(h, size.h);
        ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= screen_.w && y + h <= screen_.h);
        const Screen shot = grabScreen(screen_.w, screen_.h);
        ASSERT_FALSE(shot.pixels.empty());
        EXPECT_EQ(wrongPixels(shot, x, y, w, h), 0);
    }
}

TEST_F(PresentScreen, SurfaceTheScalerCannotWriteGivesWayToTheRendererWithOneLine) {
    DisplayConfig config;
    configureDisplay(config);
    ASSERT_TRUE(startVideo());
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    ASSERT_NE(SDL_BYTESPERPIXEL(mode.format), 4) << "a screen of fewer bits per pixel is needed";
    testing::internal::CaptureStderr();
    open(true, Presenter::kSurface, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(activePresenter(), Presenter::kRenderer);
    EXPECT_NE(err.find("halvora: the window surface is "), std::string::npos) << err;
    EXPECT_NE(err.find(", which the scaler does not write; presenting through SDL's renderer\n"), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    showPattern();
}

// Two screens side by side (two_screens.sh: 1024x768 at 60 Hz, then 1920x1080 at 50 Hz): a paced
// window moved to the second screen and resized there shows the frame enlarged by the rule and
// presents at that screen's rate; back on the first, at its rate; full screen opened from the
// second screen covers it.
TEST_F(PresentScreen, TwoScreensWindowMovedResizedAndFullScreenScaleAndRateFollow) {
    if (std::getenv("HALVORA_TWO_SCREENS") == nullptr) GTEST_SKIP() << "run through two_screens.sh";
    ASSERT_EQ(SDL_GetNumVideoDisplays(), 2);
    SDL_Rect first{}, second{};
    SDL_DisplayMode firstMode{}, secondMode{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &first), 0);
    ASSERT_EQ(SDL_GetDisplayBounds(1, &second), 0);
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &firstMode), 0);
    ASSERT_EQ(SDL_GetCurrentDisplayMode(1, &secondMode), 0);
    ASSERT_NE(refreshPeriodNs(firstMode.refresh_rate), refreshPeriodNs(secondMode.refresh_rate))
        << "the screens need different rates";
    const int desktopW = std::max(first.x + first.w, second.x + second.w);
    const int desktopH = std::max(first.y + first.h, second.y + second.h);
    open(true, Presenter::kSurface, 1, true);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(activePresenter(), Presenter::kSurface);
    ASSERT_EQ(SDL_GetWindowDisplayIndex(layer.mainWindow), 0);
    showPattern();
    EXPECT_EQ(layer.open.pace.period, refreshPeriodNs(firstMode.refresh_rate));

    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(layer.mainWindow, &wm));
    ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
    struct Place {
        int screen, x, y, w, h;  // x, y from the screen's top-left corner
        bool outside;            // moved by another client (xdotool, as a window manager), else by SDL
    };
    // Onto the second screen at the mode's size, larger there (the frame twice), off-ratio (once,
    // with bars), and back onto the first screen.
    for (Place p : {Place{1, 100, 50, 640, 480, true}, Place{1, 200, 40, 1500, 1000, false},
                    Place{1, 30, 60, 900, 700, true}, Place{0, 10, 20, 700, 500, false}}) {
        SCOPED_TRACE(testing::Message() << "screen " << p.screen << ", " << p.w << "x" << p.h
                                        << (p.outside ? " from outside" : ""));
        const SDL_Rect& on = p.screen == 0 ? first : second;
        if (p.outside) {
            const std::string id = std::to_string(wm.info.x11.window);
            const std::string command = "xdotool windowmove " + id + " " + std::to_string(on.x + p.x) + " " +
                                        std::to_string(on.y + p.y) + " windowsize " + id + " " +
                                        std::to_string(p.w) + " " + std::to_string(p.h);
            ASSERT_EQ(std::system(command.c_str()), 0);
        } else {
            SDL_SetWindowPosition(layer.mainWindow, on.x + p.x, on.y + p.y);
            SDL_SetWindowSize(layer.mainWindow, p.w, p.h);
        }
        showPattern();
        int x = -1, y = -1, w = 0, h = 0;
        SDL_GetWindowPosition(layer.mainWindow, &x, &y);
        SDL_GetWindowSize(layer.mainWindow, &w, &h);
        ASSERT_EQ(x, on.x + p.x);
        ASSERT_EQ(y, on.y + p.y);
        ASSERT_EQ(w, p.w);
        ASSERT_EQ(h, p.h);
        ASSERT_EQ(SDL_GetWindowDisplayIndex(layer.mainWindow), p.screen);
        EXPECT_EQ(layer.open.pace.period,
                  refreshPeriodNs((p.screen == 0 ? firstMode : secondMode).refresh_rate));
        const Screen shot = grabScreen(desktopW, desktopH);
        ASSERT_FALSE(shot.pixels.empty());
        EXPECT_EQ(wrongPixels(shot, x, y, w, h), 0);
    }

    // Full screen made while the window is on the second screen: on that screen, at its size.
    SDL_SetWindowPosition(layer.mainWindow, second.x + 100, second.y + 100);
    showPattern();
    ASSERT_EQ(SDL_GetWindowDisplayIndex(layer.mainWindow), 1);
    ASSERT_TRUE(createMainWindow(displayWidth(), displayHeight(), true));
    startPacing();
    showPattern();
    int x = -1, y = -1, w = 0, h = 0;
    SDL_GetWindowPosition(layer.mainWindow, &x, &y);
    SDL_GetWindowSize(layer.mainWindow, &w, &h);
    EXPECT_TRUE(x == second.x && y == second.y && w == second.w && h == second.h)
        << x << "," << y << " " << w << "x" << h;
    EXPECT_EQ(layer.open.pace.period, refreshPeriodNs(secondMode.refresh_rate));
    const Screen shot = grabScreen(desktopW, desktopH);
    ASSERT_FALSE(shot.pixels.empty());
    EXPECT_EQ(wrongPixels(shot, second.x, second.y, second.w, second.h), 0);
}

}  // namespace
}  // namespace halvora::display
