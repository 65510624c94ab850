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

// ---- Compressed sample data ----

namespace {

// One sample played once at its own rate (C-5 at 44100 Hz, nearest-neighbour resampling), so each
// output frame carries one stored value.
ItModule oneSampleModule(const ItSample& sample, ItPacking packing) {
    ItModule m;
    m.title = "packing";
    m.mixVolume = 128;
    m.channelPan = {32};
    m.orders = {0};
    m.samples = {sample};
    m.samples[0].c5Speed = 44100;
    ItInstrument ins;
    ins.name = "one";
    ins.sample = 1;
    m.instruments = {ins};
    ItPattern p;
    p.rows = 64;
    p.channels = 1;
    p.cells.resize(64);
    p.at(0, 0) = {61, 1, 64, 0, 0};
    m.patterns = {p};
    m.packing = packing;
    return m;
}

std::vector<float> render(const std::vector<uint8_t>& bytes, size_t frames) {
    openmpt::module mod(bytes);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    mod.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    std::vector<float> left(frames), right(frames);
    size_t done = 0;
    while (done < frames) {
        const size_t got = mod.read(44100, frames - done, left.data() + done, right.data() + done);
        if (got == 0) break;
        done += got;
    }
    left.resize(done);
    return left;
}

struct PackCase {
    const char* name;
    int bits;
    std::vector<int16_t> data;
};

std::vector<PackCase> packCases() {
    constexpr size_t kBlock16 = 0x4000, kBlock8 = 0x8000;
    std::vector<PackCase> cases;
    for (int bits : {8, 16}) {
        const size_t block = bits == 16 ? kBlock16 : kBlock8;
        const int16_t top = bits == 16 ? 32767 : 127 * 256;
        const int16_t bottom = -32768;
        std::vector<int16_t> silence(block + 100, 0);
        std::vector<int16_t> steps;  // full-scale steps of varied lengths, and single-value spikes
        for (size_t i = 0; steps.size() < block + 300; ++i) {
            steps.insert(steps.end(), 1 + i % 37, i % 2 ? top : bottom);
            steps.push_back(0);
        }
        std::vector<int16_t> sine;  // two blocks and a part: quiet, loud, and a ramp of noise
        uint32_t seed = 12345;
        for (size_t i = 0; i < 2 * block + 777; ++i) {
            const double amp = i < block ? 300 : 30000;
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>((seed >> 16) % (1 + i / 64)) - static_cast<int>(i / 128);
            int v = static_cast<int>(amp * std::sin(i * 0.011)) + noise;
            v = std::clamp(v, -32768, 32767);
            sine.push_back(static_cast<int16_t>(bits == 16 ? v : v & ~0xFF));
        }
        std::vector<int16_t> noise;  // every width in use
        for (size_t i = 0; i < block / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int width = static_cast<int>((i / 97) % 16);
            int v = static_cast<int16_t>(seed >> 16) >> width;
            noise.push_back(static_cast<int16_t>(bits == 16 ? v : v & ~0xFF));
        }
        const bool eight = bits == 8;
        cases.push_back({eight ? "silence8" : "silence16", bits, silence});
        cases.push_back({eight ? "steps8" : "steps16", bits, steps});
        cases.push_back({eight ? "sine8" : "sine16", bits, sine});
        cases.push_back({eight ? "noise8" : "noise16", bits, noise});
        cases.push_back({eight ? "one8" : "one16", bits, {static_cast<int16_t>(bits == 16 ? -1234 : -1280)}});
        cases.push_back({eight ? "onemin8" : "onemin16", bits, {bottom}});
    }
    return cases;
}

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class ItPackingTest : public testing::TestWithParam<PackCase> {};

}  // namespace

// Each compressed form plays exactly as the plain data does.
TEST_P(ItPackingTest, DecodesToTheSameValues) {
    const PackCase& c = GetParam();
    ItSample s;
    s.name = c.name;
    s.bits = c.bits;
    s.data = c.data;
    const size_t frames = c.data.size() + 200;
    const std::vector<float> plain = render(writeIt(oneSampleModule(s, ItPacking::Raw)), frames);
    ASSERT_GE(plain.size(), c.data.size());
    for (ItPacking packing : {ItPacking::Delta, ItPacking::DoubleDelta}) {
        SCOPED_TRACE(packing == ItPacking::Delta ? "delta" : "double delta");
        const std::vector<uint8_t> bytes = writeIt(oneSampleModule(s, packing));
        const std::vector<float> packed = render(bytes, frames);
        ASSERT_EQ(packed.size(), plain.size());
        size_t firstDifference = 0;
        while (firstDifference < plain.size() && packed[firstDifference] == plain[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, plain.size()) << "first different frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ItPackingTest, testing::ValuesIn(packCases()),
                         [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

// The comparison above sees a change of one step in one value, at either width.
TEST(ItPacking, RenderSeesOneStep) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        ItSample s;
        s.bits = bits;
        s.data.assign(3000, 0);
        for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<int16_t>((i % 50) * 256);
        const std::vector<float> a = render(writeIt(oneSampleModule(s, ItPacking::Raw)), 3200);
        s.data[1500] = static_cast<int16_t>(s.data[1500] + (bits == 16 ? 1 : 256));
        EXPECT_NE(a, render(writeIt(oneSampleModule(s, ItPacking::Raw)), 3200));
    }
}

// The header names the form: flag bit 3 for compressed data, conversion bit 2 for double delta;
// the smallest form is taken per sample, and silence packs to a fraction of its plain size.
TEST(ItPacking, HeaderFlagsAndSizes) {
    ItSample quiet;
    quiet.data.assign(40000, 0);
    ItSample noise;
    uint32_t seed = 7;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.data.push_back(static_cast<int16_t>(seed >> 16));
    }
    struct Case {
        ItPacking packing;
        const ItSample& sample;
        int flags, convert;
    };
    const Case cases[] = {
        {ItPacking::Raw, quiet, 1 | 2, 1},       {ItPacking::Delta, quiet, 1 | 2 | 8, 1},
        {ItPacking::DoubleDelta, quiet, 1 | 2 | 8, 1 | 4}, {ItPacking::Smallest, noise, 1 | 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.packing));
        const std::vector<uint8_t> bytes = writeIt(oneSampleModule(c.sample, c.packing));
        const size_t header = bytes[0xC0 + 2 + 4] | bytes[0xC0 + 2 + 5] << 8 | bytes[0xC0 + 2 + 6] << 16;
        ASSERT_EQ(std::string(bytes.begin() + header, bytes.begin() + header + 4), "IMPS");
        EXPECT_EQ(bytes[header + 0x12], c.flags);
        EXPECT_EQ(bytes[header + 0x2E], c.convert);
    }
    EXPECT_LT(packItSample(quiet.data, 16, false).size(), quiet.data.size() / 4);
    EXPECT_LE(writeIt(oneSampleModule(noise, ItPacking::Smallest)).size(),
              writeIt(oneSampleModule(noise, ItPacking::Raw)).size());
}
