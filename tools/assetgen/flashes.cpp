// Flash analysis: per-pixel transitions, fields of 25% area, one-second windows, per-order figures.
#include "assetgen/flashes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/srgb.h"

namespace halvora::assetgen {

namespace {

// A general flash is a pair of opposing transitions, each a change of at least 0.1 in relative
// luminance.
constexpr double kLumaStep = 0.1;       // a transition: this much relative luminance or more
constexpr double kDarkerBelow = 0.8;    // ... with the darker state below this
constexpr double kRedRatio = 0.8;       // saturated red: R / (R + G + B) at or above this
constexpr double kRedDistance = 0.2;    // a red transition: more than this in u'v'
// Below this luminance a pixel's chromaticity is taken as the white point, so dark noise can
// neither look red nor move the red anchor.
constexpr double kBlackLuminance = 0.005;
// A frame counts as "above" when its worst field holds more than this many flashes in the last
// second.
constexpr int kMaxPerSecond = 3;
// D65 white in u'v': the chromaticity of a neutral (or black) pixel.
constexpr float kWhiteU = 0.19783f, kWhiteV = 0.46832f;

// Maps each 8-bit sRGB code to linear light, so luminance and chromaticity are computed on linear
// values.
const std::array<float, 256>& linearTable() { return srgbLinearTable(); }

// Holds a pixel's relative luminance Y, its CIE u'v' chromaticity, its red share R / (R + G + B)
// of linear light, and whether that share makes it saturated red.
struct Colour {
    float luminance, u, v, ratio;
    bool red;
};

// u' = 4X / (X + 15Y + 3Z) and v' = 9Y / (X + 15Y + 3Z). For pure red 255,0,0: Y = 0.2126, X =
// 0.4124 and Z = 0.0193, so d is about 3.659, u' about 0.451 and v' about 0.523. That is about
// 0.26 from white, and the ratio of 1 marks it red.
Colour colourOf(int r8, int g8, int b8) {
    const auto& lin = linearTable();
    const float r = lin[r8], g = lin[g8], b = lin[b8];
    Colour c{};
    c.luminance = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float sum = r + g + b;
    // Near-black pixels get the white point and a neutral 1/3 ratio, which also keeps d away from
    // zero.
    if (c.luminance < kBlackLuminance || sum <= 0.0f) {
        c.u = kWhiteU;
        c.v = kWhiteV;
        c.ratio = 1.0f / 3.0f;
        c.red = false;
        return c;
    }
    const float x = 0.4124f * r + 0.3576f * g + 0.1805f * b;
    const float z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
    const float d = x + 15.0f * c.luminance + 3.0f * z;
    c.u = 4.0f * x / d;
    c.v = 9.0f * c.luminance / d;
    c.ratio = r / sum;
    c.red = c.ratio >= kRedRatio;
    return c;
}

// Summed-area table of a 0/1 map: (w + 1) x (h + 1).
void integrate(const std::vector<uint8_t>& map, int w, int h, std::vector<int32_t>* sum) {
    // Cell (y + 1, x + 1) holds the number of ones in rows 0..y and columns 0..x; row 0 and column
    // 0 stay zero. Each row adds its running row total to the cell above.
    sum->assign(static_cast<size_t>(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        int32_t row = 0;
        const uint8_t* m = map.data() + static_cast<size_t>(y) * w;
        int32_t* above = sum->data() + static_cast<size_t>(y) * (w + 1);
        int32_t* here = above + (w + 1);
        for (int x = 0; x < w; ++x) {
            row += m[x];
            here[x + 1] = above[x + 1] + row;
        }
    }
}

// Counts the ones in the fw x fh rectangle whose top-left corner is (x, y), using the four corner
// cells of the summed-area table.
int64_t boxSum(const std::vector<int32_t>& sum, int w, int x, int y, int fw, int fh) {
    const size_t stride = static_cast<size_t>(w) + 1;
    const auto at = [&](int xx, int yy) { return static_cast<int64_t>(sum[static_cast<size_t>(yy) * stride + xx]); };
    return at(x + fw, y + fh) - at(x, y + fh) - at(x + fw, y) + at(x, y);
}

}  // namespace

// The field is width * 341 / 1024 by height * 256 / 768, rounded to nearest. For 640 x 480 this
// gives 213 x 160, with steps 8 and 6 and minArea (34080 + 3) / 4 = 8520, a quarter of the field
// rounded up.
FlashGeometry flashGeometry(int width, int height) {
    FlashGeometry g;
    g.fieldWidth = std::clamp((width * 341 + 512) / 1024, 1, width);
    g.fieldHeight = std::clamp((height * 256 + 384) / 768, 1, height);
    // Fields are tried about 80 times per axis rather than at every pixel offset.
    g.stepX = std::max(1, width / 80);
    g.stepY = std::max(1, height / 80);
    g.minArea = (static_cast<int64_t>(g.fieldWidth) * g.fieldHeight + 3) / 4;
    return g;
}

// Every per-pixel array has width * height entries, and the two rings have kKept frame numbers per
// pixel; addFrame expects frames of exactly this size, in order.
FlashTracker::FlashTracker(int width, int height, int fps)
    : width_(width), height_(height), fps_(fps), geometry_(flashGeometry(width, height)) {
    const size_t n = static_cast<size_t>(width) * height;
    // The first frame therefore takes the initialising branch in addFrame for every pixel.
    previous_.assign(n, 0xFFFFFFFFu);  // no packed RGB has this value: the first frame sets every pixel
    lo_.assign(n, 0.0f);
    hi_.assign(n, 0.0f);
    dir_.assign(n, 0);
    redDir_.assign(n, 0);
    // Red anchors start at the white point with a neutral ratio, matching what colourOf gives for
    // black.
    anchorU_.assign(n, kWhiteU);
    anchorV_.assign(n, kWhiteV);
    anchorRatio_.assign(n, 1.0f / 3.0f);
    // Each pixel's slot of kKept entries holds the frame numbers of its most recent general
    // transitions; redRing_ does the same for red transitions.
    ring_.assign(n * kKept, 0);
    redRing_.assign(n * kKept, 0);
    head_.assign(n, 0);
    count_.assign(n, 0);
    redHead_.assign(n, 0);
    redCount_.assign(n, 0);
    flashes_.assign(n, 0);
    redFlashes_.assign(n, 0);
    map_.assign(n, 0);
}

namespace {

// Notes a transition at `frame` in a pixel's ring.
void note(int32_t* ring, uint8_t* head, uint8_t* count, int32_t frame) {
    // Writes at head and advances it modulo kKept. Once the ring is full the count stays at kKept
    // and the oldest entry is overwritten.
    ring[*head] = frame;
    *head = static_cast<uint8_t>((*head + 1) % FlashTracker::kKept);
    // Count never exceeds kKept, so a pixel's flashes stay within the histogram range of kKept / 2
    // + 1 levels.
    if (*count < FlashTracker::kKept) ++*count;
}

// Forgets the transitions older than a second; returns the pixel's flashes.
uint8_t flashesNow(const int32_t* ring, uint8_t head, uint8_t* count, int32_t frame, int fps) {
    while (*count > 0 && ring[(head + FlashTracker::kKept - *count) % FlashTracker::kKept] <= frame - fps) --*count;
    // The loop drops the oldest entries (at head - count) whose frame is at least fps frames ago.
    // Two transitions make one flash, so at 50 fps, 7 transitions within the last 50 frames give 3
    // flashes.
    return static_cast<uint8_t>(*count / 2);
}

}  // namespace

// Tries levels from the highest flash count down. For each, it maps the pixels with at least that
// many flashes, then scans field positions, so the first field holding minArea of them gives the
// largest level. It returns that level and its corner, or 0, and uses map_ and sum_ as scratch.
int FlashTracker::largestOverFields(const std::vector<uint8_t>& flashes, const std::vector<int64_t>& atLeast, int* x,
                                    int* y) {
    const FlashGeometry& g = geometry_;
    for (int level = static_cast<int>(atLeast.size()) - 1; level >= 1; --level) {
        // atLeast[level] counts qualifying pixels over the whole frame; if even that is below
        // minArea, no field can qualify and the table is not built.
        if (atLeast[level] < g.minArea) continue;  // not even the whole frame holds enough
        for (size_t i = 0; i < flashes.size(); ++i) map_[i] = flashes[i] >= level;
        integrate(map_, width_, height_, &sum_);
        // Only fields lying wholly inside the frame are tried, starting at 0 and advancing by the
        // step.
        for (int fy = 0; fy + g.fieldHeight <= height_; fy += g.stepY) {
            for (int fx = 0; fx + g.fieldWidth <= width_; fx += g.stepX) {
                if (boxSum(sum_, width_, fx, fy, g.fieldWidth, g.fieldHeight) >= g.minArea) {
                    *x = fx;
                    *y = fy;
                    return level;
                }
            }
        }
    }
    // 0 means no field holds a quarter of its area flashing even once; x and y are then left
    // untouched.
    return 0;
}

// Frames must come in order, because frame_ numbers them and the rings age transitions by that
// number.
FrameFlashes FlashTracker::addFrame(const uint8_t* r, const uint8_t* g, const uint8_t* b) {
    const size_t n = static_cast<size_t>(width_) * height_;
    const float step = static_cast<float>(kLumaStep), darker = static_cast<float>(kDarkerBelow);
    const float redStep2 = static_cast<float>(kRedDistance * kRedDistance);
    const int32_t frame = static_cast<int32_t>(frame_);
    // How many pixels have at least F flashes, for every F.
    std::vector<int64_t> atLeast(kKept / 2 + 1, 0), redAtLeast(kKept / 2 + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        // Pixels whose packed colour is unchanged skip the colour work, but they still go through
        // the expiry below.
        const uint32_t packed = uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i];
        if (packed != previous_[i]) {
            const Colour c = colourOf(r[i], g[i], b[i]);
            const float l = c.luminance;
            // The first frame only sets the extremes and the red anchor; no transition is noted.
            if (previous_[i] == 0xFFFFFFFFu) {
                lo_[i] = hi_[i] = l;
                anchorU_[i] = c.u;
                anchorV_[i] = c.v;
                anchorRatio_[i] = c.ratio;
            } else {
                // General: from the extreme reached since the last transition, against its direction.
                bool down = false;
                // While rising or undecided (dir 0), the pixel tracks its peak. A fall of at least
                // 0.1 from the peak to below 0.8 notes a downward transition, for example from 0.5
                // to 0.35, and starts tracking the trough.
                if (dir_[i] >= 0) {
                    hi_[i] = std::max(hi_[i], l);
                    if (hi_[i] - l >= step && l < darker) {
                        dir_[i] = -1;
                        lo_[i] = l;
                        down = true;
                        note(&ring_[i * kKept], &head_[i], &count_[i], frame);
                    }
                }
                // `down` keeps one frame from noting both a fall and a rise.
                if (!down && dir_[i] <= 0) {
                    lo_[i] = std::min(lo_[i], l);
                    // A rise counts only when the trough it starts from is below 0.8.
                    if (l - lo_[i] >= step && lo_[i] < darker) {
                        dir_[i] = 1;
                        hi_[i] = l;
                        note(&ring_[i * kKept], &head_[i], &count_[i], frame);
                    }
                }
                // Red: a move of more than 0.2 in u'v' from the last distinct state, to or from red;
                // a second move the same way (from red to another red) is no new transition.
                const float du = c.u - anchorU_[i], dv = c.v - anchorV_[i];
                // Squared distances are compared to avoid a square root: 0.04 stands for 0.2 in
                // u'v'.
                if (du * du + dv * dv > redStep2) {
                    const bool wasRed = anchorRatio_[i] >= static_cast<float>(kRedRatio);
                    if (wasRed || c.red) {
                        // The direction is +1 when moving into red, or to a more saturated red,
                        // and -1 otherwise. Only a change of direction is noted, so repeated moves
                        // the same way count once.
                        const int8_t dir = c.red && (!wasRed || c.ratio > anchorRatio_[i]) ? 1 : -1;
                        if (dir != redDir_[i]) {
                            redDir_[i] = dir;
                            note(&redRing_[i * kKept], &redHead_[i], &redCount_[i], frame);
                        }
                    }
                    // The anchor moves on every move larger than 0.2, even when neither state is
                    // red.
                    anchorU_[i] = c.u;
                    anchorV_[i] = c.v;
                    anchorRatio_[i] = c.ratio;
                }
            }
            previous_[i] = packed;
        }
        // Expiry runs every frame, even for unchanged pixels, so old flashes fade out of the
        // count.
        flashes_[i] = count_[i] > 0 ? flashesNow(&ring_[i * kKept], head_[i], &count_[i], frame, fps_) : 0;
        redFlashes_[i] = redCount_[i] > 0 ? flashesNow(&redRing_[i * kKept], redHead_[i], &redCount_[i], frame, fps_) : 0;
        // Builds a histogram of exact flash counts first.
        ++atLeast[flashes_[i]];
        ++redAtLeast[redFlashes_[i]];
    }
    // A suffix sum turns exact counts into "at least this many" counts; for example, exact [90, 6,
    // 4] becomes [100, 10, 4].
    for (int level = kKept / 2 - 1; level >= 0; --level) {
        atLeast[level] += atLeast[level + 1];
        redAtLeast[level] += redAtLeast[level + 1];
    }
    FrameFlashes out;
    out.general = largestOverFields(flashes_, atLeast, &out.generalX, &out.generalY);
    out.red = largestOverFields(redFlashes_, redAtLeast, &out.redX, &out.redY);
    // The frame number advances only after the transitions of this frame have been noted.
    ++frame_;
    return out;
}

namespace {

struct Position {
    int order, row;
};

// The header must begin with frame,order,row. Each non-empty line's first three integers are read
// and any further columns are ignored. Frame numbers must run 0, 1, 2… in order, so a frame's
// index in `positions` is its frame number.
bool readTrace(std::istream& trace, std::vector<Position>* positions, std::string* error) {
    std::string line;
    if (!std::getline(trace, line) || !line.starts_with("frame,order,row")) {
        *error = "trace: no header line frame,order,row,...";
        return false;
    }
    // lineNo counts file lines, including skipped blank ones, so error messages point at the real
    // line.
    for (int lineNo = 2; std::getline(trace, line); ++lineNo) {
        if (line.empty()) continue;
        long long frame = 0;
        Position p{};
        if (std::sscanf(line.c_str(), "%lld,%d,%d", &frame, &p.order, &p.row) != 3) {
            *error = "trace: line " + std::to_string(lineNo) + " is not frame,order,row,...";
            return false;
        }
        if (frame != static_cast<long long>(positions->size())) {
            *error = "trace: line " + std::to_string(lineNo) + " is frame " + std::to_string(frame) + ", expected " +
                     std::to_string(positions->size());
            return false;
        }
        positions->push_back(p);
    }
    return true;
}

// The header's size, rate and chroma layout; false when it is not a stream this reads.
bool readHeader(const std::string& header, int* width, int* height, int* fps, bool* chroma420) {
    std::istringstream in(header);
    std::string tag, chroma = "420";
    in >> tag;
    if (tag != "YUV4MPEG2") return false;
    *width = *height = 0;
    *fps = 0;
    while (in >> tag) {
        if (tag[0] == 'W') *width = std::atoi(tag.c_str() + 1);
        if (tag[0] == 'H') *height = std::atoi(tag.c_str() + 1);
        // Only whole rates are accepted: F50:1 gives 50, while F30000:1001 leaves fps at 0 and the
        // header is refused.
        if (tag[0] == 'F') {
            int num = 0, den = 0;
            if (std::sscanf(tag.c_str() + 1, "%d:%d", &num, &den) == 2 && den > 0 && num % den == 0) *fps = num / den;
        }
        // Without a C tag, 4:2:0 is assumed, and every tag starting with 420 is read as the same
        // layout.
        if (tag[0] == 'C') chroma = tag.substr(1);
    }
    *chroma420 = chroma.starts_with("420");
    // Each side must be 1..16384, the rate must be whole, and the chroma must be 444 or a 420
    // variant.
    return *width > 0 && *height > 0 && *width <= 16384 && *height <= 16384 && *fps > 0 &&
           (chroma == "444" || *chroma420);
}

}  // namespace

// Reads the whole trace first, then the header, then each frame: it converts the frame to RGB,
// feeds the tracker and folds the result into the entry of the frame's order. Consecutive frames
// of one order share an entry, so an order that comes back later gets a new one.
bool analyseFlashes(std::istream& y4m, std::istream& trace, FlashReport* report, std::string* error) {
    std::vector<Position> positions;
    if (!readTrace(trace, &positions, error)) return false;
    std::string header;
    int width = 0, height = 0, fps = 0;
    bool chroma420 = false;
    if (!std::getline(y4m, header) || !readHeader(header, &width, &height, &fps, &chroma420)) {
        *error = "capture: not a YUV4MPEG2 stream with a whole frame rate and 4:4:4 or 4:2:0 planes";
        return false;
    }
    const size_t n = static_cast<size_t>(width) * height;
    // 4:2:0 chroma planes are half size, rounded up; for example, a width of 641 gives 321 chroma
    // columns.
    const int cw = chroma420 ? (width + 1) / 2 : width, ch = chroma420 ? (height + 1) / 2 : height;
    const size_t chromaBytes = static_cast<size_t>(cw) * ch;
    // `planes` holds one frame's Y plane followed by its U and V planes.
    std::vector<uint8_t> planes(n + 2 * chromaBytes), r(n), g(n), b(n);
    FlashTracker tracker(width, height, fps);
    std::vector<OrderFlashes> orders;
    std::string marker;
    int64_t k = 0;
    for (; std::getline(y4m, marker); ++k) {
        // Each frame is a line starting FRAME, whose parameters are ignored, followed by the raw
        // planes.
        if (!marker.starts_with("FRAME") ||
            !y4m.read(reinterpret_cast<char*>(planes.data()), static_cast<std::streamsize>(planes.size()))) {
            *error = "capture: frame " + std::to_string(k) + " is cut short";
            return false;
        }
        if (k >= static_cast<int64_t>(positions.size())) {
            *error = "trace: no line for frame " + std::to_string(k);
            return false;
        }
        const uint8_t* yp = planes.data();
        const uint8_t* up = yp + n;
        const uint8_t* vp = up + chromaBytes;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                // In 4:2:0, each 2 x 2 block of luma pixels shares one chroma sample.
                const size_t c = chroma420 ? static_cast<size_t>(y / 2) * cw + x / 2 : i;
                // Limited-range BT.601 to RGB in fixed point scaled by 256, with +128 rounding. Y
                // = 235 with neutral chroma gives (65262 + 128) >> 8 = 255, and Y = 16 gives 0.
                const int yy = 298 * (yp[i] - 16), u = up[c] - 128, v = vp[c] - 128;
                r[i] = static_cast<uint8_t>(std::clamp((yy + 409 * v + 128) >> 8, 0, 255));
                g[i] = static_cast<uint8_t>(std::clamp((yy - 100 * u - 208 * v + 128) >> 8, 0, 255));
                b[i] = static_cast<uint8_t>(std::clamp((yy + 516 * u + 128) >> 8, 0, 255));
            }
        }
        const FrameFlashes f = tracker.addFrame(r.data(), g.data(), b.data());
        const Position p = positions[static_cast<size_t>(k)];
        // A new entry starts at each change of order, with its "at" positions set to its first
        // frame until a flash beats them.
        if (orders.empty() || orders.back().order != p.order) {
            OrderFlashes o;
            o.order = p.order;
            o.generalOrder = o.redOrder = p.order;
            o.generalRow = o.redRow = p.row;
            orders.push_back(o);
        }
        OrderFlashes& o = orders.back();
        ++o.frames;
        // The strict comparison keeps the earliest frame that reached the maximum.
        if (f.general > o.general) {
            o.general = f.general;
            o.generalOrder = p.order;
            o.generalRow = p.row;
        }
        if (f.red > o.red) {
            o.red = f.red;
            o.redOrder = p.order;
            o.redRow = p.row;
        }
        // Counts frames, not seconds; the report divides by fps.
        o.framesAboveGeneral += f.general > kMaxPerSecond;
        o.framesAboveRed += f.red > kMaxPerSecond;
    }
    if (k == 0) {
        *error = "capture: no frames";
        return false;
    }
    // A trace longer than the capture is refused here; a longer capture was already refused inside
    // the loop.
    if (k != static_cast<int64_t>(positions.size())) {
        *error = "trace: " + std::to_string(positions.size()) + " frames, the capture " + std::to_string(k);
        return false;
    }
    report->width = width;
    report->height = height;
    report->fps = fps;
    report->geometry = tracker.geometry();
    report->orders = std::move(orders);
    return true;
}

