// The art assets: the checked-in files are what the generator makes, every file reads back through
// our decoders (and the streams through ffmpeg), and the pictures keep the properties the scenes use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "assetgen/art.h"
#include "assetgen/font.h"
#include "picture/mpeg1_internal.h"
#include "picture/picture.h"

namespace halvora::assetgen::art {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Every stream name with its stated size.
struct StreamInfo {
    std::string name;
    int width, height;
};
std::vector<StreamInfo> allStreams() {
    std::vector<StreamInfo> s;
    for (int slot : kPictureSlots) {
        int w = 0, h = 0;
        pictureSize(slot, &w, &h);
        s.push_back({pictureName(slot), w, h});
    }
    for (int kind = 0; kind < 3; ++kind)
        for (int frame = 0; frame < kClipFrames[kind]; ++frame) s.push_back({clipName(kind, frame), 320, 240});
    return s;
}

picture::Picture decodeStream(const std::vector<uint8_t>& bytes, int w, int h, picture::DecodeReport* report) {
    return picture::decodePicture(w, h, bytes.data(), bytes.size(), report);
}

picture::Picture decodeGrey(const fs::path& dir, int slot) {
    int w = 0, h = 0;
    greySize(slot, &w, &h);
    const std::vector<uint8_t> file = readFile(dir / greyName(slot));
    return picture::decodeGreyRle(file.data(), file.size(), w, h);
}

// A scratch folder per test.
class ArtFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("halvora-art-" + std::to_string(getpid()) + "-" + info->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    const fs::path assets = fs::path(HALVORA_SOURCE_DIR) / "assets";
};

// The checked-in files; the generation test proves they are what the generator makes.
class ArtAssets : public ::testing::Test {
protected:
    const fs::path dir = fs::path(HALVORA_SOURCE_DIR) / "assets";
};

TEST_F(ArtFiles, CheckedInFilesAreWhatTheGeneratorMakes) {
    const fs::path& checkedIn = assets;
    std::string error;
    ASSERT_TRUE(generateArt(dir.string(), "", &error)) << error;
    std::set<std::string> made, present;
    for (const char* sub : {"pictures", "grey", "clips", "raw"}) {
        for (const auto& e : fs::directory_iterator(dir / sub)) made.insert(std::string(sub) + "/" + e.path().filename().string());
        for (const auto& e : fs::directory_iterator(checkedIn / sub))
            if (e.path().filename().string()[0] != '.') present.insert(std::string(sub) + "/" + e.path().filename().string());
    }
    EXPECT_EQ(made.size(), 110u + 6u + 4u);
    EXPECT_EQ(made, present);
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFile(dir / name) == readFile(checkedIn / name)) << "differs: run halvora-assets generate-art";
    }
}

TEST_F(ArtAssets, EveryStreamDecodesCompletelyAtItsSize) {
    for (const StreamInfo& s : allStreams()) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> bytes = readFile(dir / s.name);
        int w = 0, h = 0;
        ASSERT_TRUE(picture::readPictureSize(bytes.data(), bytes.size(), &w, &h));
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        picture::DecodeReport report;
        decodeStream(bytes, s.width, s.height, &report);
        EXPECT_TRUE(report.complete);
        EXPECT_EQ(report.macroblocksDecoded, (s.width / 16) * (s.height / 16));
    }
}

