// Float canvases, value noise, signed-distance shapes, blur and dithered quantisation.
#include "assetgen/art_raster.h"

#include <algorithm>
#include <cmath>

namespace halvora::assetgen::art {

Rgb mix(Rgb a, Rgb b, double t) { return a + (b - a) * t; }

Rgb hex(uint32_t rgb) {
    // Each byte is divided by 255. For example, 0xff8a2a gives r = 1.0, g = 138/255 ≈ 0.541 and b
    // = 42/255 ≈ 0.165.
    return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}

// The pixel count is computed in size_t, so the product w * h is not formed in int.
Canvas::Canvas(int w, int h, Rgb fill) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}

void Canvas::over(int x, int y, Rgb c, double a) {
    // Off-canvas coordinates and non-positive coverage are ignored, so shapes may be drawn partly
    // outside the canvas.
    if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
    Rgb& p = at(x, y);
    // Coverage is capped at 1, so the pixel never moves past c.
    p = mix(p, c, std::min(a, 1.0));
}

void Canvas::add(int x, int y, Rgb c, double a) {
    if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
    Rgb& p = at(x, y);
    // Unlike over, this step has no cap. Channels can rise above 1 and only clip when converted to
    // bytes.
    p = p + c * a;
}

Plane::Plane(int w, int h, double fill) : width(w), height(h), v(static_cast<size_t>(w) * h, fill) {}

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    // Each input is scaled by its own odd constant and the results are XORed. Three
    // xorshift-multiply rounds then spread the bits. The output depends only on the three
    // arguments.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// The top 24 bits are scaled by 2^-24, giving 0 ≤ v < 1 in steps of 1/16777216.
double hashUnit(uint32_t a, uint32_t b, uint32_t c) { return (hash3(a, b, c) >> 8) * (1.0 / 16777216.0); }

double valueNoise(double x, double y, uint32_t seed, int period) {
    const double fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    // The smoothstep fade makes the slope zero at lattice points. For example, tx = 0.25 gives sx
    // = 0.0625 * 2.5 = 0.15625.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    int ix1 = ix + 1;
    // Only x wraps; y never does. With period 4, ix = -1 becomes ((-1 % 4) + 4) % 4 = 3, and ix1 =
    // 4 becomes 0, so the last cell blends back into the first.
    if (period > 0) {
        ix = ((ix % period) + period) % period;
        ix1 = ((ix1 % period) + period) % period;
    }
    auto corner = [&](int cx, int cy) {
        return hashUnit(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), seed) * 2.0 - 1.0;
    };
    const double a = corner(ix, iy), b = corner(ix1, iy);
    const double c = corner(ix, iy + 1), d = corner(ix1, iy + 1);
    // Bilinear blend of the four corner values in -1..1, using the smoothed weights.
    const double top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

double fbm(double x, double y, int octaves, uint32_t seed, int period) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // The seed is offset by 101 per octave, so each octave samples a different lattice.
        sum += amp * valueNoise(x, y, seed + 101u * static_cast<uint32_t>(o), period);
        norm += amp;
        x *= 2.0;
        y *= 2.0;
        // Doubling the period along with the frequency keeps the wrap aligned, so tiling holds for
        // every octave.
        period *= 2;
        amp *= 0.5;
    }
    // The sum is divided by the total amplitude, keeping the result within -1..1. For 3 octaves,
    // norm = 0.5 + 0.25 + 0.125 = 0.875. octaves must be at least 1, or this divides 0 by 0.
    return sum / norm;
}

double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

double smoothstep(double e0, double e1, double x) {
    // t is clamped, so x below e0 gives 0 and x above e1 gives 1. For example, smoothstep(0, 1,
    // 0.5) = 0.5.
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// One-pixel linear ramp centred on the edge: d = -0.5 gives 1, d = 0 gives 0.5 and d = 0.5 gives
// 0.
double coverage(double d) { return clamp01(0.5 - d); }

double sdCircle(double px, double py, double cx, double cy, double r) {
    return std::hypot(px - cx, py - cy) - r;
}

double sdSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    const double len2 = bax * bax + bay * bay;
    // h is the projection of p onto the segment, clamped to 0..1. A zero-length segment falls back
    // to the distance from a.
    const double h = len2 > 0 ? clamp01((pax * bax + pay * bay) / len2) : 0.0;
    return std::hypot(pax - bax * h, pay - bay * h);
}

double sdBox(double px, double py, double cx, double cy, double hw, double hh, double round) {
    // The box is shrunk by round and round is subtracted again at the end. Corners become arcs of
    // radius round while the outer extent stays hw by hh.
    const double qx = std::abs(px - cx) - hw + round, qy = std::abs(py - cy) - hh + round;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // Outside the box, the hypot term measures the distance. Inside, the min term gives the
    // negative distance to the nearest edge.
    return outside + std::min(std::max(qx, qy), 0.0) - round;
}

