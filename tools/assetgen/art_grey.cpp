// The greyscale pictures (word tiles, overlay base and line art, captions, word bands) and the
// raw assets (loading caption, warp texture and targets, the chooser's title).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assetgen/art.h"
#include "assetgen/art_scene.h"
#include "assetgen/font.h"

namespace halvora::assetgen::art {

static const double kPi = 3.14159265358979323846;

// The warp texture's grey rises with the column as kWarpTop x (column / 255) ^ kWarpGamma. The
// warp's palette at full brightness, shaded by a high shade row, turns greys far below 255 white:
// the top stays at a pale blue there, and the curve rises early so the dimmer palettes of the
// flashes' decay still give colour.
static const double kWarpGamma = 0.6;
static const double kWarpTop = 118.0;
// Stars of the warp targets' picture, in grid columns and rows.
static const double kTargetStars[][2] = {{5, 4}, {35, 6}, {8, 15}, {33, 17}, {12, 3}};

// The word strip shows a tile picked at random every frame: the tiles are the readings of a level
// meter (12 segments, a peak mark above the level), so the flicker reads as a meter dancing to the
// music. Tile i shows kMeterLevels[i] lit segments and its peak kMeterPeaks[i] segments higher.
static const int kMeterLevels[36] = {3, 7, 5, 10, 2, 8, 6, 11, 4, 9, 1, 7, 5, 12, 3, 8, 6, 10,
                                     2, 9, 4, 11, 6, 8, 3, 10, 5, 7, 1, 9, 4, 12, 6, 8, 2, 11};
static const int kMeterPeaks[36] = {2, 1, 3, 1, 2, 2, 1, 1, 3, 2, 2, 1, 3, 0, 1, 2, 2, 1,
                                    3, 1, 2, 1, 3, 2, 1, 2, 2, 3, 1, 2, 3, 0, 1, 2, 2, 1};

// Flash-sprite bands: first row, rows, word, for slot 20 then slot 21.
struct Band {
    int first, rows;
    const char* word;
};
static const Band kBands20[] = {{0, 64, "NIGHT"}, {64, 32, "COLD LIGHT"}, {96, 64, "MOON"},
                                {160, 32, "NIGHT SHIFT"}, {192, 64, "EMBER"}};
static const Band kBands21[] = {{0, 64, "FROST"}, {64, 32, "LANTERN"}, {96, 64, "HALVORA"},
                                {160, 32, "STILL WATER"}, {192, 64, "GLOW"}};

void greySize(int slot, int* width, int* height) {
    *width = (slot == 9 || slot == 11) ? 640 : 256;
    *height = (slot == 9 || slot == 11) ? 480 : (slot == 10 ? 100 : 256);
}

std::string greyName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "grey/slot%02d.pcx", slot);
    return name;
}

// Text with a soft halo inside the rectangle [x0, x1) x [y0, y1) of the plane; the halo fades to
// exactly black at the rectangle's edge so no light is cut off where the rectangle is shown.
static void glowingText(Plane& out, const char* text, double cx, double y, double scale, double halo,
                        int x0, int y0, int x1, int y1) {
    Plane p(out.width, out.height);
    drawTextCentred(p, text, cx, y, scale);
    Plane g = p;
    blur(g, std::max(1, static_cast<int>(scale)));
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            const double edge = std::min({yy - y0, y1 - 1 - yy, xx - x0, x1 - 1 - xx}) / 4.0;
            out.at(xx, yy) = std::min(1.0, out.at(xx, yy) + p.at(xx, yy) + halo * g.at(xx, yy) * clamp01(edge));
        }
}

// Segments are 8 x 9 pixels, 2 apart, inside the 127 x 13 window the strip shows of each tile;
// the unlit ones stay faintly drawn so the meter's frame holds still while the level moves.
static Plane wordTiles() {
    Plane p(256, 256);
    for (int i = 0; i < 36; ++i) {
        const int x0 = 128 * (i / 18) + 4, y0 = 14 * (i % 18) + 2;
        const int level = kMeterLevels[i], peak = std::min(12, level + kMeterPeaks[i]);
        for (int seg = 0; seg < 12; ++seg) {
            const double v = seg < level ? 0.55 + 0.45 * seg / 11.0 : (seg == peak - 1 ? 0.8 : 0.14);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 8; ++x) p.at(x0 + seg * 10 + x, y0 + y) = v;
        }
    }
    return p;
}

