// The calm show's limiter on synthetic flicker, and the show's flashiest stretch through it, both
// measured by the flash analyser of the asset tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <vector>

#include "assetgen/flashes.h"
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
    };
    const std::vector<Case> cases = {
        {"8 Hz black and white", [](int k, int, int) { return (k * 16 / 60) % 2 ? 0xFFFFFFu : 0u; }},
        {"4 Hz grey and white", [](int k, int, int) { return (k * 8 / 60) % 2 ? 0xFFFFFFu : 0x404040u; }},
        {"30 Hz, halves out of step", [](int k, int x, int) { return (k + (x < kW / 2)) % 2 ? 0xFFFFFFu : 0u; }},
        {"4 Hz red and black", [](int k, int, int) { return (k * 8 / 60) % 2 ? 0xFF0000u : 0u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool unchanged = false;
        const Measure m = limit(4, c.paint, &unchanged);
        EXPECT_EQ(m.general, 2);  // the budget: flashing, but slower
        EXPECT_EQ(m.red, 0);
        EXPECT_FALSE(unchanged);
    }
}

TEST(CalmLimiter, StillAndSlowPicturesPassUnchanged) {
    bool unchanged = false;
    // A still gradient of blues, greens and violets, then one slow breath of its brightness.
    const Measure m = limit(3, [](int k, int x, int y) {
        const int breath = k < 60 ? 0 : static_cast<int>(40 * (1 - std::cos((k - 60) * 3.14159265 / 60)));
        const int r = std::min(255, x * 2 + breath), g = std::min(255, y * 5 + breath), b = std::min(255, 120 + x);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }, &unchanged);
    EXPECT_TRUE(unchanged);
    EXPECT_LE(m.general, 1);
}

TEST(CalmLimiter, SaturatedRedIsSoftenedAtItsOwnLuminance) {
    const auto linear = [](uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    for (const uint32_t colour : {0xFF0000u, 0xC01010u, 0x800000u, 0xFF2000u}) {
        SCOPED_TRACE(colour);
        uint32_t pixel = colour;
        CalmLimiter limiter;
        limiter.apply(Canvas::packed(&pixel, 1, 1), 0);
        const double r0 = linear(colour >> 16), g0 = linear((colour >> 8) & 255), b0 = linear(colour & 255);
        const double r = linear(pixel >> 16), g = linear((pixel >> 8) & 255), b = linear(pixel & 255);
        EXPECT_LT(r / (r + g + b), 0.72);
        EXPECT_GT(r, g);  // still red
        EXPECT_NEAR(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.2126 * r0 + 0.7152 * g0 + 0.0722 * b0, 0.004);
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
