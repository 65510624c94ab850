// Helpers for the picture tests: a bit writer for hand-made streams, synthetic pictures, PSNR.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen/encoders.h"
#include "picture/picture.h"

namespace halvora::picture::testing {

class Bits {
public:
    Bits& put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current = uint8_t(current << 1 | ((value >> i) & 1u));
            if (++filled == 8) {
                bytes.push_back(current);
                current = 0;
                filled = 0;
            }
        }
        return *this;
    }
    Bits& align() {
        if (filled) put(0, 8 - filled);
        return *this;
    }
    std::vector<uint8_t> done() {
        align();
        return bytes;
    }
    std::vector<uint8_t> bytes;
    uint8_t current = 0;
    int filled = 0;
};

// Sequence header for width x height with the default matrices unless `matrix` is given.
inline void putSequenceHeader(Bits& b, int width, int height, const std::vector<uint8_t>* matrix = nullptr) {
    b.put(0x1B3, 32).put(width, 12).put(height, 12).put(1, 4).put(3, 4).put(0x3FFFF, 18).put(1, 1);
    b.put(20, 10).put(0, 1);
    b.put(matrix ? 1 : 0, 1);
    if (matrix)
        for (uint8_t w : *matrix) b.put(w, 8);
    b.put(0, 1).align();
}
inline void putPictureHeader(Bits& b, int codingType = 1) {
    b.put(0x100, 32).put(0, 10).put(codingType, 3).put(0xFFFF, 16).put(0, 1).align();
}

// A natural-looking picture: smooth gradients, a coloured disc and a checkered patch with edges
// anti-aliased as a camera would take them, fine texture, grain.
inline assetgen::RgbImage syntheticPicture(int width, int height, uint32_t seed = 1) {
    assetgen::RgbImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t state = seed;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 29) - 4;
    };
    auto scene = [&](double x, double y, double* rgb) {
        const double fx = x / width, fy = y / height;
        rgb[0] = 40 + 160 * fx;
        rgb[1] = 60 + 120 * fy;
        rgb[2] = 120 + 80 * std::sin(6.0 * fx + 3.0 * fy);
        const double dx = fx - 0.6, dy = fy - 0.45;
        if (dx * dx + dy * dy < 0.04) {
            rgb[0] = 220 - 60 * fy;
            rgb[1] = 180;
            rgb[2] = 40;
        }
        if (x > width / 8.0 && x < width / 3.0 && y > height / 2.0) {
            const bool check = (int(x / 4) + int(y / 4)) % 2 == 0;
            rgb[0] = rgb[1] = rgb[2] = check ? 200 : 70;
        }
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0}, rgb[3];
            for (int s = 0; s < 16; ++s) {
                scene(x + (s % 4) * 0.25 - 0.375, y + (s / 4) * 0.25 - 0.375, rgb);
                for (int c = 0; c < 3; ++c) sum[c] += rgb[c] / 16;
            }
            // Texture and grain mostly in brightness, a little in colour, as in photographs.
            const double grain = 8 * std::sin(x * 0.9) * std::cos(y * 0.7) + noise();
            uint8_t* p = &img.rgb[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(sum[c] + grain + noise() / 4, 0.0, 255.0));
        }
    return img;
}

struct Difference {
    int maxError = 0;
    double psnr = 0;
};
// Per-channel comparison of two 0x00RRGGBB pictures.
inline Difference compare(const uint32_t* a, const uint32_t* b, size_t count) {
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        for (int s = 0; s < 24; s += 8) {
            const int e = int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF);
            d.maxError = std::max(d.maxError, std::abs(e));
            sum += double(e) * e;
        }
    const double mse = sum / (3.0 * double(count));
    d.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return d;
}
inline std::vector<uint32_t> toXrgb(const assetgen::RgbImage& img) {
    std::vector<uint32_t> out(size_t(img.width) * img.height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(img.rgb[3 * i]) << 16 | uint32_t(img.rgb[3 * i + 1]) << 8 | img.rgb[3 * i + 2];
    return out;
}

}  // namespace halvora::picture::testing
