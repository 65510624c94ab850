// The soundtrack as the presentation uses it: the checked-in file, its shape, the flash hits,
// the accents under the visuals' flashes, and the level trace the overlays follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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
    int order, row;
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
            frames.push_back({mod.get_current_order(), mod.get_current_row(), level});
        }
        return frames;
    }();
    return trace;
}

// The level over the frames of orders first..last: the shares of quiet (< 0.3) and loud (> 1.0)
// frames, the mean and the peak.
struct LevelStats {
    double quiet = 0.0, loud = 0.0, mean = 0.0, peak = 0.0;
};
LevelStats levelStats(int first, int last) {
    LevelStats s;
    int frames = 0;
    for (const LevelFrame& f : levelTrace()) {
        if (f.order < first || f.order > last) continue;
        ++frames;
        s.quiet += f.level < 0.3f ? 1.0 : 0.0;
        s.loud += f.level > 1.0f ? 1.0 : 0.0;
        s.mean += f.level;
        s.peak = std::max(s.peak, static_cast<double>(f.level));
    }
    if (frames > 0) {
        s.quiet /= frames;
        s.loud /= frames;
        s.mean /= frames;
    }
    return s;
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
    const auto frames = [](auto pred) {
        return std::count_if(levelTrace().begin(), levelTrace().end(), [&](const LevelFrame& f) { return pred(f.level); });
    };
    EXPECT_GT(frames([](float l) { return l < 0.05f; }), 150);
    EXPECT_GT(frames([](float l) { return l > 1.0f; }), 4000);
    // It ends in silence.
    EXPECT_LT(levelTrace().back().level, 0.05f);
}

// What each scene asks of the level: the overlay shows below 1.0 and the scene beneath above it;
// the spinning quads grow with it; the arrows are brightest in silence and gone at 1.0.
TEST(Wenmoor, LevelFollowsTheScenes) {
    struct Range {
        double low, high;
    };
    struct Case {
        const char* scene;
        int first, last;
        Range quiet, loud, mean, peak;
    };
    const Case cases[] = {
        {"heartbeat out of silence", 0, 0, {0.4, 1.0}, {0.05, 0.4}, {0.1, 0.7}, {1.1, 1.8}},
        {"quads pulse through the overlay", 1, 4, {0.1, 0.5}, {0.15, 0.6}, {0.5, 1.0}, {1.1, 2.0}},
        {"the dolmen holds, pulsing", 2, 2, {0.3, 0.8}, {0.0, 0.0}, {0.2, 0.5}, {0.5, 1.0}},
        {"the choir opens the lane", 4, 4, {0.0, 0.05}, {0.3, 0.8}, {0.8, 1.4}, {1.4, 2.0}},
        {"a swell lifts the lane and the emblem", 5, 5, {0.1, 0.5}, {0.2, 0.7}, {0.5, 1.1}, {1.1, 1.8}},
        {"captions, the heartbeat pulses beneath", 6, 7, {0.75, 1.0}, {0.0, 0.0}, {0.0, 0.3}, {0.2, 0.8}},
        {"the square slides in on the build", 8, 8, {0.0, 0.2}, {0.0, 0.2}, {0.4, 0.9}, {0.8, 1.3}},
        {"light rays: loud on the accents", 9, 10, {0.0, 0.4}, {0.2, 0.6}, {0.6, 1.5}, {1.5, 6.0}},
        {"sphere mostly visible, dips off the beat", 11, 19, {0.0, 0.05}, {0.75, 0.98}, {1.3, 2.6}, {2.0, 4.0}},
        {"overlay breathes over the crossfades", 20, 24, {0.02, 0.2}, {0.45, 0.85}, {0.8, 1.4}, {1.3, 2.5}},
        {"arrows visible", 25, 27, {0.0, 0.25}, {0.0, 0.03}, {0.3, 0.7}, {0.4, 1.1}},
        {"warp loud", 28, 32, {0.0, 0.0}, {0.7, 1.0}, {2.0, 8.0}, {2.0, 8.0}},
        {"fade into silence", 39, 40, {0.7, 1.0}, {0.0, 0.0}, {0.0, 0.3}, {0.0, 0.6}},
    };
    for (const Case& c : cases) {
        const LevelStats s = levelStats(c.first, c.last);
        SCOPED_TRACE(testing::Message() << c.scene << ", orders " << c.first << ".." << c.last << ": quiet "
                                        << s.quiet << ", loud " << s.loud << ", mean " << s.mean << ", peak " << s.peak);
        EXPECT_GE(s.quiet, c.quiet.low);
        EXPECT_LE(s.quiet, c.quiet.high);
        EXPECT_GE(s.loud, c.loud.low);
        EXPECT_LE(s.loud, c.loud.high);
        EXPECT_GE(s.mean, c.mean.low);
        EXPECT_LE(s.mean, c.mean.high);
        EXPECT_GE(s.peak, c.peak.low);
        EXPECT_LE(s.peak, c.peak.high);
    }
}

