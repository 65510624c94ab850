// The night-landscape painter and the shape, glow and finishing passes the renderers share.
#include "assetgen/art_scene.h"

#include <algorithm>
#include <cmath>

#include "assetgen/font.h"

namespace halvora::assetgen::art {

// Screen y of ridge i's crest at column x, where a larger value is lower on screen. The fbm row
// (0.5 + 3.1 i) and the seed both vary per ridge, giving each ridge its own profile. frequency
// counts cycles per 100 pixels. The result is deterministic, so slope can resample it.
double ridgeHeight(const Landscape& l, int i, double x) {
    const Ridge& r = l.ridges[static_cast<size_t>(i)];
    const uint32_t s = l.seed * 31u + static_cast<uint32_t>(i) * 977u;
    return r.base + r.amplitude * fbm(x * r.frequency / 100.0, 0.5 + i * 3.1, 5, s);
}

// Sky colour before stars and moon.
static Rgb skyColour(const Landscape& l, double x, double y, int height) {
    // t runs from 0 at the top to 1 at the horizon and stays 1 below it. The 1.6 power holds the
    // top colour longer.
    const double t = clamp01(y / l.horizon);
    Rgb c = mix(l.skyTop, l.skyHorizon, std::pow(t, 1.6));
    // Warm band low on the horizon.
    const double band = std::exp(-std::pow((y - l.horizon) / (height * 0.22), 2.0));
    c = c + l.horizonGlow * (l.horizonGlowStrength * band);
    // Moon halo.
    const double d = std::hypot(x - l.moonX, y - l.moonY) / std::max(l.moonRadius, 1.0);
    // Two halos are added: a tight moon-coloured one and a wider one tinted toward frost.
    c = c + hex(ink::moon) * (l.moonGlow * 0.55 * std::exp(-d * 0.55)) +
        mix(hex(ink::frost), hex(ink::moon), 0.3) * (l.moonGlow * 0.18 * std::exp(-d * 0.15));
    // Thin cloud bands, lit from the moon's side.
    if (l.clouds > 0) {
        // Stretching x by 90 and y by 22 gives long horizontal bands.
        const double n = fbm(x / 90.0, y / 22.0, 5, l.seed + 7);
        // Cloud weight drops by up to 60% toward the horizon.
        const double k = smoothstep(0.05, 0.45, n) * l.clouds * (1.0 - 0.6 * t);
        const double lit = std::exp(-d * 0.18);
        // Clouds near the moon lean toward moon colour; clouds far from it lean toward dim dusk.
        c = mix(c, mix(hex(ink::dusk) * 0.7, hex(ink::moon) * 0.75, lit), k * 0.6);
    }
    return c;
}

Canvas paintLandscape(int width, int height, const Landscape& l) {
    Canvas c(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) c.at(x, y) = skyColour(l, x + 0.5, y + 0.5, height);

    // Stars: small Gaussian dots, fading toward the horizon and inside the moon's halo.
    for (int i = 0; i < l.stars; ++i) {
        // The position is hashed from (seed, i). The 1.3 power crowds stars toward the top, and
        // cubing mag makes most stars faint.
        const double sx = hashUnit(l.seed, i, 1) * width, sy = std::pow(hashUnit(l.seed, i, 2), 1.3) * l.horizon;
        const double mag = std::pow(hashUnit(l.seed, i, 3), 3.0);
        // fade is 0 at the horizon. The moon term is 0 within 1.5 radii of the moon's centre and
        // reaches 1 at 4.5 radii.
        const double fade = (1.0 - sy / l.horizon) *
                            clamp01(std::hypot(sx - l.moonX, sy - l.moonY) / (l.moonRadius * 3.0) - 0.5);
        // Stars whose hash falls below 0.2 are shifted 60% toward amber.
        const Rgb tint = mix(hex(ink::ice), hex(ink::amber), hashUnit(l.seed, i, 4) < 0.2 ? 0.6 : 0.0);
        const double r = 0.45 + mag * 0.7;
        // Gaussian dot over a 5x5 footprint. add drops any pixel off the canvas.
        for (int y = static_cast<int>(sy) - 2; y <= static_cast<int>(sy) + 2; ++y)
            for (int x = static_cast<int>(sx) - 2; x <= static_cast<int>(sx) + 2; ++x) {
                const double d2 = std::pow(x + 0.5 - sx, 2) + std::pow(y + 0.5 - sy, 2);
                c.add(x, y, tint, (0.25 + 0.95 * mag) * fade * std::exp(-d2 / (2 * r * r)));
            }
    }

    // Aurora: vertical curtains swinging along a band.
    if (l.aurora > 0) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Centre line of the curtain for this column: a sine sway plus noise.
                const double wave = l.auroraY + 18 * std::sin(x * 0.018 + 1.3) + 10 * fbm(x / 60.0, 3.3, 3, l.seed + 21);
                const double dy = y - wave;
                // Asymmetric falloff: a scale of 40 px above the line and 11 px below it. The glow
                // therefore spreads upward with a sharper lower edge.
                const double curtain = dy < 0 ? std::exp(-dy * dy / (2 * 40.0 * 40.0)) : std::exp(-dy * dy / (2 * 11.0 * 11.0));
                const double streak = 0.55 + 0.45 * fbm(x / 7.0, 1.7, 3, l.seed + 22);
                // The last factor is 1 at the top and 0.8 at the horizon.
                const double k = curtain * streak * l.aurora * clamp01(1.2 - y / l.horizon * 0.4);
                // Colour shifts from green on the line to violet 70 px above it.
                const Rgb col = mix(hex(0x2cffb0), hex(0x7a4cff), clamp01(-dy / 70.0));
                c.add(x, y, col, k * 0.55);
            }
    }

    // Moon disc with soft maria, and an optional shadow disc for a crescent.
    if (l.moonRadius > 0) {
        // Bounding box with a 2 px margin. Pixels off the canvas are skipped below.
        const int x0 = static_cast<int>(l.moonX - l.moonRadius - 2), x1 = static_cast<int>(l.moonX + l.moonRadius + 2);
        const int y0 = static_cast<int>(l.moonY - l.moonRadius - 2), y1 = static_cast<int>(l.moonY + l.moonRadius + 2);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                // 4 x 4 supersampled disc edge.
                double cov = 0, lit = 0;
                // 16 subsamples. cov is the fraction inside the disc; lit is the fraction inside
                // the disc but outside the shadow disc.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                        if (sdCircle(px, py, l.moonX, l.moonY, l.moonRadius) < 0) {
                            cov += 1.0 / 16;
                            // The shadow disc shifts left by phase radii and up by 0.35 times
                            // that. Phase 0.5 moves it 0.5 R left and 0.175 R up, and phase 0
                            // disables it.
                            const bool shadow = l.moonPhase > 0 &&
                                                sdCircle(px, py, l.moonX - l.moonRadius * l.moonPhase,
                                                         l.moonY - l.moonRadius * l.moonPhase * 0.35,
                                                         l.moonRadius * 0.98) < 0;
                            if (!shadow) lit += 1.0 / 16;
                        }
                    }
                if (cov <= 0) continue;
                const double u = (x + 0.5 - l.moonX) / l.moonRadius, v = (y + 0.5 - l.moonY) / l.moonRadius;
                const double maria = fbm(u * 2.2 + 5, v * 2.2 + 5, 4, l.seed + 40);
                // Brightness is highest at the centre. At the rim limb is 0, so the face factor
                // falls to 0.78 before maria darkening.
                const double limb = std::sqrt(std::max(0.0, 1 - u * u - v * v));
                const Rgb face = hex(ink::moon) * (0.78 + 0.22 * limb - 0.18 * smoothstep(0.0, 0.5, maria));
                Rgb& p = c.at(x, y);
                // The shadowed part keeps a darkened sky rather than black.
                const Rgb dark = p * 0.85 + hex(ink::night) * 0.1;
                // lit / cov splits the covered area between face and dark. cov then blends the
                // result with the sky for an anti-aliased edge.
                p = mix(p, mix(dark, face, lit / cov), cov);
            }
    }

    // Ridges back to front: body colour darkening downward, moonlit rim, mist above each.
    const int nr = static_cast<int>(l.ridges.size());
    for (int i = 0; i < nr; ++i) {
        const Ridge& r = l.ridges[static_cast<size_t>(i)];
        // depth is 0 for the first ridge and 1 for the last, and a lone ridge counts as 1. Later
        // ridges paint over earlier ones.
        const double depth = nr > 1 ? static_cast<double>(i) / (nr - 1) : 1.0;
        for (int x = 0; x < width; ++x) {
            const double h = ridgeHeight(l, i, x + 0.5);
            // Central difference over 2 px. Its sign is flipped by the side the moon is on, so rim
            // strength depends on slope relative to the moon.
            const double slope = ridgeHeight(l, i, x + 1.5) - ridgeHeight(l, i, x - 0.5);
            const double toward = (l.moonX > x ? -slope : slope) * 0.5;
            // Starts 40 px above the crest so the mist band is painted; rows higher up are left
            // alone.
            for (int y = std::max(0, static_cast<int>(h) - 40); y < height; ++y) {
                const double yc = y + 0.5;
                if (yc < h) {
                    // Mist gathering just above this ridge.
                    const double m = l.fog * (1.0 - depth * 0.7) * std::exp(-(h - yc) / 14.0) *
                                     (0.6 + 0.4 * fbm(x / 40.0, y / 9.0, 3, l.seed + 60 + i));
                    c.at(x, y) = mix(c.at(x, y), mix(hex(ink::dusk), hex(ink::frost), 0.35), m * 0.5);
                }
                // Anti-aliased crest: yc = h - 0.5 gives 0 and yc = h + 0.5 gives 1.
                const double cov = clamp01(yc - h + 0.5);
                if (cov <= 0) continue;
                const double below = yc - h;
                // The body darkens by up to 55% over the 90 px below the crest.
                Rgb body = r.colour * (1.0 - 0.55 * clamp01(below / 90.0));
                // Rim light decays with a 1.6 px scale just under the crest.
                body = body + hex(ink::moon) * (r.rim * std::exp(-below / 1.6) * clamp01(0.5 + toward));
                const double tex = fbm(x / 14.0, y / 5.0, 3, l.seed + 80 + i);
                body = body * (0.9 + 0.14 * tex);
                c.over(x, y, body, cov);
            }
        }
    }

    // Water: a rippled, darkened reflection of what lies above the water line, with a moon path.
    if (l.waterLine > 0) {
        // Copied so reflections read the scene before any water rows are overwritten.
        const Canvas above = c;
        const int wl = static_cast<int>(l.waterLine);
        for (int y = wl; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double dist = y - l.waterLine;
                const double ripple = 2.5 * std::sin(dist * 0.9 + fbm(x / 30.0, y / 3.0, 3, l.seed + 90) * 6.0);
                // A row dist below the line mirrors the row dist above it, shifted by ripple and
                // clamped to rows above the water line.
                const int sy = std::clamp(static_cast<int>(l.waterLine - dist + ripple), 0, wl - 1);
                const int sx = std::clamp(x + static_cast<int>(ripple * 0.6), 0, width - 1);
                // The reflection is scaled from 0.55 down to 0.3 over 80 px, plus a little abyss
                // colour.
                Rgb col = above.at(sx, sy) * (0.55 - 0.25 * clamp01(dist / 80.0)) + hex(ink::abyss) * 0.4;
                const double path =
                    l.moonRadius > 0 ? std::exp(-std::pow((x - l.moonX) / (l.moonRadius * (0.8 + dist * 0.04)), 2.0)) : 0.0;
                // Dividing x by 3 makes glints 3 px wide.
                const double glint = smoothstep(0.55, 0.95, hashUnit(x / 3, y, l.seed + 91)) * path;
                col = col + hex(ink::moon) * (glint * 0.45 * l.moonGlow);
                c.at(x, y) = col;
            }
    }
    return c;
}