static Plane wordBands(const Band* bands) {
    Plane p(256, 256);
    for (int i = 0; i < 5; ++i) {
        const Band& b = bands[i];
        // Eleven letters stay at 2: the sprite centres sit off the screen's middle, and a wider word
        // reaches into the sphere's brightest bands, where added light no longer shows.
        const double scale = b.rows == 64 ? (std::strlen(b.word) <= 5 ? 6.0 : 5.0) : (std::strlen(b.word) <= 10 ? 3.0 : 2.0);
        const double h = kGlyphHeight * scale;
        glowingText(p, b.word, 128, b.first + std::floor((b.rows - h) / 2), scale, 0.6, 0, b.first, 256,
                    b.first + b.rows);
    }
    return p;
}

// Overlay base: a dolmen of three weathered stones near the middle, carved with spirals and lit
// from behind, standing on a band of heath; everything else black, which lets the light rays through.
static Plane overlayBase() {
    Plane p(640, 480);
    struct Stone {
        double cx, cy, hw, hh, round, tilt;
    };
    const Stone stones[] = {{244, 356, 38, 124, 9, 0.05}, {396, 352, 35, 128, 9, -0.04}, {320, 206, 172, 29, 12, -0.035}};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double d = 1e9;
            for (const Stone& s : stones) {
                // Rotate into the stone's frame, then roughen its outline.
                const double dx = px - s.cx, dy = py - s.cy;
                const double rx = dx * std::cos(s.tilt) + dy * std::sin(s.tilt);
                const double ry = -dx * std::sin(s.tilt) + dy * std::cos(s.tilt);
                d = std::min(d, sdBox(s.cx + rx, s.cy + ry, s.cx, s.cy, s.hw, s.hh, s.round));
            }
            d += 7.0 * fbm(px / 28.0, py / 28.0, 5, 94);
            const double ground = 420 + 8 * fbm(px / 80.0, 0.5, 4, 92);
            double v = 0;
            const double inside = coverage(d) * (py < ground + 6 ? 1.0 : 0.0);
            if (inside > 0) {
                const double grain = fbm(px / 14.0, py / 14.0, 5, 91);
                const double rim = std::exp(d / 6.0);  // light spilling round the edges from behind
                double carve = 0;
                for (const double sx : {244.0, 396.0}) {
                    const double dx = px - sx, dy = py - 318, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
                    const double arm = std::fmod(r - a / (2 * kPi) * 9 + 90, 9.0);
                    carve = std::max(carve, std::exp(-std::pow((arm - 4.5) / 1.1, 2.0)) * (1 - smoothstep(20, 25, r)));
                }
                const double lichen = smoothstep(0.2, 0.6, fbm(px / 9.0, py / 9.0, 3, 95)) * 0.12;
                v = inside * clamp01(0.3 + 0.16 * grain + lichen + 0.55 * rim - 0.22 * carve);
            }
            // Frosted heath along the bottom, below the rows the rays see, with tufts on its edge;
            // bright enough that the caption letters cut from it read clearly.
            const double tuft = std::max(0.0, fbm(px / 3.0, 1.5, 2, 96)) * 10;
            if (py > ground - tuft) {
                const double depth = clamp01((py - ground + tuft) / 16.0);
                const double sparkle = smoothstep(0.55, 0.9, fbm(px / 2.0, py / 2.0, 2, 97)) * 0.3;
                v = std::max(v, (0.25 + 0.35 * depth) * (0.7 + 0.3 * fbm(px / 5.0, py / 2.5, 3, 93)) + sparkle);
            }
            p.at(x, y) = v;
        }
    return p;
}