template <typename T, typename Get, typename Set>
static void boxPass(int n, int stride, int count, int lineStride, int radius, Get get, Set set) {
    std::vector<T> line(static_cast<size_t>(n));
    for (int l = 0; l < count; ++l) {
        const size_t base = static_cast<size_t>(l) * lineStride;
        for (int i = 0; i < n; ++i) line[i] = get(base + static_cast<size_t>(i) * stride);
        T sum{};
        // The initial window replicates edge samples. For example, radius 2 sums indices -2..2,
        // which clamp to 0, 0, 0, 1, 2.
        for (int i = -radius; i <= radius; ++i) sum = sum + line[std::clamp(i, 0, n - 1)];
        const double inv = 1.0 / (2 * radius + 1);
        for (int i = 0; i < n; ++i) {
            set(base + static_cast<size_t>(i) * stride, sum * inv);
            // Slides the window from i to i + 1 by adding index i + radius + 1 and dropping index
            // i - radius, both clamped to the line.
            sum = sum + line[std::min(i + radius + 1, n - 1)] - line[std::max(i - radius, 0)];
        }
    }
}

void blur(Canvas& c, int radius) {
    if (radius < 1) return;
    auto get = [&](size_t i) { return c.px[i]; };
    auto set = [&](size_t i, Rgb v) { c.px[i] = v; };
    // Three horizontal-then-vertical box passes approach a Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        // Rows: n = width, stride 1, one line per row.
        boxPass<Rgb>(c.width, 1, c.height, c.width, radius, get, set);
        // Columns: n = height, stride width, each column starting one sample to the right.
        boxPass<Rgb>(c.height, c.width, c.width, 1, radius, get, set);
    }
}

void blur(Plane& p, int radius) {
    if (radius < 1) return;
    auto get = [&](size_t i) { return p.v[i]; };
    auto set = [&](size_t i, double v) { p.v[i] = v; };
    for (int pass = 0; pass < 3; ++pass) {
        boxPass<double>(p.width, 1, p.height, p.width, radius, get, set);
        boxPass<double>(p.height, p.width, p.width, 1, radius, get, set);
    }
}

static uint8_t ditherByte(double v, int x, int y, uint32_t seed, uint32_t channel) {
    // Two lookups with swapped coordinates and different seeds are summed and reduced by 1, giving
    // triangular noise in -1..1. The channel enters the seed, so channels dither differently.
    const double n = hashUnit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed * 3u + channel) +
                     hashUnit(static_cast<uint32_t>(y), static_cast<uint32_t>(x), seed * 7u + channel + 11u) - 1.0;
    // The +0.5 rounds to nearest. For example, v = 0.5 gives floor(128 + n), which is 127 or 128.
    // The clamp keeps noise from leaving 0..255.
    const double s = std::floor(clamp01(v) * 255.0 + 0.5 + n);
    return static_cast<uint8_t>(std::clamp(s, 0.0, 255.0));
}

RgbImage toRgbImage(const Canvas& c, uint32_t seed) {
    RgbImage img;
    img.width = c.width;
    img.height = c.height;
    img.rgb.resize(static_cast<size_t>(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const Rgb& p = c.at(x, y);
            // Interleaved RGB, three bytes per pixel, rows top to bottom.
            uint8_t* o = &img.rgb[(static_cast<size_t>(y) * c.width + x) * 3];
            o[0] = ditherByte(p.r, x, y, seed, 0);
            o[1] = ditherByte(p.g, x, y, seed, 1);
            o[2] = ditherByte(p.b, x, y, seed, 2);
        }
    return img;
}

GreyImage toGreyImage(const Plane& p, uint32_t seed) {
    GreyImage img;
    img.width = p.width;
    img.height = p.height;
    img.grey.resize(p.v.size());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Exact black stays black: zero is meaningful (keying, masks).
            const double v = p.at(x, y);
            // Values at or below zero always give byte 0, while small positive values may still
            // dither to 0 or 1.
            img.grey[static_cast<size_t>(y) * p.width + x] = v <= 0.0 ? 0 : ditherByte(v, x, y, seed, 0);
        }
    return img;
}

GreyImage toBinaryImage(const Plane& p, double level) {
    GreyImage img;
    img.width = p.width;
    img.height = p.height;
    img.grey.resize(p.v.size());
    // No dithering here. A value exactly equal to level becomes 255.
    for (size_t i = 0; i < p.v.size(); ++i) img.grey[i] = p.v[i] >= level ? 255 : 0;
    return img;
}

}  // namespace halvora::assetgen::art
