// The colour pictures: six moorland illustrations, the crossfade pictures, and the 256 x 256
// textures (sphere, spinning quads, sliding emblem, zoom layers).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assetgen/art.h"
#include "assetgen/art_scene.h"
#include "assetgen/font.h"

namespace halvora::assetgen::art {

static const double kPi = 3.14159265358979323846;

void pictureSize(int slot, int* width, int* height) {
    const bool texture = slot == 2 || slot == 3 || slot == 4 || slot == 17 || slot == 18 || slot == 19;
    *width = texture ? 256 : 320;
    *height = texture ? 256 : 240;
}

std::string pictureName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "pictures/slot%02d.m1v", slot);
    return name;
}

// Finishing passes every illustration shares.
static RgbImage finish(Canvas& c, uint32_t seed) {
    bloom(c, 0.72, 6, 0.55);
    vignette(c, 0.55);
    return toRgbImage(c, seed);
}

// A standing stone: a weathered slab narrowing upward, dark, lit along one side by `light`
// (side -1 left, +1 right; 0 lights the whole face) with strength `lit`.
static void standingStone(Canvas& c, double x, double groundY, double w, double h, double side, Rgb light, double lit,
                          uint32_t seed) {
    const double top = groundY - h;
    for (int y = std::max(0, static_cast<int>(top) - 3); y <= std::min(c.height - 1, static_cast<int>(groundY) + 1); ++y)
        for (int xx = std::max(0, static_cast<int>(x - w) - 3); xx <= std::min(c.width - 1, static_cast<int>(x + w) + 3); ++xx) {
            const double px = xx + 0.5, py = y + 0.5;
            const double t = clamp01((groundY - py) / h);  // 0 at the foot, 1 at the top
            const double half = w / 2 * (1.0 - 0.25 * t);
            const double lean = (hashUnit(seed, 1, 0) - 0.5) * 0.25 * (groundY - py);
            double d = sdBox(px, py, x + lean, groundY - h / 2, half, h / 2, std::min(half, h / 2) * 0.8);
            d += 1.6 * fbm(px / 5.0, py / 5.0, 3, seed);
            const double cov = coverage(d);
            if (cov <= 0) continue;
            const double across = (px - (x + lean)) / half * side;  // 1 at the lit edge
            const double grain = fbm(px / 3.0, py / 7.0, 3, seed + 1);
            Rgb col = hex(0x0b0d14) * (0.8 + 0.3 * grain);
            const double face = side == 0 ? 0.55 + 0.25 * (1 - t) : smoothstep(0.2, 1.0, across);
            col = col + light * (lit * face * (0.7 + 0.3 * grain));
            c.over(xx, y, col, cov);
        }
}

// A cottage with glowing windows and a thread of smoke.
static void cottage(Canvas& c, double x, double groundY, double s) {
    const Rgb wall = hex(0x080a12);
    fillBox(c, x, groundY - 9 * s, 16 * s, 9 * s, 0.5, wall);
    fillTriangle(c, x - 19 * s, groundY - 17 * s, x + 19 * s, groundY - 17 * s, x, groundY - 31 * s, wall);
    fillBox(c, x + 9 * s, groundY - 27 * s, 2.2 * s, 4 * s, 0.3, wall);
    for (int i = 0; i < 2; ++i) {
        const double wx = x - 7 * s + i * 13 * s;
        fillBox(c, wx, groundY - 9 * s, 2.8 * s, 3.2 * s, 0.4, hex(ink::amber));
        addGlow(c, wx, groundY - 9 * s, 2.5 * s, hex(ink::ember), 0.35, 5.0);
    }
    for (int k = 0; k < 40; ++k) {
        const double t = k / 40.0;
        const double sx = x + 9 * s + std::sin(t * 5.0) * 6 * s * t + t * 30 * s, sy = groundY - 32 * s - t * 60 * s;
        addGlow(c, sx, sy, 1.2 * s * (1 + t * 3), hex(0x8aa0c0), 0.05 * (1 - t), 2.0);
    }
}