void addGlow(Canvas& c, double cx, double cy, double r, Rgb colour, double strength, double halo) {
    // The loop covers three times the halo scale plus 2 px.
    const double reach = r * halo * 3.0 + 2.0;
    for (int y = static_cast<int>(cy - reach); y <= static_cast<int>(cy + reach); ++y)
        for (int x = static_cast<int>(cx - reach); x <= static_cast<int>(cx + reach); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // core is an anti-aliased disc of radius r. soft is exponential with scale r * halo /
            // 2, floored at 0.3.
            const double core = coverage(d - r);
            const double soft = std::exp(-d / std::max(r * halo * 0.5, 0.3));
            c.add(x, y, colour, strength * (core + 0.6 * soft));
        }
}

template <typename Sd>
static void fillSd(Canvas& c, double x0, double y0, double x1, double y1, Rgb colour, double alpha, Sd sd) {
    // Evaluates sd at pixel centres over the bounding box, padded by 1 px and clipped to the
    // canvas. coverage turns it into anti-aliased alpha.
    for (int y = std::max(0, static_cast<int>(y0) - 1); y <= std::min(c.height - 1, static_cast<int>(y1) + 1); ++y)
        for (int x = std::max(0, static_cast<int>(x0) - 1); x <= std::min(c.width - 1, static_cast<int>(x1) + 1); ++x)
            c.over(x, y, colour, alpha * coverage(sd(x + 0.5, y + 0.5)));
}