// Pulsing, not just loud or quiet: the level crosses 1.0 up and down on every strong beat of orders 1
// and 3, on every accent of the light rays and at least twice a bar under the crossfades.
TEST(Wenmoor, LevelPulsesAcrossOne) {
    struct Case {
        int first, last, minCrossings;
    };
    const Case cases[] = {{1, 1, 8 * 2}, {3, 3, 8 * 2}, {9, 10, 2 * 4 * 2}, {20, 24, 5 * 4 * 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orders " << c.first << ".." << c.last);
        int crossings = 0;
        bool above = false;
        for (const LevelFrame& f : levelTrace()) {
            if (f.order < c.first || f.order > c.last) continue;
            crossings += (f.level > 1.0f) != above ? 1 : 0;
            above = f.level > 1.0f;
        }
        EXPECT_GE(crossings, c.minCrossings);
    }
}

// The square slides in on a build: the last bar of order 8 is louder than its first.
TEST(Wenmoor, LevelRisesUnderTheSlidingSquare) {
    double first = 0.0, last = 0.0;
    int firstFrames = 0, lastFrames = 0;
    for (const LevelFrame& f : levelTrace()) {
        if (f.order != 8) continue;
        if (f.row < 32) {
            first += f.level;
            ++firstFrames;
        } else if (f.row >= 96) {
            last += f.level;
            ++lastFrames;
        }
    }
    ASSERT_GT(firstFrames, 0);
    ASSERT_GT(lastFrames, 0);
    EXPECT_GT(last / lastFrames, first / firstFrames + 0.2);
}

// The ending fades: every order from 36 to 40 is quieter on average than the one before.
TEST(Wenmoor, LevelFadesOverTheEnding) {
    for (int o = 37; o <= 40; ++o) {
        SCOPED_TRACE(o);
        EXPECT_LT(levelStats(o, o).mean, levelStats(o - 1, o - 1).mean * 0.8);
    }
}

// The close: the last chord struck in order 40 is D minor; it is heard, then dies away inside the
// order (its last second below -50 dBFS, peaks included), and order 41, where the show stops, is
// empty, so nothing is cut off.
TEST(Wenmoor, CloseDiesAwayInsideOrder40) {
    openmpt::module& mod = module();
    const int pattern = mod.get_order_pattern(40);
    int lastChordRow = -1;
    std::set<int> lastChord;
    for (int row = 0; row < mod.get_pattern_num_rows(pattern); ++row)
        for (int ch = 0; ch < mod.get_num_channels(); ++ch) {
            const int note = mod.get_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_note);
            if (note < 1 || note > 120) continue;
            if (row > lastChordRow) lastChord.clear();
            lastChordRow = row;
            lastChord.insert((note - 1) % 12);
        }
    EXPECT_EQ(lastChord, (std::set<int>{2, 5, 9}));  // D, F, A
    EXPECT_TRUE(notesOf(41).empty());

    // RMS and peak (dBFS) of rows first..last-1 of order 40, played from row 0 of that order.
    openmpt::module close(generated());
    close.set_position_order_row(40, 0);
    std::vector<float> left(128 * 44100 / 22), right(left.size());
    ASSERT_EQ(close.read(44100, left.size(), left.data(), right.data()), left.size());
    auto db = [&](size_t from, size_t to, bool peak) {
        double sum = 0, top = 0;
        for (size_t i = from; i < to; ++i) {
            sum += left[i] * left[i] + right[i] * right[i];
            top = std::max({top, std::fabs(double(left[i])), std::fabs(double(right[i]))});
        }
        return 20.0 * std::log10(std::max(1e-9, peak ? top : std::sqrt(sum / (2.0 * (to - from)))));
    };
    const size_t end = left.size(), chord = 48 * 44100 / 22;
    const double heard = db(chord, chord + 44100 / 2, false);
    const double lastRms = db(end - 44100, end, false), lastPeak = db(end - 44100, end, true);
    SCOPED_TRACE(testing::Message() << "last chord " << heard << " dBFS, last second " << lastRms << " dBFS RMS, peak " << lastPeak);
    EXPECT_GT(heard, -30.0);
    EXPECT_LT(lastRms, -50.0);
    EXPECT_LT(lastPeak, -50.0);
}

// The module rendered from the start of an order for the given seconds, left and right.
struct Render {
    std::vector<float> left, right;
    // RMS in dBFS of [from, to) seconds.
    double rmsDb(double from, double to) const {
        const size_t a = static_cast<size_t>(from * 44100), b = std::min(left.size(), static_cast<size_t>(to * 44100));
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += left[i] * left[i] + right[i] * right[i];
        return 20.0 * std::log10(std::max(1e-9, std::sqrt(sum / (2.0 * std::max<size_t>(1, b - a)))));
    }
};
Render render(int order, double seconds) {
    openmpt::module mod(generated());
    mod.set_position_order_row(order, 0);
    Render r{std::vector<float>(static_cast<size_t>(seconds * 44100)), {}};
    r.right.resize(r.left.size());
    r.left.resize(mod.read(44100, r.left.size(), r.left.data(), r.right.data()));
    r.right.resize(r.left.size());
    return r;
}

// The opening holds: from the heartbeat's entry (3 s) to the light rays (order 9, 52.4 s) no
// three seconds are near silent, the captions' quiet included.
TEST(Wenmoor, OpeningNeverFallsNearSilent) {
    const Render r = render(0, 52.0);
    for (double t = 3.0; t + 3.0 <= 52.0; t += 0.5) {
        const double db = r.rmsDb(t, t + 3.0);
        SCOPED_TRACE(testing::Message() << t << " s: " << db << " dBFS");
        EXPECT_GT(db, -40.0);
    }
}

// Order 34's picture goes dark over its second half, and the music with it: its last eight rows
// lie at least 20 dB below its first half, and order 35 comes back at full strength.
TEST(Wenmoor, MusicDimsWithThePictureInOrder34) {
    const double row = 1.0 / 22.0;
    const Render r = render(34, 192 * row);
    const double firstHalf = r.rmsDb(0.0, 64 * row), lastRows = r.rmsDb(120 * row, 128 * row);
    const double next = r.rmsDb(128 * row, 192 * row);
    SCOPED_TRACE(testing::Message() << "first half " << firstHalf << ", last rows " << lastRows << ", order 35 " << next);
    EXPECT_LT(lastRows, firstHalf - 20.0);
    EXPECT_GT(next, firstHalf - 3.0);
}
