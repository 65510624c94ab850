// Flash analysis of a whole-show capture: general flashes and red flashes per one-second window over
// any 25% of a 10-degree field, per order.
//
// Definitions, as published for web content and broadcast:
// - Relative luminance L: the sRGB components linearised (c / 12.92 up to 0.04045, else
//   ((c + 0.055) / 1.055)^2.4), then 0.2126 R + 0.7152 G + 0.0722 B.
// - A general transition of one pixel: its luminance moves by 0.1 or more against the direction of its
//   previous transition (measured from the extreme it reached since then), the darker of the two
//   states below 0.8. A pair of opposing transitions is one flash.
// - A red transition of one pixel: its chromaticity (CIE 1976 u'v') moves by more than 0.2, to or
//   from a saturated red (R / (R + G + B) >= 0.8 on the linear components). A pixel darker than
//   L 0.005 (the black of a display) has no colour: it counts as neutral white chromaticity.
// - Viewing geometry: the frame fills a 4:3 screen seen as 1024 x 768 pixels at a typical distance
//   (a 15-17 inch screen at 22-26 inches), where a 10-degree field is 341 x 256 pixels; scaled to the
//   frame (213 x 160 at 640 x 480). The fields are laid every 1/80 of the frame's width and height.
// - A pixel's flashes in the second that ends with frame t: its transitions in the frames
//   t - fps + 1 .. t, halved, rounded down (transitions alternate, so two make a pair).
// - A frame's figure: the largest F for which some field holds 25% of its pixels (rounded up) with F
//   flashes or more each, whether or not they flash in step: a moving band of light that sweeps the
//   same area back and forth flashes every pixel it passes.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace halvora::assetgen {

// Field size and placement for a frame size.
struct FlashGeometry {
    int fieldWidth = 0, fieldHeight = 0;  // a 10-degree field in frame pixels
    int stepX = 1, stepY = 1;             // distance between neighbouring fields
    int64_t minArea = 0;                  // pixels that make a flashing area: 25% of a field, rounded up
};
FlashGeometry flashGeometry(int width, int height);

// One frame's figures: flashes in the second that ends with it, and the field where they are largest.
struct FrameFlashes {
    int general = 0, red = 0;
    int generalX = 0, generalY = 0;  // top-left corner of the field
    int redX = 0, redY = 0;
};

// Follows a stream of frames pixel by pixel and field by field.
class FlashTracker {
public:
    FlashTracker(int width, int height, int fps);
    // One frame of 8-bit R, G, B planes (width x height each). Returns the figures for this frame.
    FrameFlashes addFrame(const uint8_t* r, const uint8_t* g, const uint8_t* b);
    const FlashGeometry& geometry() const { return geometry_; }

    // Transitions kept per pixel: counts up to kKept - 1 are exact, a pixel with more shows kKept / 2.
    static constexpr int kKept = 32;

private:
    // Largest F with a field holding minArea pixels of F flashes or more; 0 when none.
    int largestOverFields(const std::vector<uint8_t>& flashes, const std::vector<int64_t>& atLeast, int* x, int* y);
    int width_, height_, fps_;
    FlashGeometry geometry_;
    int64_t frame_ = 0;
    std::vector<uint32_t> previous_;  // packed RGB of the previous frame
    std::vector<float> lo_, hi_;
    std::vector<int8_t> dir_, redDir_;
    std::vector<float> anchorU_, anchorV_, anchorRatio_;
    // Per pixel: the frames of its latest transitions (a ring of kKept), how many are within a second.
    std::vector<int32_t> ring_, redRing_;
    std::vector<uint8_t> head_, count_, redHead_, redCount_;
    std::vector<uint8_t> flashes_, redFlashes_;
    std::vector<uint8_t> map_;
    std::vector<int32_t> sum_;
};

// One order's figures over the frames the trace places in it.
struct OrderFlashes {
    int order = 0;
    int frames = 0;
    int general = 0, generalOrder = 0, generalRow = 0;  // largest count and where it was first reached
    int red = 0, redOrder = 0, redRow = 0;
    int framesAboveGeneral = 0, framesAboveRed = 0;     // frames whose second holds more than 3
};

struct FlashReport {
    int width = 0, height = 0, fps = 0;
    FlashGeometry geometry;
    std::vector<OrderFlashes> orders;
};

// Reads a YUV4MPEG2 stream (BT.601 studio range, 4:4:4 or 4:2:0 planes) and its frame trace (a header
// line frame,order,row,..., then one line per frame 0, 1, 2, ... in order; exactly one per frame).
// False with a one-line message on any mismatch or damage.
bool analyseFlashes(std::istream& y4m, std::istream& trace, FlashReport* report, std::string* error);

// The report as text: the geometry, one line per order, the totals. *failed: some second above 3.
std::string formatFlashReport(const FlashReport& report, bool* failed);

}  // namespace halvora::assetgen
