// halvora-assets' codec commands on PNG files: encode and decode round trips and their errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace fs = std::filesystem;
using namespace halvora::picture;

namespace {

class CodecCommands : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("halvora-codec-commands-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs halvora-assets with `args`; its exit code.
    int assets(const std::string& args) {
        const std::string command = std::string(HALVORA_BINARY_DIR) + "/halvora-assets " + args + " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

}  // namespace

TEST_F(CodecCommands, ColourPictureRoundTripsThroughOurStream) {
    // 72 x 40: not a multiple of 16, so the encoder pads and the decoder clips.
    const int w = 72, h = 40;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(40 + 3 * x);
            p[1] = uint8_t(60 + 4 * y);
            p[2] = uint8_t(128 + 60 * std::sin(x * 0.2) * std::cos(y * 0.15));
        }
    ASSERT_TRUE(writePng(path("in.png"), w, h, 3, rgb.data()));
    for (const char* qscale : {"", " --qscale 4"}) {
        SCOPED_TRACE(qscale);
        ASSERT_EQ(assets("encode-picture " + path("in.png") + " " + path("p.m1v") + qscale), 0);
        ASSERT_EQ(assets("decode-picture " + path("p.m1v") + " " + path("out.png")), 0);
        int ow = 0, oh = 0;
        std::vector<uint8_t> back;
        ASSERT_TRUE(readPng(path("out.png"), 3, &ow, &oh, &back));
        ASSERT_EQ(ow, w);
        ASSERT_EQ(oh, h);
        double squared = 0;
        for (size_t i = 0; i < rgb.size(); ++i) squared += (double(rgb[i]) - back[i]) * (double(rgb[i]) - back[i]);
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / rgb.size()));
        EXPECT_GT(psnr, 34.0);
    }
}

TEST_F(CodecCommands, GreyPictureRoundTripsExactly) {
    const int w = 37, h = 9;
    std::vector<uint8_t> grey(size_t(w) * h);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t((i / 5) % 2 ? 255 : i * 7);  // runs and literals
    ASSERT_TRUE(writePng(path("g.png"), w, h, 1, grey.data()));
    ASSERT_EQ(assets("encode-grey " + path("g.png") + " " + path("g.pcx")), 0);
    ASSERT_EQ(assets("decode-grey " + path("g.pcx") + " " + path("back.png")), 0);
    int ow = 0, oh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(readPng(path("back.png"), 1, &ow, &oh, &back));
    EXPECT_EQ(ow, w);
    EXPECT_EQ(oh, h);
    EXPECT_EQ(back, grey);
}

TEST_F(CodecCommands, BadInputsFailWithoutWritingAPicture) {
    std::FILE* text = std::fopen(path("text.m1v").c_str(), "w");
    std::fputs("not a stream", text);
    std::fclose(text);
    EXPECT_NE(assets("encode-picture " + path("missing.png") + " " + path("x.m1v")), 0);
    EXPECT_NE(assets("encode-picture " + path("missing.png") + " " + path("x.m1v") + " --qscale 40"), 0);
    EXPECT_NE(assets("decode-picture " + path("text.m1v") + " " + path("x.png")), 0);
    EXPECT_NE(assets("decode-grey " + path("text.m1v") + " " + path("y.png")), 0);
    EXPECT_NE(assets("encode-picture"), 0);
    EXPECT_FALSE(fs::exists(path("x.png")));
    EXPECT_FALSE(fs::exists(path("y.png")));
}
