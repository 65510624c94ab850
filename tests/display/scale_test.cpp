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

TEST(Pacing, StepsOfThePeriodNeverTwoPresentsWithinHalfAPeriod) {
    const int64_t T = 16000;
    struct Step {
        int64_t now;       // when the frame asks to be presented
        int64_t expected;  // when it is presented
    };
    // Frames ready early wait for their step; a late one goes at once, and the next waits at least
    // half a period after it; one more than a period behind starts the steps anew.
    const Step steps[] = {
        {1000, 1000},      // the first at once
        {5000, 17000},     // early: its step
        {30000, 33000},
        {52000, 52000},    // late by 3000: at once
        {53000, 65000},    // the steps go on (49000 + 16000)
        {66000, 81000},
        {107000, 107000},  // late by 10000: at once
        {108000, 115000},  // its step 113000 is too close after 107000: half a period after it
        {116000, 129000},
        {180000, 180000},  // more than a period behind (145000 < 164000): steps anew from here
        {181000, 196000},
    };
    PaceState pace{T, 0, 0};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        const int64_t presented = std::max(nextPresentTime(pace, s.now), s.now);
        EXPECT_EQ(presented, s.expected);
        pace.last = presented;
    }
}

}  // namespace
}  // namespace halvora::display
