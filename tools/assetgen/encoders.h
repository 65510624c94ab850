// Our encoders for the asset formats: MPEG-1 intra pictures in exactly the subset the
// presentation decodes, and run-length greyscale pictures in the PCX layout.
#pragma once
#include <cstdint>
#include <vector>

namespace halvora::assetgen {

// 8-bit images, rows top to bottom, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // R, G, B per pixel
};
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey;
};

// A stream of: sequence header at byte 0 (default matrices), one group header, one I picture,
// a single slice, sequence end code. Width and height 1..4095; a size that is not a multiple of
// 16 is coded with the edge pixels repeated to whole macroblocks. qscale 1..31 (clamped).
std::vector<uint8_t> encodeIntraPicture(const RgbImage& image, int qscale);

// PCX version 5, 8 bits, one plane, run-length, window 0,0,w-1,h-1, bytes per line = width,
// then the 0x0C marker and a 256-entry grey palette. No run crosses a row end.
std::vector<uint8_t> writeGreyPcx(const GreyImage& image);

}  // namespace halvora::assetgen
