// The program's icon: the emblem's round crest, cut out on a transparent square.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace halvora::assetgen {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // R, G, B, A per pixel, straight (not premultiplied) alpha
};

// The icon sizes an install carries, in pixels.
inline constexpr int kIconSizes[] = {48, 128, 256};

// The crest of the emblem picture (its ring and everything inside it) as a size x size icon; the
// card around the ring is transparent. size 16..1024.
RgbaImage renderIcon(int size);

// Writes DIR/NxN/apps/halvora.png for every size of kIconSizes (the hicolor theme's layout),
// creating the folders. Returns false with a message on failure.
bool writeIcons(const std::string& dir, std::string* error);

}  // namespace halvora::assetgen