// White overlay line art: contour lines of the moor and scattered stars.
static Plane overlayLines() {
    Plane p(640, 480);
    auto line = [&](double ax, double ay, double bx, double by) {
        const int x0 = static_cast<int>(std::min(ax, bx)) - 2, x1 = static_cast<int>(std::max(ax, bx)) + 2;
        const int y0 = static_cast<int>(std::min(ay, by)) - 2, y1 = static_cast<int>(std::max(ay, by)) + 2;
        for (int y = std::max(0, y0); y <= std::min(479, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(639, x1); ++x)
                p.at(x, y) = std::max(p.at(x, y), coverage(sdSegment(x + 0.5, y + 0.5, ax, ay, bx, by) - 1.0));
    };
    // Contours: wavy lines along the heath at the foot of the picture, packed closer toward the
    // bottom, below the titles and the dolmen's lintel.
    for (int k = 0; k < 3; ++k) {
        const double base = 398 + k * k * 4.0 + k * 10;
        double lx = 0, ly = base + 14 * fbm(0, k * 2.0, 4, 70);
        for (int x = 4; x <= 640; x += 4) {
            const double y = base + 14 * fbm(x / 90.0, k * 2.0, 4, 70) + 6 * std::sin(x * 0.02 + k);
            if (std::fmod(x + k * 37.0, 160.0) > 12) line(lx, ly, x, y);
            lx = x;
            ly = y;
        }
    }
    // Stars scattered over the sky: the scenes show this picture four times, shifted and stretched
    // sideways, so only marks that read the same anywhere (small crosses, no figures, no frame).
    for (int i = 0; i < 22; ++i) {
        const double x = 20 + hashUnit(110, i, 1) * 600, y = 24 + hashUnit(110, i, 2) * 150;
        const double arm = 3 + 3 * hashUnit(110, i, 3);
        line(x - arm, y, x + arm, y);
        line(x, y - arm, x, y + arm);
    }
    return p;
}

// Captions: letters (non-zero) keep the picture beneath, the zero box around them is darkened.
// The first box's last ten rows fall below a 240-line screen, so its name sits in rows 3 to 27;
// both keep a margin of dark box around the letters.
static Plane captions() {
    Plane p(256, 100);
    drawTextCentred(p, "HALVORA", 128, 3, 3.5);
    drawTextCentred(p, "MUSIC: WENMOOR", 128, 42, 2.0);
    return p;
}

GreyImage renderGrey(int slot) {
    switch (slot) {
        case 6: return toGreyImage(wordTiles(), 6);
        case 9: return toGreyImage(overlayBase(), 9);
        case 10: return toBinaryImage(captions(), 0.5);
        case 11: return toBinaryImage(overlayLines(), 0.5);
        case 20: return toGreyImage(wordBands(kBands20), 20);
        case 21: return toGreyImage(wordBands(kBands21), 21);
        default: {
            GreyImage g;
            greySize(slot, &g.width, &g.height);
            g.grey.assign(static_cast<size_t>(g.width) * g.height, 0);
            return g;
        }
    }
}

std::vector<uint8_t> renderLoading() {
    Plane p(128, 20);
    glowingText(p, "PLEASE WAIT", 68, 4, 1.0, 0.3, 0, 0, 128, 20);
    // A small crescent before the words.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            const double a = coverage(sdCircle(x + 0.5, y + 0.5, 20, 8, 5.5));
            const double b = coverage(sdCircle(x + 0.5, y + 0.5, 22.5, 6.5, 5.0));
            p.at(x, y) = std::max(p.at(x, y), a * (1 - b) * 0.9);
        }
    const GreyImage g = toGreyImage(p, 40);
    return g.grey;
}

// Warp texture: the grey level depends on the column alone, the same in every row, so a grid
// entry's column picks its shade wherever its row drifts.
std::vector<uint8_t> renderWarpTexture() {
    std::vector<uint8_t> w(65536);
    for (int x = 0; x < 256; ++x) {
        const uint8_t grey = static_cast<uint8_t>(std::lround(kWarpTop * std::pow(x / 255.0, kWarpGamma)));
        for (int y = 0; y < 256; ++y) w[static_cast<size_t>(y) * 256 + x] = grey;
    }
    return w;
}