// A bare tree grown from recursive branches.
static void branch(Canvas& c, double x, double y, double angle, double length, double width, int depth, uint32_t seed) {
    const double ex = x + std::cos(angle) * length, ey = y + std::sin(angle) * length;
    strokeSegment(c, x, y, ex, ey, width, hex(0x05060b));
    if (depth == 0) return;
    const int kids = 2 + static_cast<int>(hashUnit(seed, depth, 5) * 1.8);
    for (int k = 0; k < kids; ++k) {
        const uint32_t s = seed * 7u + static_cast<uint32_t>(k) * 13u + 1u;
        const double spread = (hashUnit(s, depth, 1) - 0.5) * 1.3 + (k - (kids - 1) / 2.0) * 0.45;
        branch(c, ex, ey, angle + spread, length * (0.62 + 0.2 * hashUnit(s, depth, 2)), width * 0.68, depth - 1, s);
    }
}

// The full moon rising behind layered ridges, three standing stones in the foreground.
static Canvas moonrise() {
    Landscape l;
    l.seed = 11;
    l.moonX = 218, l.moonY = 118, l.moonRadius = 34, l.moonGlow = 0.55;
    l.horizon = 150, l.horizonGlowStrength = 0.18;
    l.ridges = {ridge(128, 26, 0.6, 0x1b2f4c, 0.12), ridge(150, 22, 0.8, 0x111d33, 0.15),
                ridge(176, 18, 1.1, 0x0b1222, 0.18), ridge(206, 14, 1.5, 0x06080f, 0.2)};
    l.fog = 0.5;
    Canvas c = paintLandscape(320, 240, l);
    const Rgb moonlight = hex(0x6f8fb0);
    standingStone(c, 58, ridgeHeight(l, 3, 58) + 6, 14, 50, 1, moonlight, 0.5, 101);
    standingStone(c, 84, ridgeHeight(l, 3, 84) + 6, 11, 32, 1, moonlight, 0.45, 102);
    standingStone(c, 102, ridgeHeight(l, 3, 102) + 5, 9, 22, 1, moonlight, 0.4, 103);
    return c;
}

// A cottage with lit windows on the hill under a crescent, lanterns along the near ridge.
static Canvas cottageLight() {
    Landscape l;
    l.seed = 12;
    l.moonX = 64, l.moonY = 46, l.moonRadius = 14, l.moonPhase = 0.45, l.moonGlow = 0.45;
    l.horizon = 175, l.stars = 420, l.clouds = 0.2;
    l.ridges = {ridge(150, 20, 0.7, 0x15253d, 0.15), ridge(176, 22, 1.0, 0x0c1526, 0.3),
                ridge(212, 8, 1.4, 0x05070d, 0.35)};
    Canvas c = paintLandscape(320, 240, l);
    cottage(c, 214, ridgeHeight(l, 1, 214) + 4, 1.0);
    for (int i = 0; i < 5; ++i) {
        const double x = 40 + i * 36, y = ridgeHeight(l, 2, x) - 4 - i * 0.5;
        strokeSegment(c, x, y + 4, x, y - 6, 1.2, hex(0x05060b));
        addGlow(c, x, y - 7, 1.3, hex(ink::amber), 0.9, 4.0);
    }
    return c;
}

