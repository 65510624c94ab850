// Text in the one 5 x 7 font (common/font5x7.h, its lettering cut; small letters drawn as capitals)
// drawn as exact box coverage at any scale, so text is crisp at integer scales and anti-aliased otherwise.
#pragma once
#include <string_view>

#include "assetgen/art_raster.h"

namespace halvora::assetgen::art {

inline constexpr int kGlyphWidth = 5;   // font5x7::kWidth
inline constexpr int kGlyphHeight = 7;  // font5x7::kHeight

// True when font pixel (col, row) of glyph c is set; unknown characters are blank.
bool glyphPixel(char c, int col, int row);

// Width in pixels of `text` at `scale` with `spacing` font pixels between glyphs.
double textWidth(std::string_view text, double scale, double spacing = 1.0);

// Adds the coverage of `text` (top-left corner x, y; one font pixel = scale x scale) to the
// plane, each covered pixel raised to at most 1.
void drawText(Plane& plane, std::string_view text, double x, double y, double scale, double spacing = 1.0);
// The same, centred on column cx.
void drawTextCentred(Plane& plane, std::string_view text, double cx, double y, double scale,
                     double spacing = 1.0);

}  // namespace halvora::assetgen::art
