// A small raster toolkit for the procedural art: float canvases, noise, anti-aliased shapes,
// blur, and dithered conversion to the 8-bit images the encoders take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assetgen/encoders.h"

namespace halvora::assetgen::art {

// Colour with channels in 0..1 (display values; 1.0 = byte 255). Values above 1 clip on output.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, double s) { return {a.r * s, a.g * s, a.b * s}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb mix(Rgb a, Rgb b, double t);
// A colour from a 0xRRGGBB literal.
Rgb hex(uint32_t rgb);

// The palette every picture keeps to: a cold moorland night lit by warm lantern and moon light.
namespace ink {
inline constexpr uint32_t abyss = 0x03050c;   // deepest shadow
inline constexpr uint32_t night = 0x0a1430;   // high sky
inline constexpr uint32_t dusk = 0x173a5c;    // sky near the horizon
inline constexpr uint32_t frost = 0x5fa8c8;   // cold highlight
inline constexpr uint32_t ice = 0xd8f0ff;     // cold white
inline constexpr uint32_t ember = 0xff8a2a;   // warm light
inline constexpr uint32_t amber = 0xffc060;   // lantern core
inline constexpr uint32_t moon = 0xfff0d0;    // moon face
inline constexpr uint32_t heath = 0x3a1c40;   // dark violet heather
}  // namespace ink

// A width x height image of float colours, rows top to bottom.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Rgb> px;

    Canvas() = default;
    Canvas(int w, int h, Rgb fill = {});
    Rgb& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    const Rgb& at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
    // Colour c over the pixel with coverage a (0..1); add: c x a added.
    void over(int x, int y, Rgb c, double a);
    void add(int x, int y, Rgb c, double a = 1.0);
};

// One grey plane of floats 0..1.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> v;

    Plane() = default;
    Plane(int w, int h, double fill = 0.0);
    double& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    double at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// Deterministic hashes and noise (no state, no wall clock).
uint32_t hash3(uint32_t a, uint32_t b, uint32_t c);
double hashUnit(uint32_t a, uint32_t b, uint32_t c);  // 0 <= value < 1
// Smooth value noise in -1..1 with a lattice of period `period` cells in x (0 = no wrap).
double valueNoise(double x, double y, uint32_t seed, int period = 0);
// Sum of `octaves` octaves of value noise, amplitude halving, result roughly -1..1.
double fbm(double x, double y, int octaves, uint32_t seed, int period = 0);

double clamp01(double x);
double smoothstep(double e0, double e1, double x);
// Coverage of a pixel by the inside (d < 0) of a signed distance d measured in pixels.
double coverage(double d);

// Signed distances (negative inside).
double sdCircle(double px, double py, double cx, double cy, double r);
double sdSegment(double px, double py, double ax, double ay, double bx, double by);
double sdBox(double px, double py, double cx, double cy, double hw, double hh, double round);

// Separable box blur applied three times (close to a Gaussian of the given radius).
void blur(Canvas& c, int radius);
void blur(Plane& p, int radius);

// Dithered conversion to bytes: triangular noise of +-1 step before rounding, from `seed`.
RgbImage toRgbImage(const Canvas& c, uint32_t seed);
GreyImage toGreyImage(const Plane& p, uint32_t seed);
// Hard threshold: byte 255 where the plane is at least `level`, else 0.
GreyImage toBinaryImage(const Plane& p, double level);

}  // namespace halvora::assetgen::art