// An aurora over the fen, mirrored in still water, reeds on the near bank.
static Canvas auroraFen() {
    Landscape l;
    l.seed = 13;
    l.moonRadius = 0, l.moonGlow = 0.0;
    l.skyTop = hex(0x02040a), l.skyHorizon = hex(0x0c2a3a);
    l.horizon = 132, l.aurora = 1.0, l.auroraY = 78, l.stars = 380, l.clouds = 0.0;
    l.ridges = {ridge(124, 9, 1.1, 0x0a1a26, 0.1), ridge(132, 5, 2.2, 0x060d16, 0.1)};
    l.waterLine = 136;
    Canvas c = paintLandscape(320, 240, l);
    // A dark bank with reeds in front.
    for (int x = 0; x < 320; ++x) {
        const double bank = 226 + 6 * fbm(x / 40.0, 0.3, 3, 131) - 10 * std::exp(-std::pow((x - 60) / 50.0, 2.0));
        for (int y = static_cast<int>(bank) - 1; y < 240; ++y) c.over(x, y, hex(0x030509), clamp01(y + 0.5 - bank + 0.5));
    }
    for (int i = 0; i < 26; ++i) {
        const double x = 10 + hashUnit(13, i, 0) * 140, y = 222 + hashUnit(13, i, 1) * 10;
        const double lean = (hashUnit(13, i, 2) - 0.5) * 10, tall = 18 + hashUnit(13, i, 3) * 26;
        strokeSegment(c, x, y, x + lean, y - tall, 1.0, hex(0x030509));
        if (i % 3 == 0) fillBox(c, x + lean, y - tall - 2, 1.1, 3.5, 1.0, hex(0x030509));
    }
    return c;
}

// A stone circle around a fire on the open moor.
static Canvas stoneCircleFire() {
    Landscape l;
    l.seed = 14;
    l.moonX = 270, l.moonY = 40, l.moonRadius = 10, l.moonGlow = 0.35;
    l.horizon = 140, l.horizonGlowStrength = 0.08, l.clouds = 0.45;
    l.ridges = {ridge(118, 14, 0.8, 0x142238, 0.2), ridge(140, 10, 1.1, 0x0b1424, 0.25)};
    Canvas c = paintLandscape(320, 240, l);
    // Ground plane lit by the fire.
    const double fx = 160, fy = 186;
    for (int y = 140; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double d = std::hypot((x - fx) / 1.0, (y - fy) * 2.6);
            c.at(x, y) = c.at(x, y) + hex(ink::ember) * (0.55 * std::exp(-d / 55.0));
        }
    // Ring of stones: the far half lit on the faces turned to the fire, then the fire, then the
    // near half as dark shapes rimmed on the side toward the fire.
    auto stones = [&](bool far) {
        for (int i = 0; i < 11; ++i) {
            const double a = i / 11.0 * 2 * kPi + 0.3;
            const double sx = fx + std::cos(a) * 118, sy = fy + std::sin(a) * 36;
            if ((sy < fy) != far) continue;
            const double scale = 0.7 + (sy - fy + 36) / 72.0 * 0.6;
            const double h = (32 + 14 * hashUnit(14, i, 2)) * scale, w = (20 + 8 * hashUnit(14, i, 3)) * scale;
            const double lit = far ? 0.55 * (1.0 - std::abs(sx - fx) / 200.0) : 0.7;
            standingStone(c, sx, sy, w, h, far ? 0.0 : (sx < fx ? 1.0 : -1.0), hex(ink::ember), lit,
                          140u + static_cast<uint32_t>(i));
        }
    };
    stones(true);
    for (int k = 0; k < 14; ++k) {
        const double t = k / 14.0;
        addGlow(c, fx + std::sin(k * 2.3) * 4 * (1 - t), fy - 4 - t * 24, 4.5 * (1 - t) + 0.8,
                mix(hex(ink::amber), hex(ink::ember), t), 0.45, 2.5);
    }
    for (int k = 0; k < 40; ++k)
        addGlow(c, fx + (hashUnit(14, k, 7) - 0.5) * 50, fy - 20 - hashUnit(14, k, 8) * 90, 0.5, hex(ink::amber),
                0.8 * (1 - hashUnit(14, k, 9) * 0.7), 2.0);
    stones(false);
    return c;
}

