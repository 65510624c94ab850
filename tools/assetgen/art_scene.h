// Building blocks shared by the art renderers: a night-sky landscape painter with moon, stars,
// aurora, ridges, water and small props, and finishing passes (bloom, vignette).
#pragma once
#include <cstdint>
#include <vector>

#include "assetgen/art_raster.h"

namespace halvora::assetgen::art {

struct Ridge {
    double base;       // mean height of the ridge line, in rows from the top
    double amplitude;  // rows of variation
    double frequency;  // noise cells per 100 pixels
    Rgb colour;        // body colour at the ridge line
    double rim;        // strength of the moonlit rim along the ridge line
};

inline Ridge ridge(double base, double amplitude, double frequency, uint32_t colour, double rim) {
    return {base, amplitude, frequency, hex(colour), rim};
}

struct Landscape {
    uint32_t seed = 1;
    Rgb skyTop = hex(ink::abyss);
    Rgb skyHorizon = hex(ink::dusk);
    double horizon = 170;          // row where the sky colour reaches skyHorizon
    Rgb horizonGlow = hex(ink::ember);
    double horizonGlowStrength = 0.0;
    double moonX = 230, moonY = 70, moonRadius = 22;
    double moonPhase = 0.0;        // 0 full; >0 shadow disc offset (crescent) in radii
    double moonGlow = 0.6;
    int stars = 260;
    double clouds = 0.35;          // strength of the thin cloud bands
    double aurora = 0.0;           // strength of the aurora curtain
    double auroraY = 70;
    std::vector<Ridge> ridges;     // back to front
    double waterLine = -1;         // row of the water's edge, or < 0 for none
    double fog = 0.3;              // mist strength between the ridges
};

// Paints the sky, moon, ridges and water into a new canvas.
Canvas paintLandscape(int width, int height, const Landscape& l);
// The ridge line of ridge i of a landscape at column x.
double ridgeHeight(const Landscape& l, int i, double x);

// Additive round glow: core radius r (pixels) with a soft halo of `halo` radii.
void addGlow(Canvas& c, double cx, double cy, double r, Rgb colour, double strength, double halo = 4.0);
// Anti-aliased filled shapes with colour over the canvas.
void fillCircle(Canvas& c, double cx, double cy, double r, Rgb colour, double alpha = 1.0);
void fillBox(Canvas& c, double cx, double cy, double hw, double hh, double round, Rgb colour,
             double alpha = 1.0);
void strokeSegment(Canvas& c, double ax, double ay, double bx, double by, double width, Rgb colour,
                   double alpha = 1.0);
// A filled triangle (any winding).
void fillTriangle(Canvas& c, double ax, double ay, double bx, double by, double cx, double cy, Rgb colour,
                  double alpha = 1.0);
// Text from the pixel font in a colour, with an optional soft glow of that colour.
void drawLabel(Canvas& c, const char* text, double cx, double y, double scale, Rgb colour, double glow);

// Bright parts spread into a soft glow (threshold on the brightest channel), then added back.
void bloom(Canvas& c, double threshold, int radius, double strength);
// Darkens toward the corners.
void vignette(Canvas& c, double strength);

}  // namespace halvora::assetgen::art