// ffmpeg decodes the streams of one size, joined into one file, and agrees with our decoder.
TEST_F(ArtFiles, FfmpegDecodesEveryStreamAlike) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    for (const int width : {320, 256}) {
        const int height = width == 320 ? 240 : 256;
        SCOPED_TRACE(width);
        std::vector<StreamInfo> group;
        std::vector<uint8_t> joined;
        for (const StreamInfo& s : allStreams())
            if (s.width == width) {
                group.push_back(s);
                const std::vector<uint8_t> b = readFile(assets / s.name);
                joined.insert(joined.end(), b.begin(), b.end());
            }
        const fs::path in = dir / "joined.m1v", out = dir / "joined.yuv";
        writeFile(in, joined);
        ASSERT_EQ(std::system(("ffmpeg -v error -y -threads 1 -f mpegvideo -i " + in.string() +
                               " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + out.string() + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const std::vector<uint8_t> yuv = readFile(out);
        const size_t luma = static_cast<size_t>(width) * height, frameSize = luma * 3 / 2;
        ASSERT_EQ(yuv.size(), frameSize * group.size());
        for (size_t f = 0; f < group.size(); ++f) {
            SCOPED_TRACE(group[f].name);
            const picture::Picture ours = decodeStream(readFile(assets / group[f].name), width, height, nullptr);
            const uint8_t* y0 = yuv.data() + f * frameSize;
            const uint8_t* cb = y0 + luma;
            const uint8_t* cr = cb + luma / 4;
            int worst = 0;
            double total = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t c = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
                    const int32_t l = y0[static_cast<size_t>(y) * width + x], u = cb[c] - 128, v = cr[c] - 128;
                    const uint32_t theirs = picture::packPixel(l + picture::crToRed(v),
                                                               l + picture::cbToGreen(u) + picture::crToGreen(v),
                                                               l + picture::cbToBlue(u));
                    const uint32_t mine = ours.data()[static_cast<size_t>(y) * width + x];
                    for (int shift = 0; shift < 24; shift += 8) {
                        const int d = std::abs(int((theirs >> shift) & 255) - int((mine >> shift) & 255));
                        worst = std::max(worst, d);
                        total += d;
                    }
                }
            // The two IDCTs may round apart by a step or two, never more.
            EXPECT_LE(worst, 6);
            EXPECT_LT(total / (3.0 * luma), 0.5);
        }
    }
}

TEST_F(ArtAssets, GreyPicturesConsumeExactlyTheirRowsAndStopAtThePalette) {
    for (int slot : kGreySlots) {
        SCOPED_TRACE(slot);
        int w = 0, h = 0;
        greySize(slot, &w, &h);
        const std::vector<uint8_t> file = readFile(dir / greyName(slot));
        size_t consumed = 0;
        picture::decodeGreyRle(file.data(), file.size(), w, h, &consumed);
        ASSERT_EQ(file.size(), consumed + 1 + 768);
        EXPECT_EQ(file[consumed], 0x0C);
    }
}

TEST_F(ArtAssets, RawAssetsHaveTheirSizes) {
    EXPECT_EQ(fs::file_size(dir / "raw/loading.raw"), 2560u);
    EXPECT_EQ(fs::file_size(dir / "raw/warp.raw"), 65536u);
    EXPECT_EQ(fs::file_size(dir / "raw/warptargets.raw"), 1200u);
    EXPECT_EQ(fs::file_size(dir / "raw/title.raw"), 768u + 250u * 100u);
}

// The light rays see the overlay base's blue byte at even columns and rows, first 200 mask rows:
// black lets rays through, so the picture must be black around a silhouette near the middle.
TEST_F(ArtAssets, OcclusionMaskIsASilhouetteNearTheMiddleOnBlack) {
    const picture::Picture base = decodeGrey(dir, 9);
    int occluding = 0, nearMiddle = 0;
    for (int r = 0; r < 200; ++r)
        for (int k = 0; k < 320; ++k) {
            if ((base.data()[(2 * r) * 640 + 2 * k] & 255) == 0) continue;
            ++occluding;
            if (std::abs(k - 160) < 100 && r >= 20) ++nearMiddle;
        }
    EXPECT_GT(occluding, 320 * 200 / 20);
    EXPECT_LT(occluding, 320 * 200 / 3);
    EXPECT_GT(nearMiddle, occluding * 9 / 10);
}

// The word strip shows only 127 x 13 of each 128 x 14 tile: every word lies inside that window.
TEST_F(ArtAssets, EveryWordTileIsLitInsideItsShownWindowOnly) {
    const picture::Picture tiles = decodeGrey(dir, 6);
    for (int t = 0; t < 36; ++t) {
        const int c = t / 18, r = t % 18;
        SCOPED_TRACE(t);
        int inside = 0, outside = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 128; ++x) {
                const bool lit = (tiles.data()[(14 * r + y) * 256 + 128 * c + x] & 255) != 0;
                (x < 127 && y < 13 ? inside : outside) += lit;
            }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(outside, 0);
    }
}