// A beacon tower sweeping its light over the mist.
static Canvas beacon() {
    Landscape l;
    l.seed = 15;
    l.moonRadius = 0, l.moonGlow = 0.0, l.moonX = 90, l.moonY = 60;
    l.skyTop = hex(0x03050d), l.skyHorizon = hex(0x1d3850);
    l.horizon = 190, l.fog = 0.9, l.clouds = 0.5;
    l.ridges = {ridge(170, 6, 0.8, 0x1d3148, 0.05), ridge(186, 30, 0.6, 0x080d18, 0.2)};
    Canvas c = paintLandscape(320, 240, l);
    const double tx = 96, ground = ridgeHeight(l, 1, tx) + 3, top = ground - 70;
    // Light beams fanning out over the mist.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = x + 0.5 - tx, dy = y + 0.5 - top;
            const double a = std::atan2(dy, dx);
            const double d = std::hypot(dx, dy);
            const double beamA = std::exp(-std::pow((a - 0.06) / 0.07, 2.0)), beamB = std::exp(-std::pow((a - 3.05) / 0.05, 2.0));
            const double k = (beamA + 0.6 * beamB) * std::exp(-d / 260.0) * smoothstep(0, 12, d);
            const double mist = 0.7 + 0.3 * fbm(x / 50.0, y / 18.0, 3, 151);
            c.add(x, y, hex(ink::amber), 0.5 * k * mist);
        }
    fillTriangle(c, tx - 9, ground, tx + 9, ground, tx + 5, top + 6, hex(0x070910));
    fillTriangle(c, tx - 9, ground, tx - 5, top + 6, tx + 5, top + 6, hex(0x070910));
    for (int b = 0; b < 3; ++b) fillBox(c, tx, ground - 14 - b * 18, 7.5 - b * 1.2, 2.2, 0.5, hex(0x2a3a54));
    fillBox(c, tx, top + 2, 6, 5, 1, hex(ink::amber));
    fillTriangle(c, tx - 8, top - 3, tx + 8, top - 3, tx, top - 12, hex(0x070910));
    addGlow(c, tx, top + 2, 4, hex(ink::amber), 0.8, 5.0);
    return c;
}

// A bare tree hung with lanterns against the last warm light on the horizon.
static Canvas loneTree() {
    Landscape l;
    l.seed = 16;
    l.moonX = 160, l.moonY = 175, l.moonRadius = 0, l.moonGlow = 0.0;
    l.skyTop = hex(0x050716), l.skyHorizon = hex(0x3a2a4a);
    l.horizon = 185, l.horizonGlow = hex(ink::ember), l.horizonGlowStrength = 0.45, l.clouds = 0.4;
    l.ridges = {ridge(178, 6, 1.0, 0x1a1630, 0.05), ridge(196, 10, 0.9, 0x0c0a18, 0.05),
                ridge(214, 6, 1.3, 0x040409, 0.05)};
    Canvas c = paintLandscape(320, 240, l);
    const double tx = 196, ty = ridgeHeight(l, 2, tx) + 3;
    branch(c, tx, ty, -kPi / 2 - 0.05, 46, 6.5, 7, 161);
    // Lanterns hanging in the branches.
    const double lx[] = {158, 176, 214, 236, 190, 224};
    const double ly[] = {132, 112, 106, 134, 96, 120};
    for (int i = 0; i < 6; ++i) {
        strokeSegment(c, lx[i], ly[i] - 10, lx[i], ly[i] - 2, 0.7, hex(0x05060b));
        addGlow(c, lx[i], ly[i], 1.6, hex(ink::amber), 0.85, 4.0);
    }
    return c;
}

// The moon over a still lake between hills.
static Canvas stillLake() {
    Landscape l;
    l.seed = 23;
    l.moonX = 98, l.moonY = 64, l.moonRadius = 20, l.moonGlow = 0.7;
    l.horizon = 130, l.clouds = 0.3;
    l.ridges = {ridge(112, 24, 0.9, 0x1a2e48, 0.35), ridge(126, 10, 1.5, 0x0d1828, 0.3)};
    l.waterLine = 134;
    return paintLandscape(320, 240, l);
}

// One arm of a snow crystal: a spine with side branches, recursively.
static void crystalArm(Canvas& c, double x, double y, double angle, double length, double width, int depth,
                       uint32_t seed) {
    const double ex = x + std::cos(angle) * length, ey = y + std::sin(angle) * length;
    strokeSegment(c, x, y, ex, ey, width, hex(ink::ice), 0.55);
    if (depth == 0) return;
    for (int k = 1; k <= 3; ++k) {
        const double t = k / 4.0 + (hashUnit(seed, k, depth) - 0.5) * 0.08;
        const double bx = x + (ex - x) * t, by = y + (ey - y) * t;
        const double len = length * (0.42 - 0.09 * k);
        for (int side = -1; side <= 1; side += 2)
            crystalArm(c, bx, by, angle + side * kPi / 3, len, width * 0.7, depth - 1, seed * 3u + k);
    }
}

