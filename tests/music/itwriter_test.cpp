// The IT writer's files as libopenmpt reads them: orders, rows, instruments, samples and cells.
#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>

#include "assetgen/itwriter.h"

using namespace halvora::assetgen;

namespace {

ItSample sine(const std::string& name, int length, bool loop) {
    ItSample s;
    s.name = name;
    for (int i = 0; i < length; ++i) s.data.push_back(static_cast<int16_t>(20000 * std::sin(i * 0.0627)));
    if (loop) {
        s.loopStart = 0;
        s.loopEnd = length;
    }
    return s;
}

// Two 128-row patterns on four channels, played 0, 1, 0, with two instruments.
ItModule smallModule() {
    ItModule m;
    m.title = "fixture";
    m.initialSpeed = 6;
    m.initialTempo = 125;
    m.channelPan = {32, 48, 32, 32};
    m.orders = {0, 1, 0};
    m.samples = {sine("tone", 1000, true), sine("blip", 3000, false)};
    ItInstrument a;
    a.name = "lead";
    a.sample = 1;
    a.volumeEnvelope = {{0, 64}, {10, 32}, {40, 0}};
    a.volumeSustain = 1;
    a.filterCutoff = 90;
    a.filterResonance = 20;
    a.defaultPan = 10;
    ItInstrument b;
    b.name = "hit";
    b.sample = 2;
    m.instruments = {a, b};
    for (int p = 0; p < 2; ++p) {
        ItPattern pat;
        pat.rows = 128;
        pat.channels = 4;
        pat.cells.resize(128 * 4);
        m.patterns.push_back(pat);
    }
    m.patterns[0].at(0, 0) = {61, 1, 48, 0, 0};          // C-5 lead, volume 48
    m.patterns[0].at(16, 0) = {255, 0, -1, 0, 0};        // note off
    m.patterns[0].at(32, 3) = {73, 2, -1, 8, 0x40};      // C-6 hit with H40
    m.patterns[0].at(127, 2) = {1, 2, 64, 0, 0};         // lowest note, last row
    m.patterns[1].at(5, 1) = {120, 1, -1, 0, 0};         // highest note
    m.patterns[1].at(64, 1) = {254, 0, -1, 0, 0};        // note cut
    m.patterns[1].at(100, 2) = {0, 0, 20, 0, 0};         // volume only
    return m;
}

std::unique_ptr<openmpt::module> load(const std::vector<uint8_t>& bytes) {
    return std::make_unique<openmpt::module>(bytes);
}

int cell(openmpt::module& mod, int pattern, int row, int channel, int command) {
    return mod.get_pattern_row_channel_command(pattern, row, channel, command);
}

}  // namespace

