// Pictures: allocation, the run-length greyscale decoder and bilinear resampling.
#include <algorithm>
#include <cmath>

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

void resamplePicture(Picture& slot, int sw, int sh, int dw, int dh) {
    Picture out = makePicture(dw, dh);
    if (sw > 0 && sh > 0 && slot.pixelCount() >= size_t(sw) * size_t(sh)) {
        const float xScale = float(double(dw) / double(sw));
        const float yScale = float(double(dh) / double(sh));
        const uint32_t* src = slot.data();
        uint32_t* dst = out.data();
        for (int i = 0; i < out.height; ++i) {
            const double sy = double(i) / double(yScale);
            const int y0 = std::min(int(sy), sh - 1);
            const float fy = float(sy - y0);
            const int y1 = std::min(y0 + 1, sh - 1);
            const uint32_t* r0 = src + size_t(y0) * size_t(sw);
            const uint32_t* r1 = src + size_t(y1) * size_t(sw);
            for (int j = 0; j < out.width; ++j) {
                const double sx = double(j) / double(xScale);
                const int x0 = std::min(int(sx), sw - 1);
                const float fx = float(sx - x0);
                const int x1 = std::min(x0 + 1, sw - 1);
                const uint32_t top = lerpColour(r0[x1], r0[x0], fx);
                const uint32_t bottom = lerpColour(r1[x1], r1[x0], fx);
                dst[size_t(i) * size_t(out.width) + size_t(j)] = lerpColour(bottom, top, fy);
            }
        }
    }
    slot = std::move(out);
}

}  // namespace halvora::picture
