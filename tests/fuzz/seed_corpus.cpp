// Writes the fuzzers' seed inputs: real streams from our encoder and greyscale PCX files.
#include <cstdio>
#include <string>

#include "assetgen/encoders.h"
#include "picture/picture_testing.h"

static void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string kind = argv[1], dir = argv[2];
    using namespace halvora;
    if (kind == "mpeg1") {
        int n = 0;
        for (int qscale : {1, 2, 4, 8, 31})
            for (auto [w, h] : {std::pair{32, 32}, std::pair{64, 48}, std::pair{48, 80}}) {
                const assetgen::RgbImage image = picture::testing::syntheticPicture(w, h, uint32_t(n));
                save(dir + "/stream" + std::to_string(n++) + ".m1v", assetgen::encodeIntraPicture(image, qscale));
            }
    } else {
        int n = 0;
        for (auto [w, h] : {std::pair{16, 4}, std::pair{70, 9}, std::pair{256, 3}}) {
            const assetgen::RgbImage rgb = picture::testing::syntheticPicture(w, h, uint32_t(n));
            assetgen::GreyImage grey{w, h, {}};
            for (size_t i = 0; i < rgb.rgb.size(); i += 3) grey.grey.push_back(uint8_t(rgb.rgb[i] & 0xF0));
            save(dir + "/grey" + std::to_string(n++) + ".pcx", assetgen::writeGreyPcx(grey));
        }
    }
    return 0;
}
