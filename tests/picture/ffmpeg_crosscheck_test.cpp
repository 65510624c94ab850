// Our decoder and encoder against ffmpeg's MPEG-1 video codec, on intra pictures both ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "picture/mpeg1_internal.h"
#include "picture_testing.h"

namespace halvora::picture {
namespace {

namespace fs = std::filesystem;
using testing::compare;
using testing::syntheticPicture;

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
// The code byte must lie in [lo, hi]; slice start codes use 0x01 to 0xAF.
int countStartCodes(const std::vector<uint8_t>& s, uint8_t lo, uint8_t hi) {
    int n = 0;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] >= lo && s[i + 3] <= hi) ++n;
    return n;
}

class FfmpegCrossCheck : public ::testing::Test {
protected:
    // The test is skipped when ffmpeg cannot run, and the work directory carries the process id so
    // parallel test processes get separate directories.
    void SetUp() override {
        if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        dir = fs::temp_directory_path() / ("halvora-picture-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // dir stays empty when SetUp skipped before assigning it, and then nothing is removed.
        if (!dir.empty()) fs::remove_all(dir);
    }
    bool run(const std::string& command) {
        // All output is discarded, so success depends only on a zero exit status.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // ffmpeg's decode of a stream, put through our colour conversion.
    std::vector<uint32_t> ffmpegDecode(const std::vector<uint8_t>& stream, int width, int height) {
        writeFile(dir / "in.m1v", stream);
        // -f mpegvideo makes ffmpeg read a raw elementary stream. yuv420p output is planar:
        // full-size Y, then Cb and Cr at a quarter of that size each.
        if (!run("ffmpeg -v error -y -threads 1 -f mpegvideo -i " + (dir / "in.m1v").string() +
                 " -f rawvideo -pix_fmt yuv420p " + (dir / "out.yuv").string()))
            return {};
        const std::vector<uint8_t> yuv = readFile(dir / "out.yuv");
        const size_t lumaSize = size_t(width) * height;
        // A short file means ffmpeg failed. The empty result then fails the size assertion in
        // expectAgreement.
        if (yuv.size() < lumaSize * 3 / 2) return {};
        const uint8_t* cbPlane = yuv.data() + lumaSize;
        const uint8_t* crPlane = cbPlane + lumaSize / 4;
        std::vector<uint32_t> out(lumaSize);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Chroma is halved in both directions, so for width 320 the pixel (5, 3) reads
                // chroma index 1 * 160 + 2.
                const size_t c = size_t(y / 2) * (width / 2) + x / 2;
                const int32_t luma = yuv[size_t(y) * width + x], cb = cbPlane[c] - 128, cr = crPlane[c] - 128;
                // The same conversion tables as our decoder are used here, so any disagreement
                // comes from decoding and not from colour conversion.
                out[size_t(y) * width + x] = packPixel(luma + crToRed(cr), luma + cbToGreen(cb) + crToGreen(cr),
                                                      luma + cbToBlue(cb));
            }
        return out;
    }
    // ffmpeg's mpeg1video encode of a synthetic picture, with a sequence end code appended.
    std::vector<uint8_t> ffmpegEncode(int width, int height, const std::string& options) {
        const assetgen::RgbImage img = syntheticPicture(width, height, 7);
        const fs::path png = dir / "src.png", out = dir / "enc.m1v";
        if (!writePng(png.string(), width, height, 3, img.rgb.data())) return {};
        // -g 1 and -bf 0 make every picture intra with no B pictures, and -frames:v 1 writes a
        // single picture.
        if (!run("ffmpeg -v error -y -i " + png.string() + " -frames:v 1 -pix_fmt yuv420p -c:v mpeg1video -g 1 -bf 0 " +
                 options + " -f mpeg1video " + out.string()))
            return {};
        std::vector<uint8_t> stream = readFile(out);
        // The end code is appended to whatever ffmpeg wrote.
        stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7});
        return stream;
    }
    void expectAgreement(const std::vector<uint8_t>& stream, int width, int height) {
        ASSERT_FALSE(stream.empty());
        DecodeReport report;
        const Picture ours = decodePicture(width, height, stream.data(), stream.size(), &report);
        EXPECT_TRUE(report.complete);
        // Floor division is used for the macroblock count, which matches because every size used
        // is a multiple of 16.
        EXPECT_EQ(report.macroblocksDecoded, (width / 16) * (height / 16));
        const std::vector<uint32_t> theirs = ffmpegDecode(stream, width, height);
        ASSERT_EQ(theirs.size(), ours.pixelCount());
        const testing::Difference d = compare(ours.data(), theirs.data(), theirs.size());
        // A worst pixel within 4 and a PSNR of at least 50 dB allow small rounding differences
        // between the two inverse transforms, but nothing larger.
        EXPECT_LE(d.maxError, 4);
        EXPECT_GE(d.psnr, 50.0);
    }
    fs::path dir;
};

struct FfmpegCase {
    int width, height;
    const char* options;
    int minSlices;
    // When set, the case also checks that the stream really used intra-with-quantiser macroblocks.
    bool quantiserChanges;  // adaptive quantisation: intra-with-quantiser macroblocks occur
};

TEST_F(FfmpegCrossCheck, OurDecoderAgreesOnFfmpegStreams) {
    const FfmpegCase cases[] = {
        {320, 240, "-threads 1 -qscale:v 2", 1, false},
        {320, 240, "-threads 1 -qscale:v 4", 1, false},
        {256, 256, "-threads 1 -qscale:v 8", 1, false},
        {320, 240, "-threads 1 -slices 15 -qscale:v 2", 15, false},
        {256, 256, "-threads 1 -slices 16 -qscale:v 4", 16, false},
        {320, 240, "-threads 1 -b:v 2M -lumi_mask 0.3 -dark_mask 0.3 -scplx_mask 0.3", 1, true},
    };
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.width));
        const std::vector<uint8_t> stream = ffmpegEncode(c.width, c.height, c.options);
        // The -slices cases must produce at least as many slice start codes as they asked for.
        EXPECT_GE(countStartCodes(stream, 0x01, 0xAF), c.minSlices);
        expectAgreement(stream, c.width, c.height);
        if (c.quantiserChanges) {
            // The stream is decoded again through the internal steps, because only the decoder
            // state exposes the quantisedMacroblocks counter.
            Mpeg1Decoder d;
            ASSERT_TRUE(parseHeaders(d, stream.data(), stream.size()));
            Picture picture = makePicture(c.width, c.height);
            EXPECT_TRUE(decodeMacroblocks(d, picture));
            EXPECT_GT(d.quantisedMacroblocks, 0);
        }
    }
}

TEST_F(FfmpegCrossCheck, FfmpegDecodesOurStreams) {
    for (int qscale : {2, 3, 8}) {
        for (auto [w, h] : {std::pair{320, 240}, std::pair{256, 256}}) {
            SCOPED_TRACE("qscale " + std::to_string(qscale) + " width " + std::to_string(w));
            // The picture seed equals qscale, so each scale codes a different synthetic picture.
            expectAgreement(assetgen::encodeIntraPicture(syntheticPicture(w, h, qscale), qscale), w, h);
        }
    }
}

}  // namespace
}  // namespace halvora::picture