void fillCircle(Canvas& c, double cx, double cy, double r, Rgb colour, double alpha) {
    fillSd(c, cx - r, cy - r, cx + r, cy + r, colour, alpha,
           [&](double x, double y) { return sdCircle(x, y, cx, cy, r); });
}

void fillBox(Canvas& c, double cx, double cy, double hw, double hh, double round, Rgb colour, double alpha) {
    fillSd(c, cx - hw, cy - hh, cx + hw, cy + hh, colour, alpha,
           [&](double x, double y) { return sdBox(x, y, cx, cy, hw, hh, round); });
}

void strokeSegment(Canvas& c, double ax, double ay, double bx, double by, double width, Rgb colour, double alpha) {
    const double h = width / 2;
    fillSd(c, std::min(ax, bx) - h, std::min(ay, by) - h, std::max(ax, bx) + h, std::max(ay, by) + h, colour, alpha,
           [&](double x, double y) { return sdSegment(x, y, ax, ay, bx, by) - h; });
}

void fillTriangle(Canvas& c, double ax, double ay, double bx, double by, double cx, double cy, Rgb colour,
                  double alpha) {
    // Signed perpendicular distance of p from the line x0,y0 → x1,y1.
    auto edge = [](double px, double py, double x0, double y0, double x1, double y1) {
        const double ex = x1 - x0, ey = y1 - y0, len = std::hypot(ex, ey);
        return ((px - x0) * ey - (py - y0) * ex) / len;
    };
    // The winding sign makes the inside negative for all three edges. The max is then negative
    // only inside the triangle.
    const double sign = ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) > 0 ? 1.0 : -1.0;
    fillSd(c, std::min({ax, bx, cx}), std::min({ay, by, cy}), std::max({ax, bx, cx}), std::max({ay, by, cy}), colour,
           alpha, [&](double x, double y) {
               return std::max({sign * edge(x, y, ax, ay, bx, by), sign * edge(x, y, bx, by, cx, cy),
                                sign * edge(x, y, cx, cy, ax, ay)});
           });
}

