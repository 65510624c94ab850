// icons DIR: the program's icon at every install size, drawn from the emblem picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "assetgen/art.h"
#include "assetgen/commands.h"
#include "assetgen/icon.h"
#include "picture/picture.h"

namespace halvora::assetgen {

namespace {

// The emblem's crest: a disc centred at (128, 92) of the 256 x 256 emblem whose outer ring ends
// about 87 pixels out; the icon shows a square of half side kHalf around it, opaque within kDisc.
constexpr double kCentreX = 128.0, kCentreY = 92.0, kDisc = 88.5, kHalf = 96.0;
constexpr int kSubsamples = 8;  // per axis, per icon pixel

// Bilinear sample of channel k at (x, y) in pixel units (pixel centres at +0.5), edges repeated.
double sample(const RgbImage& image, double x, double y, int k) {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, image.width - 1);
        yy = std::clamp(yy, 0, image.height - 1);
        return static_cast<double>(image.rgb[(static_cast<size_t>(yy) * image.width + xx) * 3 + k]);
    };
    const double top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
    const double bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

}  // namespace

RgbaImage renderIcon(int size) {
    const RgbImage emblem = art::renderPicture(4);
    RgbaImage icon;
    icon.width = icon.height = size;
    icon.rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    const double scale = 2 * kHalf / size;  // emblem pixels per icon pixel
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum[3] = {0, 0, 0};
            int inside = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    const double ex = kCentreX - kHalf + (x + (sx + 0.5) / kSubsamples) * scale;
                    const double ey = kCentreY - kHalf + (y + (sy + 0.5) / kSubsamples) * scale;
                    if (std::hypot(ex - kCentreX, ey - kCentreY) > kDisc) continue;
                    ++inside;
                    for (int k = 0; k < 3; ++k) sum[k] += sample(emblem, ex, ey, k);
                }
            if (inside == 0) continue;
            uint8_t* o = &icon.rgba[(static_cast<size_t>(y) * size + x) * 4];
            for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(std::lround(std::clamp(sum[k] / inside, 0.0, 255.0)));
            o[3] = static_cast<uint8_t>((inside * 255 + kSubsamples * kSubsamples / 2) / (kSubsamples * kSubsamples));
        }
    return icon;
}

bool writeIcons(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    for (const int size : kIconSizes) {
        const fs::path folder = fs::path(dir) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            *error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
        const RgbaImage icon = renderIcon(size);
        if (!picture::writePng((folder / "halvora.png").string(), size, size, 4, icon.rgba.data(), error)) return false;
    }
    return true;
}

int runIconCommand(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: halvora-assets icons DIR\n");
        return 2;
    }
    std::string error;
    if (!writeIcons(argv[2], &error)) {
        std::fprintf(stderr, "halvora-assets: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace halvora::assetgen