// Frost on a window at night: six-armed crystals over dark glass, a warm lamp blurred behind.
static Canvas frostWindow() {
    Canvas c(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double lamp = std::exp(-std::hypot(x - 220.0, y - 150.0) / 70.0);
            c.at(x, y) = mix(hex(0x06101e), hex(0x02040a), clamp01(y / 240.0)) + hex(ink::ember) * (0.5 * lamp) +
                         hex(ink::frost) * (0.05 * (1 + fbm(x / 30.0, y / 30.0, 4, 70)));
        }
    Canvas frost(320, 240);
    const double cx[] = {92, 236, 180, 40, 282, 130, 300};
    const double cy[] = {88, 70, 178, 190, 196, 24, 120};
    const double size[] = {46, 34, 28, 22, 18, 16, 12};
    for (int i = 0; i < 7; ++i)
        for (int arm = 0; arm < 6; ++arm)
            crystalArm(frost, cx[i], cy[i], arm * kPi / 3 + 0.2 * i, size[i], std::max(0.8, size[i] / 22), 2,
                       70u + static_cast<uint32_t>(i));
    // Frost creeping in from the frame's corners.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double edge = std::min({x, y, 319 - x, 239 - y}) / 26.0;
            const double n = fbm(x / 5.0, y / 5.0, 5, 71) + 0.5 * fbm(x / 2.0, y / 11.0, 3, 72);
            frost.at(x, y) = frost.at(x, y) + hex(0x9cc8e8) * (0.22 * smoothstep(0.0, 0.7, n + 0.45 - edge));
        }
    Canvas halo = frost;
    blur(halo, 3);
    for (size_t i = 0; i < c.px.size(); ++i) c.px[i] = c.px[i] + frost.px[i] * 0.8 + halo.px[i] * 0.6;
    return c;
}