// Writes a geometry line, one table row per order and a whole-run summary. Seconds above 3 are
// frames above 3 divided by fps.
std::string formatFlashReport(const FlashReport& report, bool* failed) {
    const FlashGeometry& g = report.geometry;
    char line[256];
    std::string out;
    std::snprintf(line, sizeof line,
                  "geometry: the frame fills a 4:3 screen seen as 1024x768 at a typical distance, where a 10-degree "
                  "field is 341x256; here %dx%d of %dx%d at %d fps; a flashing area is 25%% of it (%lld pixels)\n",
                  g.fieldWidth, g.fieldHeight, report.width, report.height, report.fps,
                  static_cast<long long>(g.minArea));
    out += line;
    out += "order  frames  general  at       s>3    red  at       s>3\n";
    int worstGeneral = 0, worstRed = 0;
    int64_t aboveGeneral = 0, aboveRed = 0;
    const double fps = report.fps;
    for (const OrderFlashes& o : report.orders) {
        // "-" stands in the position column when an order had no flash of that kind.
        char gAt[24] = "-", rAt[24] = "-";
        if (o.general > 0) std::snprintf(gAt, sizeof gAt, "%d:%d", o.generalOrder, o.generalRow);
        if (o.red > 0) std::snprintf(rAt, sizeof rAt, "%d:%d", o.redOrder, o.redRow);
        std::snprintf(line, sizeof line, "%5d  %6d  %7d  %-7s %5.2f  %5d  %-7s %5.2f%s\n", o.order, o.frames, o.general,
                      gAt, o.framesAboveGeneral / fps, o.red, rAt, o.framesAboveRed / fps,
                      o.framesAboveGeneral + o.framesAboveRed > 0 ? "  above 3" : "");
        out += line;
        worstGeneral = std::max(worstGeneral, o.general);
        worstRed = std::max(worstRed, o.red);
        aboveGeneral += o.framesAboveGeneral;
        aboveRed += o.framesAboveRed;
    }
    std::snprintf(line, sizeof line,
                  "whole run: general at most %d a second, %.2f s above 3; red at most %d a second, %.2f s above 3\n",
                  worstGeneral, aboveGeneral / fps, worstRed, aboveRed / fps);
    out += line;
    *failed = aboveGeneral + aboveRed > 0;
    return out;
}

}  // namespace halvora::assetgen
