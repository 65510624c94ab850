// The calm show's limiter on synthetic flicker, and the show's flashiest stretch through it, both
// measured by the flash analyser of the asset tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <vector>

#include "assetgen/flashes.h"
#include "common/simd.h"
#include "show/calm.h"
#include "show/show.h"

namespace halvora::show {
namespace {

// Feeds XRGB frames to a flash tracker; keeps the largest figures seen.
struct Measure {
    Measure(int w, int h, int fps) : tracker(w, h, fps), r(size_t(w) * h), g(r.size()), b(r.size()) {}
    void add(const uint32_t* frame) {
        for (size_t i = 0; i < r.size(); ++i) {
            r[i] = uint8_t(frame[i] >> 16);
            g[i] = uint8_t(frame[i] >> 8);
            b[i] = uint8_t(frame[i]);
        }
        const assetgen::FrameFlashes f = tracker.addFrame(r.data(), g.data(), b.data());
        general = std::max(general, f.general);
        red = std::max(red, f.red);
    }
    assetgen::FlashTracker tracker;
    std::vector<uint8_t> r, g, b;
    int general = 0, red = 0;
};

constexpr int kW = 64, kH = 48;

// Runs `seconds` of 60 fps frames painted by `paint` through the limiter; returns what it showed.
Measure limit(int seconds, const std::function<uint32_t(int frame, int x, int y)>& paint, bool* unchanged) {
    CalmLimiter limiter;
    Measure m(kW, kH, 60);
    std::vector<uint32_t> frame(size_t(kW) * kH);
    *unchanged = true;
    for (int k = 0; k < 60 * seconds; ++k) {
        for (int i = 0; i < kW * kH; ++i) frame[i] = paint(k, i % kW, i / kW);
        const std::vector<uint32_t> in = frame;
        limiter.apply(Canvas::packed(frame.data(), kW, kH), k * 1000 / 60);
        *unchanged &= frame == in;
        m.add(frame.data());
    }
    return m;
}

TEST(CalmLimiter, FlickerIsHeldToTwoFlashesASecond) {
    struct Case {
        const char* name;
        std::function<uint32_t(int, int, int)> paint;
        int red;  // red flashes the analyser sees through the limiter
    };
    const std::vector<Case> cases = {
        {"8 Hz black and white", [](int k, int, int) { return (k * 16 / 60) % 2 ? 0xFFFFFFu : 0u; }, 0},
        {"4 Hz grey and white", [](int k, int, int) { return (k * 8 / 60) % 2 ? 0xFFFFFFu : 0x404040u; }, 0},
        {"30 Hz, halves out of step", [](int k, int x, int) { return (k + (x < kW / 2)) % 2 ? 0xFFFFFFu : 0u; }, 0},
        {"4 Hz red and black", [](int k, int, int) { return (k * 8 / 60) % 2 ? 0xFF0000u : 0u; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool unchanged = false;
        const Measure m = limit(4, c.paint, &unchanged);
        EXPECT_EQ(m.general, 2);  // the budget: flashing, but slower
        EXPECT_EQ(m.red, c.red);
        EXPECT_FALSE(unchanged);
    }
}

TEST(CalmLimiter, StillAndSlowPicturesPassUnchanged) {
    struct Case {
        const char* name;
        std::function<uint32_t(int, int, int)> paint;
    };
    const std::vector<Case> cases = {
        // A still gradient of blues, greens and violets, then one slow breath of its brightness.
        {"gradient and breath",
         [](int k, int x, int y) {
             const int breath = k < 60 ? 0 : static_cast<int>(40 * (1 - std::cos((k - 60) * 3.14159265 / 60)));
             const int r = std::min(255, x * 2 + breath), g = std::min(255, y * 5 + breath), b = std::min(255, 120 + x);
             return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
         }},
        // Saturated reds and oranges (a share of red of 0.8 or more on the linear components) held
        // still, and a lantern's glow swaying slowly from orange to amber.
        {"still reds and oranges",
         [](int, int x, int) {
             static const uint32_t colours[] = {0xFF0000u, 0xFF8000u, 0xFF9933u, 0xE06010u, 0xC01010u, 0x802000u};
             return colours[x % 6];
         }},
        {"slow orange sway",
         [](int k, int, int) {
             const int g = 0x60 + static_cast<int>(0x40 * (0.5 - 0.5 * std::cos(k * 3.14159265 / 90)));
             return 0xFF0000u | uint32_t(g) << 8 | 0x10u;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool unchanged = false;
        const Measure m = limit(3, c.paint, &unchanged);
        EXPECT_TRUE(unchanged);
        EXPECT_LE(m.general, 1);
        EXPECT_EQ(m.red, 0);
    }
}

// Red against green of about the same luminance at 6 Hz: no general flash, six red flashes a
// second, held to two; the held frames keep their luminance.
TEST(CalmLimiter, RedFlickerIsHeldAtItsOwnLuminance) {
    const auto linear = [](uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto lum = [&](uint32_t c) {
        return 0.2126 * linear(c >> 16) + 0.7152 * linear((c >> 8) & 255) + 0.0722 * linear(c & 255);
    };
    CalmLimiter limiter;
    Measure m(kW, kH, 60);
    std::vector<uint32_t> frame(size_t(kW) * kH);
    int held = 0;
    for (int k = 0; k < 60 * 3; ++k) {
        const uint32_t in = (k * 12 / 60) % 2 ? 0xFF0000u : 0x008000u;
        std::fill(frame.begin(), frame.end(), in);
        limiter.apply(Canvas::packed(frame.data(), kW, kH), k * 1000 / 60);
        m.add(frame.data());
        if (frame[0] != in) {
            ++held;
            EXPECT_NEAR(lum(frame[0]), lum(in), 0.01) << k;
            EXPECT_GT(frame[0] >> 16, (frame[0] >> 8) & 255) << k;  // still reddish
        }
    }
    EXPECT_GT(held, 0);
    EXPECT_EQ(m.general, 0);
    EXPECT_EQ(m.red, 2);
}

// The four-at-a-time form gives the portable form's frames on a mixed, busy picture: noise,
// flicker, reds turning on and off, quiet and still patches.
TEST(CalmLimiter, VectorFormMatchesThePortableForm) {
    CalmLimiter vectors, portable;
    std::vector<uint32_t> a(size_t(kW) * kH), b(a.size());
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 150; ++k) {
        for (int i = 0; i < kW * kH; ++i) {
            const int x = i % kW, y = i / kW;
            uint32_t c;
            if (y < 12) c = (next() >> 8) & 0xFFFFFFu;                                  // noise
            else if (y < 24) c = ((k + x / 7) * 7 / 60) % 2 ? 0xFFFFFFu : 0x202020u;     // flicker
            else if (y < 36) c = (k / 5 + x) % 3 == 0 ? 0xFF1000u : (x % 2 ? 0x00A000u : 0x101010u);  // red
            else c = 0x304050u + uint32_t(x);                                            // still
            a[i] = b[i] = c;
        }
        vectors.apply(Canvas::packed(a.data(), kW, kH), k * 1000 / 60);
        {
            KernelFormOverride reference(KernelForm::portable);
            portable.apply(Canvas::packed(b.data(), kW, kH), k * 1000 / 60);
        }
        ASSERT_EQ(a, b) << "frame " << k;
    }
}

// The show's flashiest stretches at 320x240 and 30 fps: the calm show stays within the limits the
// default show passes.
TEST(CalmShow, FlashiestStretchesPassTheAnalyser) {
    for (const int order : {9, 15, 27}) {
        SCOPED_TRACE(order);
        uint64_t hashes[2] = {};
        for (const bool calm : {false, true}) {
            Options o;
            o.headless = true;
            o.showDialog = false;
            o.fps = 30;
            o.resolutionChoice = 2;
            o.startOrder = order;
            o.calm = calm;
            o.modulePath = std::string(HALVORA_BINARY_DIR) + "/wenmoor.it";
            Measure m(320, 240, 30);
            int frames = 0;
            uint64_t& hash = hashes[calm];
            hash = 1469598103934665603ull;
            ASSERT_EQ(runPresentation(o, [&](const PresentedFrame& f) {
                          m.add(f.screen);
                          for (int i = 0; i < f.width * f.height; ++i) hash = (hash ^ f.screen[i]) * 1099511628211ull;
                          return ++frames < 150;
                      }),
                      0);
            if (calm) {
                EXPECT_LE(m.general, 3);
                EXPECT_LE(m.red, 3);
            } else {
                std::printf("order %d, default show: at most %d general and %d red flashes a second\n", order,
                            m.general, m.red);
            }
        }
        EXPECT_NE(hashes[0], hashes[1]);  // the limiter was at work
    }
}

}  // namespace
}  // namespace halvora::show