// Lantern lights out of focus over a deep blue, one lantern in focus hanging in front: the warm
// picture of the default pair.
static Canvas lanternBokeh() {
    Canvas c(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            c.at(x, y) = mix(hex(0x0a1430), hex(0x02030a), clamp01(std::hypot(x - 160.0, y - 140.0) / 220.0));
    Canvas bokeh(320, 240);
    for (int i = 0; i < 44; ++i) {
        const double x = hashUnit(8, i, 1) * 340 - 10, y = 40 + hashUnit(8, i, 2) * 190;
        const double r = 6 + hashUnit(8, i, 3) * 18;
        const bool warm = hashUnit(8, i, 5) < 0.75;
        const Rgb col = warm ? mix(hex(ink::ember), hex(ink::amber), hashUnit(8, i, 4)) : hex(ink::frost);
        for (int yy = static_cast<int>(y - r - 2); yy <= static_cast<int>(y + r + 2); ++yy)
            for (int xx = static_cast<int>(x - r - 2); xx <= static_cast<int>(x + r + 2); ++xx) {
                const double d = std::hypot(xx + 0.5 - x, yy + 0.5 - y);
                const double disc = coverage(d - r) * (0.55 + 0.45 * smoothstep(r * 0.6, r, d));
                bokeh.add(xx, yy, col, disc * 0.18);
            }
    }
    blur(bokeh, 1);
    for (size_t i = 0; i < c.px.size(); ++i) c.px[i] = c.px[i] + bokeh.px[i];
    // The lantern in focus: chain, cap, glass with its flame, base.
    const double lx = 96, ly = 118;
    const Rgb iron = hex(0x06070c);
    strokeSegment(c, lx, 0, lx, ly - 34, 1.4, iron);
    fillTriangle(c, lx - 17, ly - 22, lx + 17, ly - 22, lx, ly - 36, iron);
    fillBox(c, lx, ly, 13, 22, 2, hex(ink::amber) * 0.55);
    addGlow(c, lx, ly + 2, 5, hex(ink::amber), 0.9, 4.0);
    fillBox(c, lx, ly + 3, 2.2, 5, 2, hex(ink::moon));
    for (const double fx : {-13.0, 13.0}) fillBox(c, lx + fx, ly, 1.6, 22, 0.5, iron);
    fillBox(c, lx, ly - 22, 15, 2, 0.5, iron);
    fillBox(c, lx, ly + 23, 16, 3, 1, iron);
    return c;
}

// A title card: the name in the pixel font over the moon.
static Canvas titleCard(const char* title, const char* subtitle, uint32_t seed, double moonX) {
    Landscape l;
    l.seed = seed;
    l.moonX = moonX, l.moonY = 92, l.moonRadius = 46, l.moonGlow = 0.55, l.moonPhase = 0.0;
    l.horizon = 200, l.clouds = 0.25;
    l.ridges = {ridge(206, 10, 1.0, 0x0b1426, 0.3), ridge(222, 6, 1.6, 0x04060c, 0.3)};
    Canvas c = paintLandscape(320, 240, l);
    for (Rgb& p : c.px) p = p * 0.8;
    drawLabel(c, title, 160, 150, 5.0, hex(ink::amber), 0.9);
    drawLabel(c, subtitle, 160, 196, 1.0, hex(ink::ice), 0.5);
    return c;
}

// A close-up of the moon's face: a height field of craters and maria lit from the right.
static Canvas moonFace() {
    Landscape l;
    l.seed = 24;
    l.moonRadius = 0, l.moonGlow = 0.0, l.moonX = 200, l.moonY = 130;
    l.horizon = 240, l.stars = 200, l.clouds = 0.0;
    Canvas c = paintLandscape(320, 240, l);
    const double mx = 200, my = 130, mr = 150;
    struct Crater {
        double x, y, r;
    };
    std::vector<Crater> craters;
    for (int i = 0; i < 70; ++i) {
        const double a = hashUnit(24, i, 1) * 2 * kPi, rr = std::sqrt(hashUnit(24, i, 2)) * mr;
        craters.push_back({mx + std::cos(a) * rr, my + std::sin(a) * rr, 2.5 + std::pow(hashUnit(24, i, 3), 3.0) * 24});
    }
    auto height = [&](double x, double y) {
        double h = 0.6 * fbm(x / 40.0, y / 40.0, 5, 240) + 0.15 * fbm(x / 6.0, y / 6.0, 3, 241);
        for (const Crater& k : craters) {
            const double d = std::hypot(x - k.x, y - k.y) / k.r;
            if (d < 1.0) h -= 0.35 * k.r / 10 * (1 - d * d);
            h += 0.12 * k.r / 10 * std::exp(-std::pow((d - 1.0) * 4, 2.0));
        }
        return h;
    };
    const double lx = 0.75, ly = -0.35, lz = 0.56;
    for (int y = static_cast<int>(my - mr) - 1; y <= static_cast<int>(my + mr) + 1; ++y)
        for (int x = static_cast<int>(mx - mr) - 1; x <= static_cast<int>(mx + mr) + 1; ++x) {
            if (x < 0 || y < 0 || x >= 320 || y >= 240) continue;
            const double px = x + 0.5, py = y + 0.5;
            const double cov = coverage(sdCircle(px, py, mx, my, mr));
            if (cov <= 0) continue;
            const double u = (px - mx) / mr, v = (py - my) / mr;
            const double nz0 = std::sqrt(std::max(0.0, 1 - u * u - v * v));
            // Sphere normal bent by the height field's slope.
            const double hx = (height(px + 1, py) - height(px - 1, py)) * 0.5;
            const double hy = (height(px, py + 1) - height(px, py - 1)) * 0.5;
            double nx = u - hx * 1.5, ny = v - hy * 1.5, nz = nz0;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len, ny /= len, nz /= len;
            const double lambert = std::max(0.0, nx * lx + ny * ly + nz * lz);
            const double maria = smoothstep(0.05, 0.35, fbm(px / 60.0, py / 60.0, 4, 242));
            const double albedo = 0.95 - 0.35 * maria;
            const Rgb face = mix(hex(0x9fb8d8), hex(ink::moon), clamp01(lambert)) * (albedo * (0.08 + 0.95 * lambert));
            c.at(x, y) = mix(c.at(x, y), face, cov);
        }
    return c;
}

// Sphere texture: column = moment, row = angle around the sphere. Every column is a distinct
// banded profile; rows wrap at 256 and columns wrap too, so the sweep never jumps.
static Canvas sphereTexture() {
    Canvas c(256, 256);
    const Rgb stops[] = {hex(ink::abyss), hex(ink::night), hex(0x1d5f8a), hex(ink::frost), hex(ink::ice),
                         hex(ink::amber), hex(ink::ember), hex(0x7a2a3a), hex(ink::heath), hex(ink::abyss)};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double a = y / 256.0 * 2 * kPi, t = x / 256.0 * 2 * kPi;
            double h = 0.5 + 0.28 * std::sin(3 * a + t) + 0.16 * std::sin(7 * a - 2 * t + 1.0) +
                       0.08 * std::sin(13 * a + 3 * t) + 0.1 * fbm(y / 16.0, x / 16.0, 3, 2, 16);
            h = clamp01(h);
            const double pos = h * 9.0;
            const int i = std::min(8, static_cast<int>(pos));
            Rgb col = mix(stops[i], stops[i + 1], pos - i);
            const double bands = 0.75 + 0.25 * std::sin(a * 16 + 4 * std::sin(t + a * 2));
            c.at(x, y) = col * bands;
        }
    return c;
}

