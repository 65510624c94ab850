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

// Opening: a tunnel of lantern rings flown through; one ring spacing per loop, each ring turned
// half a lantern gap beyond the one behind it, so the loop lands on the next ring exactly.
static Canvas lanternTunnel(double phase) {
    Canvas c(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double r = std::hypot(x - 160.0, y - 120.0);
            c.at(x, y) = mix(hex(0x0a1632), hex(ink::abyss), clamp01(r / 90.0)) * 0.9 +
                         hex(ink::frost) * (0.05 * std::exp(-r / 25.0));
        }
    const int rings = 14, lamps = 16;
    for (int k = rings - 1; k >= 0; --k) {
        const double z = k + 1.0 - phase;  // distance in ring spacings, 1..rings
        const double radius = 150.0 / z * 1.6;
        const double near = clamp01(1.3 - z / rings);
        const double fade = clamp01(z - 0.15) * clamp01((rings - z) / 3.0);
        const Rgb col = mix(hex(ink::frost), hex(ink::amber), std::pow(near, 1.5));
        const double turn = (phase + k) * kPi / lamps;
        for (int i = 0; i < lamps; ++i) {
            const double a = i * 2 * kPi / lamps + turn;
            const double lx = 160 + std::cos(a) * radius, ly = 120 + std::sin(a) * radius * 0.8;
            addGlow(c, lx, ly, 0.5 + 3.0 / z, col, 0.55 * fade, 3.0);
        }
        // Faint frost circle joining the lanterns.
        for (int s = 0; s < 180; ++s) {
            const double a = s * 2 * kPi / 180;
            c.add(static_cast<int>(160 + std::cos(a) * radius), static_cast<int>(120 + std::sin(a) * radius * 0.8),
                  hex(ink::frost), 0.08 * fade);
        }
    }
    return c;
}

// Second clip: twelve slow rays turning one ray gap per loop, with ripples rising out of the
// middle (a new ripple reaches the next one's radius each loop).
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
    return c;
}

// Closing clip: snow falling and embers rising, each particle crossing the screen a whole
// number of times per loop.
static Canvas snowAndEmbers(double phase) {
    Canvas c(320, 240);
    for (int i = 0; i < 150; ++i) {
        const bool ember = i % 3 == 0;
        const int laps = 1 + static_cast<int>(hashUnit(61, i, 1) * 2);
        const double x0 = hashUnit(61, i, 2) * 320, y0 = hashUnit(61, i, 3) * 260;
        double y = std::fmod(y0 + (ember ? -1 : 1) * laps * 260 * phase + 520, 260.0) - 10;
        const double x = x0 + 8 * std::sin(2 * kPi * (phase * laps + hashUnit(61, i, 4)));
        const double size = 0.5 + hashUnit(61, i, 5) * 1.4;
        const Rgb col = ember ? mix(hex(ink::ember), hex(ink::amber), hashUnit(61, i, 6)) : hex(ink::ice);
        addGlow(c, x, y, size, col, ember ? 0.6 : 0.4, ember ? 3.0 : 2.0);
    }
    return c;
}

RgbImage renderClipFrame(int kind, int frame) {
    const double phase = static_cast<double>(frame) / kClipFrames[kind];
    Canvas c = kind == 0 ? lanternTunnel(phase) : (kind == 1 ? raysAndRipples(phase) : snowAndEmbers(phase));
    bloom(c, 0.6, 4, 0.5);
    return toRgbImage(c, 1000u + static_cast<uint32_t>(kind) * 100u + static_cast<uint32_t>(frame));
}

}  // namespace halvora::assetgen::art
