// Run-length greyscale pictures in the PCX layout (version 5, 8 bits, one plane, grey palette).
#include <algorithm>

#include "assetgen/encoders.h"

namespace halvora::assetgen {

static void put16(std::vector<uint8_t>& out, size_t at, int value) {
    out[at] = uint8_t(value & 0xFF);
    out[at + 1] = uint8_t((value >> 8) & 0xFF);
}

std::vector<uint8_t> writeGreyPcx(const GreyImage& image) {
    std::vector<uint8_t> out;
    out.reserve(128 + 2 * size_t(image.width) * size_t(image.height) + 769);
    out.resize(128, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel
    put16(out, 8, image.width - 1);
    put16(out, 10, image.height - 1);
    put16(out, 12, 72);  // horizontal and vertical resolution
    put16(out, 14, 72);
    out[65] = 1;  // planes
    put16(out, 66, image.width);
    put16(out, 68, 1);  // palette interpretation
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.grey.data() + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width;) {
            const uint8_t v = row[x];
            int run = 1;
            while (run < 63 && x + run < image.width && row[x + run] == v) ++run;
            if (run > 1 || v >= 192) {
                out.push_back(uint8_t(0xC0 | run));
                out.push_back(v);
            } else {
                out.push_back(v);
            }
            x += run;
        }
    }
    out.push_back(0x0C);
    for (int i = 0; i < 256; ++i) out.insert(out.end(), 3, uint8_t(i));
    return out;
}

}  // namespace halvora::assetgen
