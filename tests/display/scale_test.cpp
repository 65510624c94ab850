// The picture's place in a surface, the nearest-neighbour row kernels (AVX2 against the portable
// form and against the rule written out), the bars, and the present times of the pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/display_internal.h"
#include "display/scale.h"
#include "common/simd.h"

namespace halvora::display {
namespace {

// A surface of plan.surfaceWidth x plan.surfaceHeight pixels in bytes, rows pitchBytes apart.
[[maybe_unused]] halvora::Canvas surfaceOf(uint8_t* bytes, const halvora::display::ScalePlan& plan, int pitchBytes) {
    return {reinterpret_cast<uint32_t*>(bytes), plan.surfaceWidth, plan.surfaceHeight, pitchBytes / 4};
}
// scaleRows in its portable form.
[[maybe_unused]] void scaleRowsPortable(const halvora::display::ScalePlan& plan, halvora::ConstCanvas frame,
                                        halvora::Canvas surface, halvora::display::PixelRule rule,
                                        halvora::RowRange rows) {
    const halvora::KernelFormOverride reference(halvora::KernelForm::portable);
    halvora::display::scaleRows(plan, frame, surface, rule, rows);
}

struct FitCase {
    int frameW, frameH, surfaceW, surfaceH;
    PictureRect expected;
};

TEST(FitPicture, WholeFactorsWhereTheyFitElseTheAspectKept) {
    const FitCase cases[] = {
        {640, 480, 1920, 1080, {320, 60, 1280, 960}},   // 2x (2.25 would fill the height)
        {640, 480, 3840, 2160, {640, 120, 2560, 1920}}, // 4x
        {320, 240, 1024, 768, {32, 24, 960, 720}},      // 3x
        {320, 240, 3840, 2160, {480, 0, 2880, 2160}},   // 9x fills the height
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {640, 480, 1000, 900, {180, 210, 640, 480}},    // 1x, centred
        {640, 480, 1281, 961, {0, 0, 1280, 960}},       // left and top offsets rounded down
        {640, 480, 500, 500, {0, 62, 500, 375}},        // smaller: the width fills
        {640, 480, 800, 300, {200, 0, 400, 300}},       // smaller: the height fills
        {640, 480, 1, 1, {0, 0, 1, 1}},                 // never an empty side
        {640, 480, 0, 300, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " in " << c.surfaceW << "x" << c.surfaceH);
        EXPECT_EQ(fitPicture(c.frameW, c.frameH, c.surfaceW, c.surfaceH), c.expected);
    }
}

// A frame with every pixel different and a top byte that must not pass through.
std::vector<uint32_t> testFrame(int w, int h) {
    std::vector<uint32_t> frame(size_t(w) * h);
    uint32_t s = 12345;
    for (uint32_t& p : frame) {
        s = s * 1664525u + 1013904223u;
        p = s;
    }
    return frame;
}

struct SurfaceCase {
    int frameW, frameH, surfaceW, surfaceH, pitchExtra;
};
const SurfaceCase kSurfaces[] = {
    {320, 240, 1024, 768, 0},  {640, 480, 1920, 1080, 0}, {640, 480, 1283, 970, 12}, {320, 240, 333, 250, 4},
    {640, 480, 500, 379, 0},   {640, 480, 97, 703, 8},    {8, 6, 61, 45, 4},          {5, 4, 23, 17, 0},
};

TEST(ScaleRows, EachPicturePixelIsTheFramePixelRoundedDownAndNothingElseIsWritten) {
    for (const SurfaceCase& c : kSurfaces) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " in " << c.surfaceW << "x" << c.surfaceH);
        const ScalePlan plan = planScale(c.frameW, c.frameH, c.surfaceW, c.surfaceH);
        const PictureRect& r = plan.rect;
        const std::vector<uint32_t> frame = testFrame(c.frameW, c.frameH);
        const int pitch = c.surfaceW * 4 + c.pitchExtra;
        for (PixelRule rule : {PixelRule{0x00FFFFFF, 0}, PixelRule{0x00FFFFFF, 0xFF000000}}) {
            std::vector<uint8_t> surface(size_t(pitch) * c.surfaceH, 0xEE);
            scaleRows(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
                      surfaceOf(surface.data(), plan, pitch), rule, {0, r.height});
            int wrong = 0;
            for (int y = 0; y < c.surfaceH; ++y) {
                for (int x = 0; x < pitch / 4; ++x) {
                    uint32_t expected = 0xEEEEEEEE;
                    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height && x < c.surfaceW) {
                        const int fx = (x - r.x) * c.frameW / r.width, fy = (y - r.y) * c.frameH / r.height;
                        expected = (frame[size_t(fy) * c.frameW + fx] & 0x00FFFFFF) | rule.set;
                    }
                    uint32_t got = 0;
                    std::memcpy(&got, surface.data() + size_t(y) * pitch + size_t(x) * 4, 4);
                    if (got != expected && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(ScaleRows, RangesOnAnyOffsetMatchThePortableForm) {
    for (const SurfaceCase& c : kSurfaces) {
        for (int shift : {0, 4, 12}) {  // the surface's first byte off a 32-byte boundary
            SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " in " << c.surfaceW << "x" << c.surfaceH
                                            << ", shift " << shift);
            const ScalePlan plan = planScale(c.frameW, c.frameH, c.surfaceW, c.surfaceH);
            const std::vector<uint32_t> frame = testFrame(c.frameW, c.frameH);
            const int pitch = c.surfaceW * 4 + c.pitchExtra;
            std::vector<uint8_t> fast(size_t(pitch) * c.surfaceH + 64, 0x5A), portable = fast;
            const PixelRule rule{0x00FFFFFF, 0xFF000000};
            // In ranges of 7 rows, as threads would take them.
            for (int first = 0; first < plan.rect.height; first += 7) {
                scaleRows(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
                          surfaceOf(fast.data() + shift, plan, pitch), rule,
                          {first, std::min(first + 7, plan.rect.height)});
            }
            scaleRowsPortable(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
                              surfaceOf(portable.data() + shift, plan, pitch), rule, {0, plan.rect.height});
            EXPECT_TRUE(fast == portable);
        }
    }
}

TEST(FillBars, EverythingOutsideThePictureAndNothingInside) {
    const ScalePlan plan = planScale(4, 3, 13, 7);  // 2x: 8 x 6 at 2, 0
    const int pitch = 13 * 4 + 8;
    std::vector<uint8_t> surface(size_t(pitch) * 7, 0xEE);
    fillBars(plan, surfaceOf(surface.data(), plan, pitch), 0xFF000000);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < pitch / 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            uint32_t got = 0;
            std::memcpy(&got, surface.data() + size_t(y) * pitch + size_t(x) * 4, 4);
            const bool inside = x >= 2 && x < 10 && y < 6;
            EXPECT_EQ(got, x >= 13 || inside ? 0xEEEEEEEEu : 0xFF000000u);
        }
    }
}

// ---- pacing ----

TEST(Pacing, RefreshPeriodFromTheModeOrSixtyHertz) {
    EXPECT_EQ(refreshPeriodNs(60), 16666667);
    EXPECT_EQ(refreshPeriodNs(144), 6944444);
    EXPECT_EQ(refreshPeriodNs(50), 20000000);
    for (int unknown : {0, -1, 19, 501}) EXPECT_EQ(refreshPeriodNs(unknown), 16666667) << unknown;
}

TEST(Pacing, StepsOfThePeriodLateFramesCaughtUpGentlyNeverTwoWithinHalfAPeriod) {
    const int64_t T = 16000, soonest = T - T / kCatchUpShare;  // 14667
    ASSERT_EQ(kCatchUpShare, 12);
    struct Step {
        int64_t now;       // when the frame asks to be presented
        int64_t call;      // how long the present call takes
        int64_t expected;  // when it is handed over
    };
    const Step steps[] = {
        {1000, 200, 1000},    // the first at once
        {5000, 200, 17000},   // early: its step
        {30000, 200, 33000},
        {49500, 200, 49500},  // late by 500: at once
        {50000, 200, 65000},  // back on the steps (65000 is more than `soonest` after 49500)
        {84000, 200, 84000},  // late by 3000: at once
        {85000, 200, 98667},  // its step 97000 would be 13000 after the late one: `soonest` after it
        {99000, 200, 113334},
        {114000, 200, 129000},    // caught up: on the steps again
        {130000, 12000, 145000},  // a present call that takes 12000 (a busy X server)
        {158000, 200, 165000},    // its step 161000 is 4000 after that call returned: half a period after
        {166000, 200, 179667},
        {230000, 200, 230000},  // far behind (its step 193000): at once
        {231000, 200, 246000},  // more than a period behind: the steps start anew from the last present
        {247000, 200, 262000},
    };
    PaceState pace{T, 0, 0, 0, kMinWakeMargin};
    int64_t previous = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        const int64_t handed = std::max(nextPresentTime(pace, s.now), s.now);
        EXPECT_EQ(handed, s.expected);
        if (previous != 0) {
            EXPECT_GE(handed - previous, std::min(soonest, s.now - previous));
        }
        pace.handed = previous = handed;
        pace.returned = handed + s.call;
    }
}

TEST(Pacing, WakeMarginFollowsLateWakeUpsUpToASixteenthOfThePeriodAndShrinksBack) {
    const int64_t T = 16666667, cap = T * kMaxWakeMarginShare / 16;
    ASSERT_EQ(kMaxWakeMarginShare, 1);
    PaceState pace{T, 0, 0, 0, kMinWakeMargin};
    noteWakeUp(pace, 0);  // on time: the least margin stays
    EXPECT_EQ(pace.margin, kMinWakeMargin);
    noteWakeUp(pace, 500000);  // 0.5 ms late: the spin starts that much earlier, and a bit
    EXPECT_EQ(pace.margin, 500000 + kMinWakeMargin);
    noteWakeUp(pace, 0);  // on time: shrinks by 1/64
    EXPECT_EQ(pace.margin, 700000 - 700000 / 64);
    noteWakeUp(pace, 9000000);  // never more than a sixteenth of the period
    EXPECT_EQ(pace.margin, cap);
    int frames = 0;
    for (; pace.margin > kMinWakeMargin && frames < 1000; ++frames) noteWakeUp(pace, 0);
    EXPECT_EQ(pace.margin, kMinWakeMargin);
    EXPECT_GT(frames, 50);  // a second or two of timely wake-ups, not one
    EXPECT_LT(frames, 200);
}

}  // namespace
}  // namespace halvora::display
