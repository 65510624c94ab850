// The flash analyser on synthetic captures with known answers, and on damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "assetgen/commands.h"
#include "assetgen/flashes.h"

namespace halvora::assetgen {
namespace {

constexpr int kW = 128, kH = 96, kFps = 60;  // a 10-degree field is 43 x 32 here (1376 pixels)

using Painter = std::function<uint32_t(int frame, int x, int y)>;  // 0x00RRGGBB

// A 4:4:4 studio-range stream as the show's capture writes it, and its trace (order 7, row = frame).
std::string y4mOf(int frames, const Painter& paint) {
    std::string s = "YUV4MPEG2 W" + std::to_string(kW) + " H" + std::to_string(kH) + " F60:1 Ip A1:1 C444\n";
    std::string planes(static_cast<size_t>(kW) * kH * 3, '\0');
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < kW * kH; ++i) {
            const uint32_t c = paint(k, i % kW, i / kW);
            const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
            planes[i] = static_cast<char>((66 * r + 129 * g + 25 * b + 128 + 4096) >> 8);
            planes[kW * kH + i] = static_cast<char>((-38 * r - 74 * g + 112 * b + 128 + 32768) >> 8);
            planes[2 * kW * kH + i] = static_cast<char>((112 * r - 94 * g - 18 * b + 128 + 32768) >> 8);
        }
        s += "FRAME\n" + planes;
    }
    return s;
}

std::string traceOf(int frames) {
    std::string t = "frame,order,row,time_ms,level,frame_ms,wall_ms\n";
    for (int k = 0; k < frames; ++k) t += std::to_string(k) + ",7," + std::to_string(k) + ",0,0,16.667,0\n";
    return t;
}

// On for the first half of each period of a square wave of `hz` at 60 frames a second.
bool phase(int frame, int hz) { return (frame * 2 * hz / kFps) % 2 == 0; }

struct Case {
    const char* name;
    Painter paint;
    int general, red;
};

TEST(FlashAnalyser, KnownAnswers) {
    const int fieldArea = 43 * 32;
    // A rectangle of the given share of a field, full width of a field, at (20, 30).
    const auto inArea = [&](int x, int y, double share) {
        const int rows = static_cast<int>(fieldArea * share / 43);
        return x >= 20 && x < 63 && y >= 30 && y < 30 + rows;
    };
    const std::vector<Case> cases = {
        {"4 Hz full screen", [](int k, int, int) { return phase(k, 4) ? 0xFFFFFFu : 0u; }, 4, 0},
        {"2 Hz full screen", [](int k, int, int) { return phase(k, 2) ? 0xFFFFFFu : 0u; }, 2, 0},
        {"4 Hz on 20% of a field",
         [&](int k, int x, int y) { return inArea(x, y, 0.20) && phase(k, 4) ? 0xFFFFFFu : 0x202020u; }, 0, 0},
        {"4 Hz on 30% of a field",
         [&](int k, int x, int y) { return inArea(x, y, 0.30) && phase(k, 4) ? 0xFFFFFFu : 0x202020u; }, 4, 0},
        // Saturated red against a grey of nearly its luminance: red flashes, no general ones.
        {"4 Hz saturated red and grey", [](int k, int, int) { return phase(k, 4) ? 0xFF0000u : 0x7E7E7Eu; }, 0, 4},
        {"4 Hz pale pink and grey", [](int k, int, int) { return phase(k, 4) ? 0xC08080u : 0x8E8E8Eu; }, 0, 0},
        // Black to white in one second and back in the next: a single flash in any second.
        {"slow fade", [](int k, int, int) {
             const int t = k % 120, v = t < 60 ? t * 255 / 59 : (119 - t) * 255 / 59;
             return static_cast<uint32_t>(v * 0x010101);
         }, 1, 0},
        // The two halves flicker in opposite phase: every pixel flashes, though the screen's mean stays.
        {"4 Hz halves out of step",
         [](int k, int x, int) { return phase(k, 4) == (x < kW / 2) ? 0xFFFFFFu : 0u; }, 4, 0},
        {"3 Hz full screen", [](int k, int, int) { return phase(k, 3) ? 0xFFFFFFu : 0u; }, 3, 0},
        {"4 Hz between two bright greys", [](int k, int, int) { return phase(k, 4) ? 0xFFFFFFu : 0xEEEEEEu; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream y4m(y4mOf(180, c.paint)), trace(traceOf(180));
        FlashReport report;
        std::string error;
        ASSERT_TRUE(analyseFlashes(y4m, trace, &report, &error)) << error;
        ASSERT_EQ(report.orders.size(), 1u);
        const OrderFlashes& o = report.orders[0];
        EXPECT_EQ(o.frames, 180);
        EXPECT_EQ(o.general, c.general);
        EXPECT_EQ(o.red, c.red);
        bool failed = false;
        formatFlashReport(report, &failed);
        EXPECT_EQ(failed, c.general > 3 || c.red > 3);
        EXPECT_EQ(o.framesAboveGeneral > 0, c.general > 3);
    }
}

TEST(FlashAnalyser, GeometryAndWhere) {
    const FlashGeometry g = flashGeometry(640, 480);
    EXPECT_EQ(g.fieldWidth, 213);
    EXPECT_EQ(g.fieldHeight, 160);
    EXPECT_EQ(g.minArea, 8520);
    // Quiet for a second, then a 5 Hz flicker: five flashes a second, first reached at the tenth transition.
    const Painter paint = [](int k, int, int) { return k >= 60 && ((k - 60) / 6) % 2 == 1 ? 0xFFFFFFu : 0u; };
    std::istringstream y4m(y4mOf(150, paint)), trace(traceOf(150));
    FlashReport report;
    std::string error;
    ASSERT_TRUE(analyseFlashes(y4m, trace, &report, &error)) << error;
    const OrderFlashes& o = report.orders[0];
    EXPECT_EQ(o.general, 5);
    // Transitions at 66, 72, 78, ...: the tenth (five flashes) at 66 + 9 x 6 = 120.
    EXPECT_EQ(o.generalRow, 120);
    // Above 3 from the eighth transition (frame 108) for as long as eight stay within a second.
    EXPECT_GT(o.framesAboveGeneral, 0);
}

// Damaged input: one line, exit 2, nothing on standard output.
TEST(FlashAnalyser, BadInputSaysOneLineAndWritesNothing) {
    const std::string good = y4mOf(4, [](int, int, int) { return 0u; });
    struct Bad {
        const char* name;
        std::string y4m, trace;
    };
    const std::vector<Bad> bad = {
        {"cut short", good.substr(0, good.size() - 100), traceOf(4)},
        {"not a capture", "P6\n128 96\n255\n", traceOf(4)},
        {"empty capture", "", traceOf(4)},
        {"trace too short", good, traceOf(3)},
        {"trace too long", good, traceOf(5)},
        {"trace without header", good, traceOf(4).substr(45)},
        {"trace skips a frame", good, "frame,order,row\n0,1,0\n2,1,2\n3,1,3\n4,1,4\n"},
    };
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "halvora-flashes-test";
    std::filesystem::create_directories(dir);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string y4mPath = (dir / "c.y4m").string(), tracePath = (dir / "t.csv").string();
        std::ofstream(y4mPath, std::ios::binary) << b.y4m;
        std::ofstream(tracePath) << b.trace;
        std::string a0 = "halvora-assets", a1 = "flashes";
        char* argv[] = {a0.data(), a1.data(), const_cast<char*>(y4mPath.c_str()), const_cast<char*>(tracePath.c_str()),
                        nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = runFlashesCommand(4, argv);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvora::assetgen
