// Impulse Tracker writer: header, order list, instrument and sample headers, packed patterns and
// 16-bit sample data, laid out in that order with every offset absolute from the file's start.
#include "assetgen/itwriter.h"

#include <algorithm>
#include <cstddef>

namespace halvora::assetgen {

namespace {

constexpr size_t kHeaderSize = 0xC0;
constexpr size_t kInstrumentSize = 554;
constexpr size_t kSampleHeaderSize = 0x50;
constexpr size_t kEnvelopeSize = 82;
constexpr int kMaxChannels = 64;
constexpr int kMaxEnvelopePoints = 25;
constexpr int kMaxRows = 200;
constexpr size_t kMaxPackedPattern = 0xFFFF;

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

struct Bytes {
    std::vector<uint8_t>& out;
    void u8(int v) { out.push_back(static_cast<uint8_t>(v)); }
    void u16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
    }
    void tag(const char* four) {
        for (int i = 0; i < 4; ++i) u8(four[i]);
    }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
    // A fixed-size text field, zero padded; the last byte always stays 0.
    void text(const std::string& s, size_t size) {
        const size_t n = std::min(s.size(), size - 1);
        out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        zeros(size - n);
    }
    void patchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    }
};

// Volume envelope block: flags, node count, loop and sustain loop, 25 nodes (value, tick), one pad.
void writeVolumeEnvelope(Bytes& b, const ItInstrument& ins) {
    const size_t start = b.out.size();
    const int count = std::min(static_cast<int>(ins.volumeEnvelope.size()), kMaxEnvelopePoints);
    const bool sustain = ins.volumeSustain >= 0 && ins.volumeSustain < count;
    int flags = 0;
    if (count > 0) flags |= 1;
    if (count > 0 && sustain) flags |= 4;
    b.u8(flags);
    b.u8(count);
    b.u8(0);
    b.u8(0);
    b.u8(sustain ? ins.volumeSustain : 0);
    b.u8(sustain ? ins.volumeSustain : 0);
    for (int i = 0; i < count; ++i) {
        b.u8(clampInt(ins.volumeEnvelope[i].value, 0, 64));
        b.u16(clampInt(ins.volumeEnvelope[i].tick, 0, 0xFFFF));
    }
    b.zeros(kEnvelopeSize - (b.out.size() - start));
}

// An unused panning or pitch envelope: off, one node at zero.
void writeEmptyEnvelope(Bytes& b) {
    const size_t start = b.out.size();
    b.zeros(6);
    b.zeros(kEnvelopeSize - (b.out.size() - start));
}

void writeInstrument(Bytes& b, const ItInstrument& ins, int sampleCount) {
    const size_t start = b.out.size();
    b.tag("IMPI");
    b.text("", 12);                          // DOS file name
    b.u8(0);
    b.u8(clampInt(ins.newNoteAction, 0, 3));
    b.u8(0);                                 // duplicate check type: off
    b.u8(0);                                 // duplicate check action
    b.u16(clampInt(ins.fadeOut, 0, 1024));
    b.u8(0);                                 // pitch-pan separation
    b.u8(60);                                // pitch-pan centre: C-5
    b.u8(clampInt(ins.globalVolume, 0, 128));
    b.u8(ins.defaultPan >= 0 ? clampInt(ins.defaultPan, 0, 64) : 32 | 0x80);  // bit 7: no pan
    b.u8(0);                                 // random volume variation
    b.u8(0);                                 // random panning variation
    b.u16(0x0214);                           // tracker version
    b.u8(ins.sample > 0 && ins.sample <= sampleCount ? 1 : 0);
    b.u8(0);
    b.text(ins.name, 26);
    b.u8(ins.filterCutoff >= 0 ? clampInt(ins.filterCutoff, 0, 127) | 0x80 : 0);
    b.u8(ins.filterResonance >= 0 ? clampInt(ins.filterResonance, 0, 127) | 0x80 : 0);
    b.u8(0);                                 // MIDI channel
    b.u8(0);                                 // MIDI program
    b.u16(0);                                // MIDI bank
    const int sample = ins.sample > 0 && ins.sample <= sampleCount ? ins.sample : 0;
    for (int note = 0; note < 120; ++note) {
        b.u8(note);
        b.u8(sample);
    }
    writeVolumeEnvelope(b, ins);
    writeEmptyEnvelope(b);
    writeEmptyEnvelope(b);
    b.zeros(kInstrumentSize - (b.out.size() - start));
}

