// The calm show: a limiter on the finished frame that keeps every part of the screen to at most two
// flashes a second and takes saturated red out of the picture. The default show never calls it.
//
// Per pixel, on the relative luminance of the sRGB colour (linearised, 0.2126 R + 0.7152 G + 0.0722 B):
// a transition is a move of kStep or more against the direction of the pixel's previous transition,
// measured from the extreme it reached since then, the darker state below kDarkerBelow. A pixel may
// make kBudget transitions in any 1000 ms of song time, the last of them a fall (so a pixel that has
// spent its budget rests dark); past that its luminance is held within kHold of its extreme (the
// colour scaled down, or mixed towards white) until its oldest transition is a second old. Red: a colour whose share of red, R / (R + G + B) on the linear components, exceeds
// kRedKnee is mixed towards the grey of its own luminance until that share is
// kRedKnee + (share - kRedKnee) / 4, at most 0.7: nothing on screen is a saturated red (0.8 or more).
#pragma once
#include <cstdint>
#include <vector>

#include "common/canvas.h"

namespace halvora::show {

class CalmLimiter {
public:
    static constexpr float kStep = 0.08f;
    static constexpr float kHold = 0.07f;
    static constexpr float kDarkerBelow = 0.82f;
    static constexpr int kBudget = 4;
    static constexpr int32_t kWindowMs = 1000;
    static constexpr float kRedKnee = 0.6f;

    // Limits one frame (0x00RRGGBB, packed) in place; timeMs is the song time it shows, never
    // decreasing from one call to the next. A new size starts every pixel afresh.
    void apply(Canvas frame, int32_t timeMs);

private:
    void applyRows(uint32_t* screen, int first, int end, int32_t timeMs);
    int width_ = 0, height_ = 0;
    std::vector<float> lo_, hi_;
    std::vector<int8_t> dir_;
    std::vector<uint8_t> head_;
    std::vector<int32_t> times_;  // kBudget per pixel: when its latest transitions happened
    std::vector<uint8_t> seen_;
};

}  // namespace halvora::show