// The strip flickers through the tiles at random: every tile lights the same footprint (the meter's
// segments), so only the level moves, and the levels cover the meter from low to full.
TEST_F(ArtAssets, WordTilesShareOneMeterFootprint) {
    const picture::Picture tiles = decodeGrey(dir, 6);
    auto pixel = [&](int t, int x, int y) { return tiles.data()[(14 * (t % 18) + y) * 256 + 128 * (t / 18) + x] & 255; };
    std::set<int> litCounts;
    for (int t = 0; t < 36; ++t) {
        SCOPED_TRACE(t);
        int bright = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 128; ++x) {
                EXPECT_EQ(pixel(t, x, y) != 0, pixel(0, x, y) != 0) << x << "," << y;
                bright += pixel(t, x, y) > 100;
            }
        litCounts.insert(bright);
    }
    EXPECT_GE(litCounts.size(), 10u);
}

// The sliding square shows the emblem's rows 0 to about 190 only: the crest and the name lie there,
// and below them only the dim card goes on.
TEST_F(ArtAssets, EmblemLiesInTheRowsTheSquareShows) {
    const picture::Picture p = decodeStream(readFile(dir / pictureName(4)), 256, 256, nullptr);
    // The square is added to the screen: the crest (centre 128, 92, outer ring 84) lights most of
    // its disc, and everything a little beyond the ring is black, so no box shows around it.
    int disc = 0, lit = 0, outsideLit = 0, hidden = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint32_t v = p.data()[y * 256 + x];
            const int light = std::max({int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)});
            const double r = std::hypot(x + 0.5 - 128, y + 0.5 - 92);
            disc += r < 80;
            lit += r < 80 && light > 24;
            outsideLit += r > 106 && light > 1;  // past the coding ringing of the rim
            hidden += y >= 186 && light > 100;
        }
    EXPECT_GT(lit, disc * 3 / 4);
    EXPECT_EQ(outsideLit, 0);
    EXPECT_EQ(hidden, 0);
}

// Each flash sprite shows one band of rows: every band holds a word and no light crosses a band edge.
TEST_F(ArtAssets, WordBandsStayInsideTheirRows) {
    const int edges[] = {0, 64, 96, 160, 192, 256};
    for (int slot : {20, 21}) {
        const picture::Picture p = decodeGrey(dir, slot);
        for (int b = 0; b < 5; ++b) {
            SCOPED_TRACE(slot * 10 + b);
            int lit = 0, edge = 0;
            for (int y = edges[b]; y < edges[b + 1]; ++y)
                for (int x = 0; x < 256; ++x) {
                    const bool on = (p.data()[y * 256 + x] & 255) != 0;
                    lit += on;
                    edge += on && (y == edges[b] || y == edges[b + 1] - 1);
                }
            EXPECT_GT(lit, 200);
            EXPECT_EQ(edge, 0);
        }
    }
}

// Captions: letters (non-zero) in rows 0..39 and 40..57 on a zero box, nothing below. The first
// box's rows 30 to 39 lie below a 240-line screen, so its letters end above them.
TEST_F(ArtAssets, CaptionsHoldLettersOnAZeroBox) {
    const picture::Picture p = decodeGrey(dir, 10);
    const int bands[][2] = {{0, 30}, {40, 58}, {58, 100}, {30, 40}};
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        int lit = 0;
        for (int y = bands[b][0]; y < bands[b][1]; ++y)
            for (int x = 0; x < 256; ++x) lit += (p.data()[y * 256 + x] & 255) != 0;
        const int area = (bands[b][1] - bands[b][0]) * 256;
        if (b >= 2) {
            EXPECT_EQ(lit, 0);
        } else {
            EXPECT_GT(lit, area / 20);
            EXPECT_LT(lit, area / 2);
        }
    }
}

// The warp pulls columns toward targets: a column must give its grey in every row, rising with
// the column so that blends between columns blend the grey.
TEST_F(ArtAssets, WarpTextureGreyDependsOnTheColumnOnly) {
    const std::vector<uint8_t> w = readFile(dir / "raw/warp.raw");
    const std::vector<uint8_t> targets = readFile(dir / "raw/warptargets.raw");
    for (int x = 0; x < 256; ++x)
        for (int y = 1; y < 256; ++y) ASSERT_EQ(w[y * 256 + x], w[x]) << x << "," << y;
    for (int x = 1; x < 256; ++x) EXPECT_GE(w[x], w[x - 1]);
    std::set<uint8_t> distinct(targets.begin(), targets.end());
    EXPECT_GE(distinct.size(), 8u);
    // The brightest palette shaded by a high shade row turns greys far below 255 white: the texture
    // tops out well below, and the moon's targets use its top.
    EXPECT_LE(w[255], 140);
    EXPECT_GT(std::count(targets.begin(), targets.end(), 255), 40);
}

