// The two composite effects drawn with the triangle fillers: spinning arrows and sprite bands.
#include <cmath>

#include "fx2d/fx2d.h"
#include "fx2d/fx2d_internal.h"
#include "raster/raster.h"

namespace halvora::fx2d {

namespace {

using raster::RasterVertex;

inline RasterVertex corner(double x, double y) { return RasterVertex{truncToInt32(x), truncToInt32(y), 0, 0, 0}; }

// Unit directions of one arrow, each component rounded to single precision: forward, side A, side B.
struct ArrowDirections {
    float sF, cF, sA, cA, sB, cB;
};

// One arrow of tip distance r: a bar of half-width bar from the centre to the tip, then a head of
// half-width head and length length beyond the tip; three flat triangles.
void drawArrow(int cx, int cy, int r, const ArrowDirections& d, double bar, double head, double length,
               uint32_t colour, int level, Canvas target) {
    const double x = truncToInt32(cx + r * double(d.sF));
    const double y = truncToInt32(cy + r * double(d.cF));
    raster::fillFlatAdd(corner(cx + d.sA * bar, cy + d.cA * bar), corner(cx + d.sB * bar, cy + d.cB * bar),
                        corner(x + d.sA * bar, y + d.cA * bar), target, colour, level);
    raster::fillFlatAdd(corner(x + d.sB * bar, y + d.cB * bar), corner(cx + d.sB * bar, cy + d.cB * bar),
                        corner(x + d.sA * bar, y + d.cA * bar), target, colour, level);
    raster::fillFlatAdd(corner(x + d.sB * head, y + d.cB * head), corner(x + d.sF * length, y + d.cF * length),
                        corner(x + d.sA * head, y + d.cA * head), target, colour, level);
}

}  // namespace

void drawSpinningArrows(ArrowSpring& spring, int centreX, int centreY, int timeMs, int level, Canvas target) {
    const int w = target.width;
    // Damped spring towards -cos(target) * (w / 7); runs on every call, drawn or not.
    const float a = float((std::cos(double(spring.targetAngle)) * (w / 7) + spring.position) * double(-0.1f));
    const double v1 = double(spring.velocity) + a;
    spring.position = float(spring.position + v1);
    spring.velocity = float(v1 * double(0.87f));
    if (spring.armCount < 1) return;

    const double bar = w / 150;
    const double head = w / 60;
    const double length = w / 30;
    const float seconds = float(timeMs * double(0.001f));
    const double quarter = double(1.5707964f);
    for (int i = 0; i < spring.armCount; ++i) {
        const int t = (i + 2) * (w / 27);
        const int r = truncToInt32((std::sin(t + double(seconds)) + double(1.1f)) * t);
        const float f = float(i * double(1.2f) + spring.position);
        const ArrowDirections d{float(std::sin(double(f))),           float(std::cos(double(f))),
                                float(std::sin(double(f) - quarter)), float(std::cos(double(f) - quarter)),
                                float(std::sin(double(f) + quarter)), float(std::cos(double(f) + quarter))};
        drawArrow(centreX, centreY, r, d, bar, head, length, 0x7F7F7Fu, level, target);
        drawArrow(centreX, centreY, r + 1, d, bar / 2, head / 2, length / 2, 0xFFFFFFu, level, target);
    }
}

void drawSpriteBand(int firstRow, int rowCount, int centreX, int centreY, float angle, float scale,
                    const uint32_t* picture256, int level, Canvas target, RowRange rows) {
    const int w = target.width;
    const int32_t halfX = w == 640 ? 512 : 256;
    const int32_t halfY = int32_t(w == 640 ? 2u * (uint32_t(rowCount) - 1u) : uint32_t(rowCount) - 1u);
    const int32_t vTop = int32_t(uint32_t(firstRow) * 65536u);
    const int32_t vBottom = int32_t((uint32_t(firstRow) + uint32_t(rowCount)) * 65536u - 65536u);
    RasterVertex c[4] = {{-halfX, -halfY, 0, 0, vTop},
                         {halfX, -halfY, 0, 255 * 65536, vTop},
                         {-halfX, halfY, 0, 0, vBottom},
                         {halfX, halfY, 0, 255 * 65536, vBottom}};
    const double cosT = std::cos(double(angle));
    const double sinT = std::sin(double(angle));
    const double k = double(scale);
    for (RasterVertex& p : c) {
        const double x = double(float(p.x));
        const double y = double(float(p.y));
        p.x = int32_t(uint32_t(truncToInt32((cosT * x - sinT * y) * k)) + uint32_t(centreX));
        p.y = int32_t(uint32_t(truncToInt32((sinT * x + cosT * y) * k)) + uint32_t(centreY));
    }
    raster::fillTexturedAddLevel(c[0], c[1], c[2], target, picture256, level, rows);
    raster::fillTexturedAddLevel(c[1], c[2], c[3], target, picture256, level, rows);
}

}  // namespace halvora::fx2d