// Loop points are kept inside the data; a loop that is empty after that is dropped.
void writeSampleHeader(Bytes& b, const ItSample& s, uint32_t dataOffset) {
    const int length = static_cast<int>(s.data.size());
    const int loopStart = clampInt(s.loopStart, 0, length);
    const int loopEnd = clampInt(s.loopEnd, 0, length);
    const bool loop = s.loopStart >= 0 && s.loopEnd >= 0 && loopEnd > loopStart;
    b.tag("IMPS");
    b.text("", 12);
    b.u8(0);
    b.u8(clampInt(s.globalVolume, 0, 64));
    b.u8((length > 0 ? 1 : 0) | 2 | (loop ? 0x10 : 0));  // data present, 16 bit, loop
    b.u8(clampInt(s.defaultVolume, 0, 64));
    b.text(s.name, 26);
    b.u8(1);                                 // signed samples
    b.u8(32);                                // default pan, not used
    b.u32(static_cast<uint32_t>(length));
    b.u32(loop ? static_cast<uint32_t>(loopStart) : 0);
    b.u32(loop ? static_cast<uint32_t>(loopEnd) : 0);
    b.u32(static_cast<uint32_t>(std::max(s.c5Speed, 0)));
    b.u32(0);                                // sustain loop
    b.u32(0);
    b.u32(dataOffset);
    b.u8(clampInt(s.vibratoSpeed, 0, 64));
    b.u8(clampInt(s.vibratoDepth, 0, 64));
    b.u8(clampInt(s.vibratoRate, 0, 64));
    b.u8(0);                                 // vibrato waveform: sine
}

