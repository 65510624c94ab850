// Pictures: allocation, the run-length greyscale decoder and bilinear resampling.
#include <algorithm>
#include <cmath>
#include <vector>

#include "picture/picture.h"

namespace halvora::picture {

Picture makePicture(int width, int height) {
    Picture picture;
    picture.width = std::max(width, 0);
    picture.height = std::max(height, 0);
    picture.pixels = std::make_unique<uint32_t[]>(picture.pixelCount());
    return picture;
}

Picture decodeGreyRle(const uint8_t* file, size_t length, int width, int height, size_t* consumed) {
    Picture picture = makePicture(width, height);
    size_t pos = 128;
    for (int y = 0; y < picture.height && pos < length; ++y) {
        uint32_t* row = picture.data() + size_t(y) * size_t(picture.width);
        for (int x = 0; x < picture.width && pos < length;) {
            const uint8_t b = file[pos++];
            if (b >= 192) {
                if (pos >= length) break;
                const uint32_t v = file[pos++] * 0x01010101u;
                const int end = std::min(picture.width, x + (b & 0x3F));
                for (; x < end; ++x) row[x] = v;
            } else {
                row[x++] = b * 0x01010101u;
            }
        }
    }
    if (consumed) *consumed = std::min(pos, std::max<size_t>(length, 128));
    return picture;
}

uint32_t lerpColour(uint32_t a, uint32_t b, float t) {
    const double wa = t, wb = 1.0 - double(t);
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
        const double c = double((b >> (8 * k)) & 0xFF) * wb + double((a >> (8 * k)) & 0xFF) * wa;
        result |= uint32_t(std::trunc(c)) << (8 * k);
    }
    return result;
}

namespace {

// lerpColour for the weights that whole-number scales produce, exactly: t = 0 gives b, and t = 0.5
// gives the truncated byte-wise mean (both products are exact in double). Other weights take the
// general blend.
inline uint32_t blend(uint32_t a, uint32_t b, float t) {
    if (t == 0.0f) return b;
    if (t == 0.5f) return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu) + (a & b & 0x01010101u);
    return lerpColour(a, b, t);
}

}  // namespace

void resamplePicture(Picture& slot, int sw, int sh, int dw, int dh) {
    Picture out = makePicture(dw, dh);
    if (sw > 0 && sh > 0 && slot.pixelCount() >= size_t(sw) * size_t(sh)) {
        const float xScale = float(double(dw) / double(sw));
        const float yScale = float(double(dh) / double(sh));
        const uint32_t* src = slot.data();
        uint32_t* dst = out.data();
        // The source columns and weights are the same on every row.
        std::vector<int> x0s(size_t(out.width)), x1s(size_t(out.width));
        std::vector<float> fxs(size_t(out.width));
        for (int j = 0; j < out.width; ++j) {
            const double sx = double(j) / double(xScale);
            x0s[j] = std::min(int(sx), sw - 1);
            fxs[j] = float(sx - x0s[j]);
            x1s[j] = std::min(x0s[j] + 1, sw - 1);
        }
        for (int i = 0; i < out.height; ++i) {
            const double sy = double(i) / double(yScale);
            const int y0 = std::min(int(sy), sh - 1);
            const float fy = float(sy - y0);
            const int y1 = std::min(y0 + 1, sh - 1);
            const uint32_t* r0 = src + size_t(y0) * size_t(sw);
            const uint32_t* r1 = src + size_t(y1) * size_t(sw);
            uint32_t* row = dst + size_t(i) * size_t(out.width);
            for (int j = 0; j < out.width; ++j) {
                const uint32_t top = blend(r0[x1s[j]], r0[x0s[j]], fxs[j]);
                const uint32_t bottom = blend(r1[x1s[j]], r1[x0s[j]], fxs[j]);
                row[j] = blend(bottom, top, fy);
            }
        }
    }
    slot = std::move(out);
}

}  // namespace halvora::picture
