// The three animation clips, 320 x 240 per frame on dark backgrounds (black adds nothing).
// Every motion is periodic in the clip's length, so the last frame leads into the first.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assetgen/art.h"
#include "assetgen/art_scene.h"

namespace halvora::assetgen::art {

static const double kPi = 3.14159265358979323846;

std::string clipName(int kind, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "clips/clip%d_%02d.m1v", kind, frame);
    return name;
}

// Opening: a flight low over the moor at night along a lantern-lit path. The camera moves two
// cells per loop and everything on the ground repeats every two cells, so the loop is seamless.
static Canvas moorFlight(double phase) {
    const double horizon = 104, focal = 180, eye = 1.0, cell = 2.0;
    const double travel = phase * 2 * cell;
    Canvas c(320, 240);
    // Sky, hills and the moon stay put: they are far away.
    Landscape l;
    l.seed = 300;
    l.moonX = 250, l.moonY = 42, l.moonRadius = 13, l.moonGlow = 0.5, l.moonPhase = 0.3;
    l.horizon = horizon, l.stars = 300, l.clouds = 0.3;
    l.ridges = {ridge(horizon - 8, 9, 0.8, 0x142440, 0.2), ridge(horizon - 2, 5, 1.5, 0x0a1224, 0.2)};
    c = paintLandscape(320, 240, l);
    for (int y = static_cast<int>(horizon); y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double sy = y + 0.5 - horizon;
            const double z = eye * focal / sy;     // distance of this row on the ground
            const double perPixel = z / focal;      // ground units per pixel
            const double wx = (x + 0.5 - 160) * perPixel, wz = z + travel;
            const double fog = std::exp(-z / 14.0);
            // Heath texture: tufts that pass under the camera.
            const double heath = 0.6 + 0.4 * fbm(wz * 1.25, wx * 1.25, 3, 301, 5);  // repeats every 2 cells
            Rgb col = mix(hex(0x0a1424), hex(0x050810), clamp01(1 - fog)) * heath;
            // The path: a pale strip down the middle.
            col = col + hex(0x22324a) * (coverage((std::abs(wx) - 0.35) / perPixel) * 0.35 * fog);
            // Warm pools of light around each lantern.
            for (int side = -1; side <= 1; side += 2)
                for (int k = 0; k < 12; ++k) {
                    const double lz = k * 2 * cell - std::fmod(travel, 2 * cell) + cell;
                    const double d = std::hypot(wx - side * 1.6, wz - travel - lz);
                    col = col + hex(ink::ember) * (0.35 * std::exp(-d * d / 0.5) * fog);
                }
            c.at(x, y) = mix(hex(0x1b2c48), col, clamp01(fog * 1.4));
        }
    // Lantern posts, far ones first.
    for (int k = 11; k >= 0; --k)
        for (int side = -1; side <= 1; side += 2) {
            const double lz = k * 2 * cell - std::fmod(travel, 2 * cell) + cell;
            if (lz < 0.4) continue;
            const double sx = 160 + side * 1.6 * focal / lz, base = horizon + eye * focal / lz;
            const double height = 1.1 * focal / lz, width = std::max(0.6, 0.06 * focal / lz);
            const double fade = clamp01((24 - lz) / 8.0);
            strokeSegment(c, sx, base, sx, base - height, width, hex(0x04060a), fade);
            addGlow(c, sx, base - height, std::min(4.0, std::max(0.5, 0.08 * focal / lz)), hex(ink::amber), 0.8 * fade, 3.5);
        }
    return c;
}

// Second clip: twelve slow rays turning one ray gap per loop, ripples rising out of the middle
// (each reaches the next one's radius in one loop), and a ring of lanterns circling.
static Canvas raysAndRipples(double phase) {
    Canvas c(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = x + 0.5 - 160, dy = y + 0.5 - 120, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            const double rays = std::pow(0.5 + 0.5 * std::cos(12 * a - phase * 2 * kPi), 8.0) * std::exp(-r / 140.0) *
                                smoothstep(6, 40, r);
            double ripples = 0;
            for (int k = 0; k < 4; ++k) {
                const double rr = (k + phase) * 50.0;
                ripples += std::exp(-std::pow((r - rr) / 2.5, 2.0)) * clamp01(rr / 20.0) * clamp01((200 - rr) / 80.0);
            }
            const Rgb col = hex(ink::frost) * (0.55 * rays) + hex(ink::amber) * (0.5 * ripples) +
                            hex(ink::ice) * (0.35 * std::exp(-r / 10.0));
            c.at(x, y) = col;
        }
    // Eight lanterns circling with short trails, one lantern gap per loop.
    for (int i = 0; i < 8; ++i)
        for (int t = 0; t < 30; ++t) {
            const double a = (i + phase) * 2 * kPi / 8 - t * 0.012;
            addGlow(c, 160 + std::cos(a) * 112, 120 + std::sin(a) * 78, 1.8 - t * 0.04, hex(ink::amber),
                    (t == 0 ? 0.5 : 0.12) * std::pow(0.9, t), 3.0);
        }
    return c;
}

// Closing clip: snow falling in three depths and embers rising and flickering; every particle
// crosses the screen and sways a whole number of times per loop.
static Canvas snowAndEmbers(double phase) {
    Canvas c(320, 240);
    struct Layer {
        int count, laps;
        double size, strength, sway;
    };
    const Layer layers[] = {{140, 1, 0.6, 0.5, 4}, {60, 2, 1.1, 0.6, 8}, {14, 3, 2.6, 0.45, 16}};
    for (int d = 0; d < 3; ++d) {
        const Layer& L = layers[d];
        for (int i = 0; i < L.count; ++i) {
            const uint32_t id = static_cast<uint32_t>(d * 1000 + i);
            const double x0 = hashUnit(61, id, 2) * 340 - 10, y0 = hashUnit(61, id, 3) * 280;
            const double y = std::fmod(y0 + L.laps * 280 * phase, 280.0) - 20;
            const double x = x0 + L.sway * std::sin(2 * kPi * (phase * L.laps + hashUnit(61, id, 4)));
            const double size = L.size * (0.7 + 0.6 * hashUnit(61, id, 5));
            addGlow(c, x, y, size, hex(ink::ice), L.strength, d == 2 ? 2.5 : 1.6);
        }
    }
    for (int i = 0; i < 50; ++i) {
        const int laps = 1 + static_cast<int>(hashUnit(62, i, 1) * 2);
        const double x0 = hashUnit(62, i, 2) * 320, y0 = hashUnit(62, i, 3) * 280;
        const double y = std::fmod(y0 - laps * 280 * phase + 560, 280.0) - 20;
        const double x = x0 + 10 * std::sin(2 * kPi * (phase * laps * 2 + hashUnit(62, i, 4)));
        const double flicker = 0.6 + 0.4 * std::sin(2 * kPi * (phase * 3 + hashUnit(62, i, 6)));
        const Rgb col = mix(hex(ink::ember), hex(ink::amber), hashUnit(62, i, 5));
        addGlow(c, x, y, 0.9 + hashUnit(62, i, 7), col, 0.9 * flicker, 3.0);
    }
    return c;
}

RgbImage renderClipFrame(int kind, int frame) {
    const double phase = static_cast<double>(frame) / kClipFrames[kind];
    Canvas c = kind == 0 ? moorFlight(phase) : (kind == 1 ? raysAndRipples(phase) : snowAndEmbers(phase));
    bloom(c, 0.6, 4, 0.5);
    return toRgbImage(c, 1000u + static_cast<uint32_t>(kind) * 100u + static_cast<uint32_t>(frame));
}

}  // namespace halvora::assetgen::art
