// The soundtrack as the presentation uses it: the checked-in file, its shape, the flash hits,
// the accents under the visuals' flashes, and the level trace the overlays follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>

#include "assetgen/commands.h"
#include "assetgen/music.h"

using namespace halvora::assetgen;

namespace {

constexpr int kFlashA = 33, kFlashB = 34;

const std::vector<uint8_t>& generated() {
    static const std::vector<uint8_t> bytes = wenmoorBytes();
    return bytes;
}

openmpt::module& module() {
    static openmpt::module mod(generated());
    return mod;
}

// Pattern cells of one order: (row, channel, note, instrument).
struct Hit {
    int row, channel, instrument;
};
std::vector<Hit> notesOf(int order) {
    openmpt::module& mod = module();
    const int pattern = mod.get_order_pattern(order);
    std::vector<Hit> hits;
    for (int row = 0; row < mod.get_pattern_num_rows(pattern); ++row)
        for (int ch = 0; ch < mod.get_num_channels(); ++ch) {
            const int note = mod.get_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_note);
            const int ins = mod.get_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_instrument);
            if (note >= 1 && note <= 120) hits.push_back({row, ch, ins});
        }
    return hits;
}

// The presentation's smoothed level, once per 1/60 s: channel VU / sqrt(2) clamped to 0..1,
// summed from channel 9 down in single precision, level = ((VU0 + S) x 0.5 + level) x 0.8.
struct LevelFrame {
    int order;
    float level;
};
const std::vector<LevelFrame>& levelTrace() {
    static const std::vector<LevelFrame> trace = [] {
        openmpt::module mod(generated());
        std::vector<LevelFrame> frames;
        std::vector<float> left(245), right(245);
        float level = 0.0f;
        auto vu = [&](int c) {
            return std::clamp(static_cast<float>(mod.get_current_channel_vu_mono(c) / std::sqrt(2.0)), 0.0f, 1.0f);
        };
        for (;;) {
            size_t rendered = 0;
            for (int slice = 0; slice < 3; ++slice) rendered += mod.read(44100, left.size(), left.data(), right.data());
            if (rendered < 3 * left.size()) break;
            float s = vu(9);
            for (int c = 8; c >= 1; --c) s = vu(c) + s;
            level = static_cast<float>((static_cast<double>(vu(0)) + s) * double(0.5f) + level) * double(0.8f);
            frames.push_back({mod.get_current_order(), level});
        }
        return frames;
    }();
    return trace;
}

// Share of the frames of orders first..last whose level passes the test.
template <typename Pred>
double share(int first, int last, Pred pred) {
    int all = 0, hits = 0;
    for (const LevelFrame& f : levelTrace()) {
        if (f.order < first || f.order > last) continue;
        ++all;
        hits += pred(f.level) ? 1 : 0;
    }
    return all == 0 ? 0.0 : static_cast<double>(hits) / all;
}

}  // namespace

TEST(Wenmoor, CheckedInFileIsWhatTheGeneratorMakes) {
    std::ifstream in(std::string(HALVORA_SOURCE_DIR) + "/assets/music/wenmoor.it", std::ios::binary);
    ASSERT_TRUE(in) << "assets/music/wenmoor.it missing";
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(file == generated()) << "regenerate with: halvora-assets generate-music assets";
    EXPECT_TRUE(writeIt(composeWenmoor()) == generated());
}

TEST(Wenmoor, GenerateMusicCommandWritesTheModule) {
    const std::filesystem::path dir = std::filesystem::path(HALVORA_BINARY_DIR) / "music_command_test";
    std::filesystem::remove_all(dir);
    std::string self = "halvora-assets", command = "generate-music", target = dir.string();
    char* args[] = {self.data(), command.data(), target.data(), nullptr};
    ASSERT_EQ(runMusicCommand(3, args), 0);
    std::ifstream in(dir / "music" / "wenmoor.it", std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(file == generated());
    EXPECT_EQ(runMusicCommand(2, args), 2);
    std::filesystem::remove_all(dir);
}

TEST(Wenmoor, ShapeTheTimelineExpects) {
    openmpt::module& mod = module();
    EXPECT_EQ(mod.get_metadata("type"), "it");
    ASSERT_EQ(mod.get_num_orders(), 42);
    for (int o = 0; o < 42; ++o) {
        SCOPED_TRACE(o);
        EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(o)), 128);
    }
    ASSERT_GE(mod.get_num_instruments(), 34);
    EXPECT_GE(mod.get_num_channels(), 10);
    EXPECT_GE(mod.get_duration_seconds(), 210.0);
    EXPECT_LE(mod.get_duration_seconds(), 300.0);
    EXPECT_LT(generated().size(), 4u << 20);
}

TEST(Wenmoor, FlashHitsOnTheBeatOfOrders14To17Only) {
    for (int o = 0; o < 42; ++o) {
        SCOPED_TRACE(o);
        int hits = 0, offBeat = 0;
        for (const Hit& h : notesOf(o)) {
            if (h.instrument != kFlashA && h.instrument != kFlashB) continue;
            ++hits;
            offBeat += h.row % 8 != 0 ? 1 : 0;
        }
        if (o >= 14 && o <= 17) EXPECT_GE(hits, 8);
        else EXPECT_EQ(hits, 0);
        EXPECT_EQ(offBeat, 0);
    }
}

// A note struck on every row the visuals flash on: rows 0 and 1 of each bar in orders 9 and 10,
// every 32nd row of order 28, every 16th of orders 29 to 32.
TEST(Wenmoor, AccentsUnderTheFlashes) {
    struct Case {
        int first, last, every;
        std::vector<int> offsets;
    };
    const Case cases[] = {{9, 10, 32, {0, 1}}, {28, 28, 32, {0}}, {29, 32, 16, {0}}};
    for (const Case& c : cases) {
        for (int o = c.first; o <= c.last; ++o) {
            const std::vector<Hit> notes = notesOf(o);
            for (int base = 0; base < 128; base += c.every) {
                for (int offset : c.offsets) {
                    SCOPED_TRACE(testing::Message() << "order " << o << " row " << base + offset);
                    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const Hit& h) {
                        return h.row == base + offset && h.channel < 10;
                    }));
                }
            }
        }
    }
}

TEST(Wenmoor, LevelTraceHasQuietAndLoudPassages) {
    ASSERT_GT(levelTrace().size(), 60u * 200);
    EXPECT_GT(share(0, 41, [](float l) { return l < 0.05f; }), 0.01);
    EXPECT_GT(share(0, 41, [](float l) { return l > 1.0f; }), 0.3);
    // The captions of orders 5 to 7 sit on a quiet passage.
    EXPECT_GT(share(5, 7, [](float l) { return l < 0.3f; }), 0.8);
    // The sphere, the lift and the warp are loud.
    EXPECT_GT(share(11, 19, [](float l) { return l > 1.0f; }), 0.7);
    EXPECT_GT(share(28, 32, [](float l) { return l > 1.0f; }), 0.7);
    // It ends in silence.
    EXPECT_LT(levelTrace().back().level, 0.05f);
}