// Warp targets: a 41-wide picture (a crescent moon over the moor with a few stars), as wanted
// shares of the texture's top grey, stored as the texture columns that give them.
std::vector<uint8_t> renderWarpTargets() {
    std::vector<uint8_t> t(1200);
    for (int i = 0; i < 1200; ++i) {
        const double x = i % 41 + 0.5, y = i / 41 + 0.5;
        const double disc = sdCircle(x, y, 20.5, 12, 10);
        const double moon = coverage(disc) * (1 - coverage(sdCircle(x, y, 25, 9, 8.6)));
        double v = 0.22 + 0.12 * clamp01(y / 30.0) + 0.3 * std::exp(-std::max(0.0, disc) / 3.5);
        v = std::max(v, moon);
        const double hill = 25 + 2.0 * std::sin(x * 0.35) + 1.5 * std::sin(x * 0.9 + 1);
        if (y > hill) v = 0.06;
        for (const auto& s : kTargetStars)
            if (std::abs(x - s[0]) < 0.6 && std::abs(y - s[1]) < 0.6) v = 0.8;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(std::pow(clamp01(v), 1.0 / kWarpGamma) * 255));
    }
    return t;
}

// Title: 768-byte palette (cold ramp in 0..127, warm ramp in 128..255), then 250 x 100 indices:
// the name in warm light under a crescent, over a cold night sky and a dark ridge.
std::vector<uint8_t> renderTitle() {
    const int w = 250, h = 100;
    std::vector<uint8_t> out(768 + static_cast<size_t>(w) * h);
    const Rgb cold[] = {hex(ink::abyss), hex(ink::night), hex(ink::dusk), hex(ink::frost), hex(ink::ice)};
    const Rgb warm[] = {hex(0x2a1208), hex(0x8a3a12), hex(ink::ember), hex(ink::amber), hex(ink::moon)};
    auto ramp = [](const Rgb* stops, double t) {
        const double pos = clamp01(t) * 4.0;
        const int i = std::min(3, static_cast<int>(pos));
        return mix(stops[i], stops[i + 1], pos - i);
    };
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i < 128 ? ramp(cold, i / 127.0) : ramp(warm, (i - 128) / 127.0);
        out[3 * i] = static_cast<uint8_t>(std::lround(clamp01(c.r) * 255));
        out[3 * i + 1] = static_cast<uint8_t>(std::lround(clamp01(c.g) * 255));
        out[3 * i + 2] = static_cast<uint8_t>(std::lround(clamp01(c.b) * 255));
    }
    Plane text(w, h), sub(w, h), moon(w, h);
    drawTextCentred(text, "HALVORA", 118, 34, 4.0);
    drawTextCentred(sub, "WENMOOR  -  A NIGHT IN SOFTWARE", 125, 76, 1.0);
    Plane glow = text;
    blur(glow, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double a = coverage(sdCircle(x + 0.5, y + 0.5, 222, 26, 13));
            const double b = coverage(sdCircle(x + 0.5, y + 0.5, 228, 21, 12));
            moon.at(x, y) = a * (1 - b);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dither = hashUnit(x, y, 79) - 0.5;
            const double warmCover = std::max(text.at(x, y), moon.at(x, y));
            int idx;
            if (warmCover >= 0.5) {
                // Letters brighten toward their top; the crescent is the brightest.
                const double v = moon.at(x, y) >= 0.5 ? 1.0 : 0.78 + 0.22 * clamp01((62 - y) / 28.0);
                idx = 128 + std::clamp(static_cast<int>(std::floor(v * 127 + 0.5 + dither)), 0, 127);
            } else {
                double sky = 0.12 + 0.22 * (y / 100.0) + 0.2 * std::exp(-std::hypot(x - 222.0, y - 26.0) / 26.0);
                if (hashUnit(x, y, 77) > 0.992) sky += 0.45 * hashUnit(x, y, 78);
                const double ridge = 88 + 4 * std::sin(x * 0.05) + 3 * fbm(x / 12.0, 0.5, 3, 80);
                if (y + 0.5 > ridge) sky = 0.04;
                sky += 0.55 * glow.at(x, y) + 0.7 * sub.at(x, y);
                idx = std::clamp(static_cast<int>(std::floor(sky * 127 + 0.5 + dither)), 0, 127);
            }
            out[768 + static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(idx);
        }
    return out;
}

}  // namespace halvora::assetgen::art