TEST(ItWriter, HeaderAndOrderListLayout) {
    const std::vector<uint8_t> bytes = writeIt(smallModule());
    ASSERT_GT(bytes.size(), 0xC0u + 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMPM");
    EXPECT_EQ(bytes[0x20] | bytes[0x21] << 8, 4);  // three orders and the end marker
    EXPECT_EQ(bytes[0xC0 + 3], 255);
    EXPECT_EQ(bytes, writeIt(smallModule()));
}

TEST(ItWriter, LibopenmptReadsStructure) {
    auto mod = load(writeIt(smallModule()));
    EXPECT_EQ(mod->get_metadata("type"), "it");
    EXPECT_EQ(mod->get_metadata("title"), "fixture");
    ASSERT_EQ(mod->get_num_orders(), 3);
    EXPECT_EQ(mod->get_order_pattern(0), 0);
    EXPECT_EQ(mod->get_order_pattern(1), 1);
    EXPECT_EQ(mod->get_order_pattern(2), 0);
    ASSERT_EQ(mod->get_num_patterns(), 2);
    EXPECT_EQ(mod->get_pattern_num_rows(0), 128);
    EXPECT_EQ(mod->get_pattern_num_rows(1), 128);
    EXPECT_EQ(mod->get_num_channels(), 4);
    ASSERT_EQ(mod->get_num_instruments(), 2);
    EXPECT_EQ(mod->get_instrument_names()[0], "lead");
    EXPECT_EQ(mod->get_instrument_names()[1], "hit");
    ASSERT_EQ(mod->get_num_samples(), 2);
    EXPECT_EQ(mod->get_sample_names()[1], "blip");
    // 384 rows of 6 ticks at 2.5 / 125 s per tick.
    EXPECT_NEAR(mod->get_duration_seconds(), 384 * 6 * 0.02, 0.01);
}

TEST(ItWriter, CellsAreWhereTheyWereWritten) {
    auto mod = load(writeIt(smallModule()));
    using M = openmpt::module;
    struct Case {
        int pattern, row, channel, note, instrument, volume, effect, param;
    };
    const Case cases[] = {
        {0, 0, 0, 61, 1, 48, 0, 0},    {0, 16, 0, 255, 0, 0, 0, 0}, {0, 32, 3, 73, 2, 0, 8, 0x40},
        {0, 127, 2, 1, 2, 64, 0, 0},   {1, 5, 1, 120, 1, 0, 0, 0},  {1, 64, 1, 254, 0, 0, 0, 0},
        {1, 100, 2, 0, 0, 20, 0, 0},   {0, 1, 0, 0, 0, 0, 0, 0},    {1, 127, 3, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " row " << c.row << " channel " << c.channel);
        EXPECT_EQ(cell(*mod, c.pattern, c.row, c.channel, M::command_note), c.note);
        EXPECT_EQ(cell(*mod, c.pattern, c.row, c.channel, M::command_instrument), c.instrument);
        EXPECT_EQ(cell(*mod, c.pattern, c.row, c.channel, M::command_volume), c.volume);
        EXPECT_EQ(cell(*mod, c.pattern, c.row, c.channel, M::command_parameter), c.param);
    }
    // IT effect H (vibrato) as libopenmpt names it.
    EXPECT_EQ(mod->format_pattern_row_channel_command(0, 32, 3, M::command_effect), "H");
}

TEST(ItWriter, SampleDataPlays) {
    auto mod = load(writeIt(smallModule()));
    std::vector<float> left(4410), right(4410);
    ASSERT_EQ(mod->read(44100, left.size(), left.data(), right.data()), left.size());
    float peakLeft = 0, peakRight = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        peakLeft = std::max(peakLeft, std::fabs(left[i]));
        peakRight = std::max(peakRight, std::fabs(right[i]));
    }
    EXPECT_GT(peakLeft, 0.01f);
    // Instrument pan 10 of 64 places the lead on the left.
    EXPECT_GT(peakLeft, peakRight * 1.5f);
}

// Loop points beyond the data and short cell vectors are kept inside their buffers.
TEST(ItWriter, OutOfRangeFieldsStayInsideTheFile) {
    ItModule m = smallModule();
    m.samples[0].loopStart = 500;
    m.samples[0].loopEnd = 5000;
    m.patterns[1].cells.resize(10);
    m.instruments[1].sample = 9;
    auto mod = load(writeIt(m));
    EXPECT_EQ(mod->get_num_orders(), 3);
    EXPECT_EQ(cell(*mod, 1, 5, 1, openmpt::module::command_note), 0);
    EXPECT_EQ(cell(*mod, 0, 0, 0, openmpt::module::command_note), 61);
}

// A full 200-row, 64-channel pattern packs to more than the 16-bit length field holds: the rows
// that would overflow it are written empty, and the file stays loadable with its first rows intact.
TEST(ItWriter, OversizedPatternKeepsItsLengthField) {
    ItModule m = smallModule();
    ItPattern& p = m.patterns[1];
    p.rows = 200;
    p.channels = 64;
    p.cells.assign(200 * 64, ItCell{61, 1, 32, 8, 0x11});
    const std::vector<uint8_t> bytes = writeIt(m);
    auto mod = load(bytes);
    ASSERT_EQ(mod->get_num_patterns(), 2);
    EXPECT_EQ(mod->get_pattern_num_rows(1), 200);
    EXPECT_EQ(mod->get_num_channels(), 64);
    EXPECT_EQ(cell(*mod, 1, 0, 63, openmpt::module::command_note), 61);
    EXPECT_EQ(cell(*mod, 1, 100, 5, openmpt::module::command_volume), 32);
    EXPECT_EQ(cell(*mod, 1, 199, 0, openmpt::module::command_note), 0);
    EXPECT_EQ(cell(*mod, 0, 0, 0, openmpt::module::command_note), 61);
}