// Spinning-quads texture: a thin frost ring with sparkles, mostly black so 24 copies can add.
static Canvas quadTexture() {
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double dx = x + 0.5 - 128, dy = y + 0.5 - 128, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            const double ring = std::exp(-std::pow((r - 96) / 1.6, 2.0)) * (0.6 + 0.4 * std::sin(a * 12));
            const double inner = std::exp(-std::pow((r - 60) / 0.9, 2.0)) * smoothstep(0.2, 0.9, std::sin(a * 6));
            const double spoke = std::exp(-std::pow(r * std::sin(a * 3) / 1.2, 2.0)) * smoothstep(20, 60, r) *
                                 (1 - smoothstep(80, 96, r));
            c.at(x, y) = hex(ink::frost) * (0.5 * ring) + hex(ink::amber) * (0.35 * inner) + hex(ink::ice) * (0.18 * spoke);
        }
    for (int i = 0; i < 12; ++i) {
        const double a = i / 12.0 * 2 * kPi;
        addGlow(c, 128 + std::cos(a) * 96, 128 + std::sin(a) * 96, 1.2, hex(ink::ice), 0.35, 3.0);
    }
    return c;
}

// Sliding-square emblem: a crest with the crescent moon and the H of the name on a warm disc of
// night blue, on exact black: the square is added to the screen, so only the crest shows.
// The square shows only the texture's rows 0 to about 190 (its lower part lies below the screen),
// so the crest and the name sit in those rows.
static Canvas emblem() {
    const double cx = 128, cy = 92, ring = 84;
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            double v = coverage(std::abs(r - ring) - 2.0) * 0.9 + coverage(std::abs(r - ring + 10) - 0.7) * 0.6;
            const double tick = std::fmod(a / (2 * kPi) * 48 + 48.5, 1.0);
            v += coverage(std::abs(tick - 0.5) * r * 0.13 - 0.6) * coverage(std::abs(r - ring + 5) - 3.5) * 0.8;
            const double disc = coverage(r - ring + 12) * (0.22 + 0.3 * std::exp(-r / 40.0));
            const double inside = coverage(r - ring + 1.5);
            const Rgb card = mix(hex(ink::frost), hex(ink::dusk), clamp01(y / 190.0)) * (0.75 * inside);
            const double rim = clamp01((ring + 5.0 - r) / 4.0);  // a soft outer edge into the black
            c.at(x, y) = (card + hex(ink::amber) * v + hex(ink::ember) * disc + hex(ink::ember) * (0.2 * std::exp(-r / 50.0) * inside)) * rim;
        }
    // Crescent above the letter.
    Canvas moon(256, 256);
    fillCircle(moon, cx, cy - 44, 22, hex(ink::moon));
    fillCircle(moon, cx + 10, cy - 51, 20, Rgb{});
    for (size_t i = 0; i < c.px.size(); ++i) c.px[i] = c.px[i] + moon.px[i] * 0.95;
    drawLabel(c, "H", cx, cy - 12, 6.0, hex(ink::ice), 0.6);
    drawLabel(c, "HALVORA", cx, 150, 2.0, hex(ink::ice), 0.5);
    return c;
}