// Packed pattern: for each cell with data, the channel byte with bit 7 set, a full mask, then the
// fields the mask names; a 0 byte ends each row. The packed length is a 16-bit field: a row whose
// cells would push the pattern past 65535 bytes is written empty. Returns the packed bytes.
std::vector<uint8_t> packPattern(const ItPattern& p) {
    std::vector<uint8_t> out;
    Bytes b{out};
    const int rows = clampInt(p.rows, 1, kMaxRows);
    const int channels = clampInt(p.channels, 0, kMaxChannels);
    const size_t stride = static_cast<size_t>(std::max(p.channels, 0));
    for (int r = 0; r < rows; ++r) {
        const size_t rowStart = out.size();
        for (int ch = 0; ch < channels; ++ch) {
            const size_t index = static_cast<size_t>(r) * stride + static_cast<size_t>(ch);
            if (index >= p.cells.size()) continue;
            const ItCell& c = p.cells[index];
            const bool note = c.note != 0 && (c.note <= 120 || c.note == 254 || c.note == 255);
            const bool instrument = c.instrument != 0;
            const bool volume = c.volume >= 0;
            const bool effect = c.effect != 0 || c.effectParam != 0;
            const int mask = (note ? 1 : 0) | (instrument ? 2 : 0) | (volume ? 4 : 0) | (effect ? 8 : 0);
            if (mask == 0) continue;
            b.u8((ch + 1) | 0x80);
            b.u8(mask);
            if (note) b.u8(c.note <= 120 ? c.note - 1 : c.note);
            if (instrument) b.u8(c.instrument);
            if (volume) b.u8(std::min(c.volume, 64));
            if (effect) {
                b.u8(c.effect);
                b.u8(c.effectParam);
            }
        }
        const size_t rowsAfter = static_cast<size_t>(rows - 1 - r);
        if (out.size() + 1 + rowsAfter > kMaxPackedPattern) out.resize(rowStart);
        b.u8(0);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> writeIt(const ItModule& m) {
    std::vector<uint8_t> out;
    Bytes b{out};
    const int orderCount = static_cast<int>(m.orders.size()) + 1;
    const int insCount = static_cast<int>(m.instruments.size());
    const int smpCount = static_cast<int>(m.samples.size());
    const int patCount = static_cast<int>(m.patterns.size());
    int channels = static_cast<int>(m.channelPan.size());
    for (const ItPattern& p : m.patterns) channels = std::max(channels, p.channels);
    channels = std::min(channels, kMaxChannels);

    // File header.
    b.tag("IMPM");
    b.text(m.title, 26);
    b.u8(clampInt(m.highlightBeat, 0, 255));
    b.u8(clampInt(m.highlightBar, 0, 255));
    b.u16(orderCount);
    b.u16(insCount);
    b.u16(smpCount);
    b.u16(patCount);
    b.u16(0x0214);                           // created with
    b.u16(0x0214);                           // compatible with
    b.u16(1 | 4 | 8);                        // stereo, instruments, linear slides
    b.u16(0);                                // no message, no edit history
    b.u8(clampInt(m.globalVolume, 0, 128));
    b.u8(clampInt(m.mixVolume, 0, 128));
    b.u8(clampInt(m.initialSpeed, 1, 255));
    b.u8(clampInt(m.initialTempo, 32, 255));
    b.u8(128);                               // stereo separation
    b.u8(0);                                 // pitch wheel depth
    b.u16(0);                                // message length
    b.u32(0);                                // message offset
    b.u32(0);
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        const int pan = ch < static_cast<int>(m.channelPan.size()) ? clampInt(m.channelPan[ch], 0, 64) : 32;
        b.u8(ch < channels ? pan : pan | 0x80);  // bit 7: channel disabled
    }
    for (int ch = 0; ch < kMaxChannels; ++ch) b.u8(64);

    // Orders and the end marker.
    for (int o : m.orders) b.u8(clampInt(o, 0, 255));
    b.u8(255);
    const size_t insTable = b.out.size();
    b.zeros(4 * static_cast<size_t>(insCount));
    const size_t smpTable = b.out.size();
    b.zeros(4 * static_cast<size_t>(smpCount));
    const size_t patTable = b.out.size();
    b.zeros(4 * static_cast<size_t>(patCount));

    for (int i = 0; i < insCount; ++i) {
        b.patchU32(insTable + 4 * static_cast<size_t>(i), static_cast<uint32_t>(b.out.size()));
        writeInstrument(b, m.instruments[i], smpCount);
    }
    std::vector<size_t> sampleHeaders;
    for (int i = 0; i < smpCount; ++i) {
        b.patchU32(smpTable + 4 * static_cast<size_t>(i), static_cast<uint32_t>(b.out.size()));
        sampleHeaders.push_back(b.out.size());
        writeSampleHeader(b, m.samples[i], 0);
    }
    for (int i = 0; i < patCount; ++i) {
        const ItPattern& p = m.patterns[i];
        const std::vector<uint8_t> packed = packPattern(p);
        b.patchU32(patTable + 4 * static_cast<size_t>(i), static_cast<uint32_t>(b.out.size()));
        b.u16(static_cast<int>(packed.size()));
        b.u16(clampInt(p.rows, 1, kMaxRows));
        b.zeros(4);
        b.out.insert(b.out.end(), packed.begin(), packed.end());
    }
    for (int i = 0; i < smpCount; ++i) {
        b.patchU32(sampleHeaders[i] + 0x48, static_cast<uint32_t>(b.out.size()));
        for (int16_t v : m.samples[i].data) b.u16(static_cast<uint16_t>(v));
    }
    return out;
}

}  // namespace halvora::assetgen
