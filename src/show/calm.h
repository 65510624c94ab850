// The calm show: a limiter on the finished frame that keeps every part of the screen to at most two
// flashes a second and at most two red flashes a second. The default show never calls it.
//
// General flashes, per pixel, on the relative luminance of the sRGB colour (linearised, 0.2126 R +
// 0.7152 G + 0.0722 B): a transition is a move of kStep or more against the direction of the
// pixel's previous transition, measured from the extreme it reached since then, the darker state
// below kDarkerBelow. A pixel may make kBudget transitions in any 1000 ms of song time, the last of
// them a fall (so a pixel that has spent its budget rests dark); past that its luminance is held
// within kHold of its extreme (the colour scaled down, or mixed towards white) until its oldest
// transition is a second old.
//
// Red flashes follow the published red flash definition: a saturated red is a colour whose share of
// red on the linear components, R / (R + G + B), is kRedRatio or more (and which is not black); a red
// transition is a move of more than kRedDistance in CIE 1976 u'v' chromaticity, from the pixel's
// last distinct colour, to or from a saturated red (two moves the same way are one transition). A
// pixel may make kBudget red transitions in any 1000 ms, the last of them away from red; past that a
// move to red is mixed towards the grey of its own luminance until its share of red is
// kRedHeldRatio. Still and slowly changing colours, oranges among them, pass untouched: only a
// pixel that keeps turning red is changed, and only while it is over its budget.
#pragma once
#include <cstddef>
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
    static constexpr float kRedRatio = 0.8f;
    static constexpr float kRedDistance = 0.18f;  // the definition's 0.2, less a margin
    static constexpr float kRedHeldRatio = 0.75f;
    static constexpr float kBlack = 0.005f;       // below this luminance a pixel has no colour

    // Limits one frame (0x00RRGGBB, packed) in place; timeMs is the song time it shows, never
    // decreasing from one call to the next. A new size starts every pixel afresh.
    void apply(Canvas frame, int32_t timeMs);

private:
    void applyRows(uint32_t* screen, int first, int end, int32_t timeMs);
    void applyPixel(uint32_t* screen, std::size_t i, int32_t timeMs);
    std::size_t quietPixels(const uint32_t* screen, std::size_t i, std::size_t end);
    int recent(const int32_t* times, int32_t timeMs) const;
    void note(int32_t* times, uint8_t* head, int32_t timeMs);

    int width_ = 0, height_ = 0;
    // General flashes: extremes since the last transition, its direction, the ring of its times.
    std::vector<float> lo_, hi_;
    std::vector<int8_t> dir_;
    std::vector<uint8_t> head_;
    std::vector<int32_t> times_;  // kBudget per pixel: when its latest transitions happened
    std::vector<uint8_t> seen_;
    // Red flashes: the last distinct colour (u', v', share of red), the direction, the ring.
    std::vector<float> anchorU_, anchorV_, anchorRatio_;
    std::vector<int8_t> redDir_;
    std::vector<uint8_t> redHead_;
    std::vector<int32_t> redTimes_;
};

}  // namespace halvora::show
