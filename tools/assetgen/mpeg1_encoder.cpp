// MPEG-1 intra-picture encoder: full-range YCbCr 4:2:0, forward DCT, intra quantisation and the
// decoder's own variable-length code tables, in exactly the stream subset the presentation reads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "assetgen/encoders.h"
#include "picture/mpeg1_internal.h"

namespace halvora::assetgen {

namespace pic = halvora::picture;

namespace {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = uint8_t(current_ << 1 | ((value >> i) & 1u));
            if (++filled_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    void alignWithZeros() {
        if (filled_ != 0) put(0, 8 - filled_);
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

struct Code {
    uint32_t bits = 0;
    int length = 0;  // 0: no code
};

// Codes recovered from the decoder's look-up tables, so both sides share one set of tables.
struct CodeBook {
    Code dcSize[2][12];     // [luminance, chrominance][size]
    Code coeff[32][41];     // [run][level], sign bit excluded
    Code endOfBlock, escape;

    CodeBook() {
        for (int component = 0; component < 2; ++component)
            for (uint32_t v = 0; v < 1024; ++v) {
                const pic::DcSizeCode e = pic::lookupDcSize(component, v);
                if (e.length != 0) dcSize[component][e.size] = {v >> (10 - e.length), e.length};
            }
        for (uint32_t w = 16; w < 65536; ++w) {
            const pic::CoeffCode& e = pic::lookupCoeff(w);
            const Code code{w >> (16 - e.length), e.length};
            if (e.run == 64)
                endOfBlock = code;
            else if (e.run == 65)
                escape = code;
            else
                coeff[e.run][e.level] = code;
        }
    }
};

const CodeBook& codeBook() {
    static const CodeBook book;
    return book;
}

// cos((2x + 1) u pi / 16) scaled by C(u) / 2, so F(u, v) = sum basis[u][x] basis[v][y] f(x, y).
struct DctBasis {
    double b[8][8];
    DctBasis() {
        const double pi = 3.141592653589793;
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * pi / 16.0);
    }
};

void forwardDct(const double* in, double* out) {
    static const DctBasis basis;
    double tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += basis.b[u][x] * in[y * 8 + x];
            tmp[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += basis.b[v][y] * tmp[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

// The level in -255..255 (the escape code's range) whose dequantised value lies nearest target and
// within 2047: a target beyond the largest level's value gets that level.
int quantise(double target, int weight, int qscale) {
    const double a = std::fabs(target);
    const int guess = int(std::min(a * 8.0 / double(weight * qscale), 256.0));
    int best = 0;
    double bestError = a;
    for (int level = std::max(guess - 1, 1); level <= std::min(guess + 2, 255); ++level) {
        const int32_t m = pic::dequantise(level, weight, qscale);
        if (((level * weight * qscale) >> 3) > 2047) break;
        const double error = std::fabs(a - m);
        if (error < bestError) {
            best = level;
            bestError = error;
        }
    }
    return target < 0 ? -best : best;
}

void encodeBlock(BitWriter& out, const double* samples, int component, int& predictor, int qscale) {
    const CodeBook& book = codeBook();
    double f[64];
    forwardDct(samples, f);
    // DC: the coefficient is 8 * dc.
    const int dc = std::clamp(int(std::lround(f[0] / 8.0)), -128, 127);
    const int diff = dc - predictor;
    predictor = dc;
    int size = 0;
    while ((std::abs(diff) >> size) != 0) ++size;
    const Code& sizeCode = book.dcSize[component == 0 ? 0 : 1][size];
    out.put(sizeCode.bits, sizeCode.length);
    if (size != 0) out.put(uint32_t(diff < 0 ? diff + (1 << size) - 1 : diff), size);
    // AC in scan order as run, level pairs.
    int run = 0;
    for (int p = 1; p < 64; ++p) {
        const int level = quantise(f[pic::zigzagOrder[p]], pic::defaultIntraMatrix[p], qscale);
        if (level == 0) {
            ++run;
            continue;
        }
        const int magnitude = std::abs(level);
        const Code code = run < 32 && magnitude <= 40 ? book.coeff[run][magnitude] : Code{};
        if (code.length != 0) {
            out.put(code.bits, code.length);
            out.put(level < 0 ? 1 : 0, 1);
        } else {
            out.put(book.escape.bits, book.escape.length);
            out.put(uint32_t(run), 6);
            if (level >= 128)
                out.put(uint32_t(level), 16);  // 0x00, then the level
            else if (level <= -128)
                out.put(0x8000u | uint32_t(level + 256), 16);  // 0x80, then level + 256
            else
                out.put(uint32_t(level) & 0xFF, 8);
        }
        run = 0;
    }
    out.put(book.endOfBlock.bits, book.endOfBlock.length);
}

}  // namespace

std::vector<uint8_t> encodeIntraPicture(const RgbImage& image, int qscale) {
    qscale = std::clamp(qscale, 1, 31);
    // Whole macroblocks: a picture of another size is extended with copies of its edge pixels.
    const int width = (image.width + 15) / 16 * 16, height = (image.height + 15) / 16 * 16;
    // Full-range YCbCr, the inverse of the decoder's conversion; luminance centred on zero.
    std::vector<double> luma(size_t(width) * size_t(height));
    std::vector<double> cb(luma.size()), cr(luma.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            const uint8_t* p = &image.rgb[(size_t(std::min(y, image.height - 1)) * size_t(image.width) +
                                           size_t(std::min(x, image.width - 1))) * 3];
            const double r = p[0], g = p[1], b = p[2];
            luma[i] = 0.299 * r + 0.587 * g + 0.114 * b - 128.0;
            cb[i] = -0.168736 * r - 0.331264 * g + 0.5 * b;
            cr[i] = 0.5 * r - 0.418688 * g - 0.081312 * b;
        }

    BitWriter out;
    // Sequence header: square pixels, 25 pictures/s, variable bit rate, default matrices.
    out.put(0x000001B3, 32);
    out.put(uint32_t(image.width), 12);
    out.put(uint32_t(image.height), 12);
    out.put(1, 4);
    out.put(3, 4);
    out.put(0x3FFFF, 18);
    out.put(1, 1);
    out.put(20, 10);
    out.put(0, 1);
    out.put(0, 1);
    out.put(0, 1);
    // Group of pictures: time code 00:00:00.00 (marker bit set), closed.
    out.put(0x000001B8, 32);
    out.put(1 << 12, 25);
    out.put(1, 1);
    out.put(0, 1);
    out.alignWithZeros();
    // Picture: temporal reference 0, intra, vbv_delay 0xFFFF, no extra information.
    out.put(0x00000100, 32);
    out.put(0, 10);
    out.put(1, 3);
    out.put(0xFFFF, 16);
    out.put(0, 1);
    out.alignWithZeros();
    // One slice for the whole picture.
    out.put(0x00000101, 32);
    out.put(uint32_t(qscale), 5);
    out.put(0, 1);
    int predictor[3] = {0, 0, 0};
    double block[64];
    for (int my = 0; my < height / 16; ++my) {
        for (int mx = 0; mx < width / 16; ++mx) {
            out.put(1, 1);  // address increment 1
            out.put(1, 1);  // intra
            for (int b = 0; b < 4; ++b) {
                const int x0 = mx * 16 + 8 * (b & 1), y0 = my * 16 + 8 * (b >> 1);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) block[y * 8 + x] = luma[size_t(y0 + y) * width + (x0 + x)];
                encodeBlock(out, block, 0, predictor[0], qscale);
            }
            for (int c = 1; c <= 2; ++c) {
                const std::vector<double>& plane = c == 1 ? cb : cr;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const size_t i = size_t(my * 16 + 2 * y) * width + size_t(mx * 16 + 2 * x);
                        block[y * 8 + x] = (plane[i] + plane[i + 1] + plane[i + width] + plane[i + width + 1]) / 4.0;
                    }
                encodeBlock(out, block, c, predictor[c], qscale);
            }
        }
    }
    out.alignWithZeros();
    out.put(0x000001B7, 32);
    return out.take();
}

}  // namespace halvora::assetgen