// Clips loop: the step from the last frame back to the first is no larger than the steps between
// neighbouring frames.
TEST_F(ArtAssets, ClipsLoopWithoutAJump) {
    auto difference = [](const picture::Picture& a, const picture::Picture& b) {
        double sum = 0;
        for (size_t i = 0; i < a.pixelCount(); ++i)
            for (int s = 0; s < 24; s += 8)
                sum += std::abs(int((a.data()[i] >> s) & 255) - int((b.data()[i] >> s) & 255));
        return sum / static_cast<double>(a.pixelCount());
    };
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        std::vector<picture::Picture> frames;
        for (int f = 0; f < kClipFrames[kind]; ++f)
            frames.push_back(decodeStream(readFile(dir / clipName(kind, f)), 320, 240, nullptr));
        double largest = 0;
        for (size_t f = 1; f < frames.size(); ++f) largest = std::max(largest, difference(frames[f - 1], frames[f]));
        EXPECT_LE(difference(frames.back(), frames.front()), largest * 1.1);
    }
}

TEST_F(ArtFiles, PngReplacesAGeneratedPicture) {
    std::vector<uint8_t> rgb(320 * 240 * 3), grey(256 * 100, 255);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 90;
    ASSERT_TRUE(picture::writePng((dir / "slot07.png").string(), 320, 240, 3, rgb.data()));
    ASSERT_TRUE(picture::writePng((dir / "clip1_05.png").string(), 320, 240, 3, rgb.data()));
    ASSERT_TRUE(picture::writePng((dir / "slot10.png").string(), 256, 100, 1, grey.data()));
    std::string error;
    std::vector<uint8_t> bytes;
    for (const char* name : {"pictures/slot07.m1v", "clips/clip1_05.m1v"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(makeArtAsset(name, dir.string(), &bytes, &error)) << error;
        const picture::Picture p = decodeStream(bytes, 320, 240, nullptr);
        const uint32_t centre = p.data()[120 * 320 + 160];
        EXPECT_NEAR(int((centre >> 16) & 255), 200, 3);
        EXPECT_NEAR(int((centre >> 8) & 255), 40, 3);
        EXPECT_NEAR(int(centre & 255), 90, 3);
    }
    ASSERT_TRUE(makeArtAsset("grey/slot10.pcx", dir.string(), &bytes, &error)) << error;
    const picture::Picture caption = picture::decodeGreyRle(bytes.data(), bytes.size(), 256, 100);
    EXPECT_EQ(caption.data()[99 * 256 + 255], 0xFFFFFFFFu);
    ASSERT_TRUE(makeArtAsset("pictures/slot08.m1v", dir.string(), &bytes, &error)) << error;
    EXPECT_TRUE(bytes == readFile(assets / "pictures/slot08.m1v"));

    ASSERT_TRUE(picture::writePng((dir / "slot07.png").string(), 16, 16, 3, rgb.data()));
    EXPECT_FALSE(makeArtAsset("pictures/slot07.m1v", dir.string(), &bytes, &error));
    EXPECT_NE(error.find("slot07"), std::string::npos);
    EXPECT_FALSE(makeArtAsset("pictures/slot05.m1v", "", &bytes, &error));
}

TEST_F(ArtFiles, ContactSheetDecodesEveryFileOrNamesTheMissingOne) {
    const fs::path sheet = dir / "sheet.png";
    std::string error;
    ASSERT_TRUE(writeContactSheet(assets.string(), sheet.string(), &error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(picture::readPng(sheet.string(), 3, &w, &h, &data));
    EXPECT_GT(w * h, 120 * 160 * 100);

    EXPECT_FALSE(writeContactSheet(dir.string(), sheet.string(), &error));
    EXPECT_NE(error.find("slot01.m1v"), std::string::npos);
}

TEST(PixelFont, EveryLetterAndDigitHasAGlyph) {
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:-")) {
        SCOPED_TRACE(c);
        int set = 0;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col) set += glyphPixel(c, col, row);
        EXPECT_GT(set, 1);
    }
    EXPECT_DOUBLE_EQ(textWidth("AB", 2.0), 22.0);
}

}  // namespace
}  // namespace halvora::assetgen::art
