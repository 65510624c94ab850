// The program's icon: the emblem's crest on a transparent square, written in the hicolor layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetgen/icon.h"
#include "picture/picture.h"

namespace fs = std::filesystem;
using namespace halvora::assetgen;

namespace {

uint8_t alphaAt(const RgbaImage& icon, int x, int y) {
    return icon.rgba[(static_cast<size_t>(y) * icon.width + x) * 4 + 3];
}

TEST(Icon, CrestOpaqueCornersClearEdgeSoft) {
    for (const int size : kIconSizes) {
        SCOPED_TRACE(size);
        const RgbaImage icon = renderIcon(size);
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        ASSERT_EQ(icon.rgba.size(), static_cast<size_t>(size) * size * 4);
        const int last = size - 1, mid = size / 2;
        for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) EXPECT_EQ(alphaAt(icon, x, y), 0);
        EXPECT_EQ(alphaAt(icon, mid, mid), 255);
        // Every side has a margin, and the disc's rim is anti-aliased rather than cut.
        EXPECT_EQ(alphaAt(icon, 0, mid), 0);
        EXPECT_EQ(alphaAt(icon, mid, 0), 0);
        int soft = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) soft += alphaAt(icon, x, y) > 0 && alphaAt(icon, x, y) < 255;
        EXPECT_GE(soft, 2 * size);  // the rim runs about 2.9 x size pixels round
        // A transparent pixel carries no colour; the crest is lit (not a black disc).
        EXPECT_EQ(icon.rgba[0] | icon.rgba[1] | icon.rgba[2], 0);
        const uint8_t* centre = &icon.rgba[(static_cast<size_t>(mid) * size + mid) * 4];
        EXPECT_GT(centre[0] + centre[1] + centre[2], 3 * 64);
    }
}

TEST(Icon, WrittenAtEveryInstallSize) {
    const fs::path dir = fs::temp_directory_path() / ("halvora-icons-" + std::to_string(getpid()));
    fs::remove_all(dir);
    std::string error;
    ASSERT_TRUE(writeIcons(dir.string(), &error)) << error;
    for (const int size : kIconSizes) {
        SCOPED_TRACE(size);
        const fs::path file = dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "halvora.png";
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(halvora::picture::readPng(file.string(), 4, &w, &h, &rgba, &error)) << error;
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
        EXPECT_EQ(rgba, renderIcon(size).rgba);
    }
    // A folder that cannot be made is reported, not ignored.
    std::ofstream(dir / "file").flush();
    EXPECT_FALSE(writeIcons((dir / "file").string(), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    fs::remove_all(dir);
}

}  // namespace