void drawLabel(Canvas& c, const char* text, double cx, double y, double scale, Rgb colour, double glow) {
    // Text coverage plane the size of the canvas, index-aligned with c.px.
    Plane p(c.width, c.height);
    drawTextCentred(p, text, cx, y, scale);
    if (glow > 0) {
        Plane g = p;
        // Blur radius is scale * 1.5, at least 2. The glow is added first so the text mixes over
        // it.
        blur(g, static_cast<int>(std::max(2.0, scale * 1.5)));
        for (size_t i = 0; i < p.v.size(); ++i) c.px[i] = c.px[i] + colour * (g.v[i] * glow);
    }
    for (size_t i = 0; i < p.v.size(); ++i) c.px[i] = mix(c.px[i], colour, p.v[i]);
}

void bloom(Canvas& c, double threshold, int radius, double strength) {
    Canvas b(c.width, c.height);
    for (size_t i = 0; i < c.px.size(); ++i) {
        const Rgb& p = c.px[i];
        const double m = std::max({p.r, p.g, p.b});
        // Keeps only the excess above threshold while keeping hue. With threshold 0.8, (1.2, 0.6,
        // 0.3) is scaled by 0.4 / 1.2, giving (0.4, 0.2, 0.1).
        if (m > threshold) b.px[i] = p * ((m - threshold) / m);
    }
    blur(b, radius);
    for (size_t i = 0; i < c.px.size(); ++i) c.px[i] = c.px[i] + b.px[i] * strength;
}

void vignette(Canvas& c, double strength) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // u and v run from -0.5 to 0.5. The factor is 1 at the centre; at a corner 0.5^1.2 *
            // 2.2 ≈ 0.957, giving 1 - 0.957 * strength.
            const double u = (x + 0.5) / c.width - 0.5, v = (y + 0.5) / c.height - 0.5;
            c.at(x, y) = c.at(x, y) * (1.0 - strength * std::pow(u * u + v * v, 1.2) * 2.2);
        }
}

}  // namespace halvora::assetgen::art
