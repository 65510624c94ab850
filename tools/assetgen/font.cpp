// The box-coverage text renderer over the one 5 x 7 font (its lettering cut, capitals only).
#include "assetgen/font.h"

#include <algorithm>
#include <cmath>

#include "common/font5x7.h"

namespace halvora::assetgen::art {

bool glyphPixel(char c, int col, int row) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return font5x7::pixel(c, col, row, font5x7::Cut::Lettering);
}

double textWidth(std::string_view text, double scale, double spacing) {
    if (text.empty()) return 0.0;
    return (static_cast<double>(text.size()) * (kGlyphWidth + spacing) - spacing) * scale;
}

// Adds the area of the square [x0, x1) x [y0, y1) falling in each pixel.
static void addBox(Plane& plane, double x0, double y0, double x1, double y1) {
    const int px0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int py0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int px1 = std::min(plane.width - 1, static_cast<int>(std::ceil(x1)) - 1);
    const int py1 = std::min(plane.height - 1, static_cast<int>(std::ceil(y1)) - 1);
    for (int py = py0; py <= py1; ++py) {
        const double cy = std::min(y1, py + 1.0) - std::max(y0, static_cast<double>(py));
        if (cy <= 0) continue;
        for (int px = px0; px <= px1; ++px) {
            const double cx = std::min(x1, px + 1.0) - std::max(x0, static_cast<double>(px));
            if (cx <= 0) continue;
            double& v = plane.at(px, py);
            v = std::min(1.0, v + cx * cy);
        }
    }
}

void drawText(Plane& plane, std::string_view text, double x, double y, double scale, double spacing) {
    for (size_t i = 0; i < text.size(); ++i) {
        const double gx = x + static_cast<double>(i) * (kGlyphWidth + spacing) * scale;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (glyphPixel(text[i], col, row))
                    addBox(plane, gx + col * scale, y + row * scale, gx + (col + 1) * scale, y + (row + 1) * scale);
    }
}

void drawTextCentred(Plane& plane, std::string_view text, double cx, double y, double scale, double spacing) {
    drawText(plane, text, std::round(cx - textWidth(text, scale, spacing) / 2), y, scale, spacing);
}

}  // namespace halvora::assetgen::art