// Zoom layers: broad soft light on black, carried by the middle of the picture. Each layer is
// seen whole only when it is faint and brightest as its middle half fills the screen, stretched
// up to several times with nearest sampling, so every shape is a slow gradient without edges and
// the rim fades to black. Slot 19: the moon's halo, the last light of the show once the warp has
// dimmed; 17: aurora ribbons; 18: a warm ember rosette.
static Canvas zoomLayer(int slot) {
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double dx = x + 0.5 - 128, dy = y + 0.5 - 128, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            const double rim = 1 - smoothstep(88, 124, r);
            Rgb col;
            if (slot == 19) {
                const double rings = 0.5 + 0.5 * std::cos(r / 26.0 * 2 * kPi);
                const double core = std::exp(-r / 22.0);
                col = mix(hex(ink::frost), hex(ink::moon), core) * (1.2 * core + 0.7 * rings * rings * smoothstep(8, 40, r));
            } else if (slot == 17) {
                // Noise over the angle wraps with it (12 cells a turn), so no seam runs along a = pi.
                const double sway = 0.9 * fbm((a / (2 * kPi) + 0.5) * 12.0, r / 40.0, 3, 171, 12);
                const double ribbon = std::pow(0.5 + 0.5 * std::cos(5 * a + r / 30.0 + sway), 3.0);
                const double body = smoothstep(10, 50, r);
                col = mix(hex(0x3fd8a0), hex(ink::frost), clamp01(r / 110)) * (1.1 * ribbon * body) +
                      hex(ink::frost) * (0.3 * std::exp(-r / 30.0));
            } else {
                const double petal = std::pow(std::abs(std::cos(3 * a + r / 40.0)), 4.0);
                const double core = std::exp(-r / 26.0);
                col = mix(hex(ink::ember), hex(ink::amber), core) * (0.9 * core + 0.75 * petal * smoothstep(12, 40, r));
            }
            c.at(x, y) = col * (1.12 * rim);
        }
    return c;
}

RgbImage renderPicture(int slot) {
    Canvas c;
    switch (slot) {
        case 1: c = moonrise(); break;
        case 12: c = cottageLight(); break;
        case 13: c = auroraFen(); break;
        case 14: c = stoneCircleFire(); break;
        case 15: c = beacon(); break;
        case 16: c = loneTree(); break;
        case 7: c = frostWindow(); break;
        case 8: c = lanternBokeh(); break;
        case 22: c = titleCard("HALVORA", "A SOFTWARE NIGHT ON THE MOOR", 22, 160); break;
        case 23: c = stillLake(); break;
        case 24: c = moonFace(); break;
        case 25: c = titleCard("WENMOOR", "MUSIC IN TEN CHANNELS", 25, 240); break;
        case 2: return toRgbImage(sphereTexture(), 2);
        case 3: return toRgbImage(quadTexture(), 3);
        case 4: return toRgbImage(emblem(), 4);
        case 17: case 18: case 19: return toRgbImage(zoomLayer(slot), static_cast<uint32_t>(slot));
        default: c = Canvas(320, 240); break;
    }
    return finish(c, static_cast<uint32_t>(slot));
}

}  // namespace halvora::assetgen::art
