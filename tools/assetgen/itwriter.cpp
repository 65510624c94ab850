// Impulse Tracker writer: header, order list, instrument and sample headers, packed patterns and
// sample data (plain or compressed), laid out in that order with every offset absolute from the
// file's start.
#include "assetgen/itwriter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>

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

// ---- Compressed sample data -------------------------------------------------------------------
//
// The data is cut into blocks of 32 KB of decoded data (0x4000 16-bit or 0x8000 8-bit values).
// Each block is a 16-bit byte count and then a bit stream, least significant bit first. The
// decoder starts each block at the full width W (17 for 16-bit data, 9 for 8-bit) with its
// accumulators at zero, reads `width` bits at a time, and either changes the width or takes the
// value (sign-extended from `width` bits) as the next difference: d1 += value, d2 += d1, and the
// decoded value is d1 (delta) or d2 (double delta), both wrapping at 8 or 16 bits. The width
// changes on reserved codes, which depend on the current width:
//   1..6     the code 1 << (width - 1), then a further 3 (8-bit) or 4 (16-bit) bits x: the new
//            width is x + 1, plus one more when that is not below the current width;
//   7..W-1   the W-1 codes around the sign boundary, border + 1 .. border + W - 1 with
//            border = 2^(width-1) - 1 - (W-1)/2: the new width is code - border, plus one more
//            when that is not below the current width;
//   W        a code with its top bit set: the new width is its low 8 bits plus 1.
// The encoder picks the widths by dynamic programming over each block: fewest bits.

struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t pending = 0;
    int used = 0;
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            pending |= ((value >> i) & 1u) << used;
            if (++used == 8) flush();
        }
    }
    void flush() {
        out.push_back(static_cast<uint8_t>(pending));
        pending = 0;
        used = 0;
    }
    void finish() {
        if (used > 0) flush();
    }
};

class BlockCoder {
public:
    explicit BlockCoder(int bits) : full_(bits + 1), extra_(bits == 16 ? 4 : 3), mask_((1u << bits) - 1) {}

    // Whether a difference in -2^(bits-1) .. 2^(bits-1)-1 can be written as a value at `width`.
    bool fits(int v, int width) const {
        if (width >= full_) return true;
        const int half = 1 << (width - 1);
        if (width <= 6) return v > -half && v < half;
        const int reserved = (full_ - 1) / 2;
        return v >= -half + reserved && v < half - reserved;
    }

    // Bits spent leaving `width` for another width.
    int switchCost(int width) const { return width <= 6 ? width + extra_ : width; }

    void writeSwitch(BitWriter& w, int from, int to) const {
        const int index = to < from ? to : to - 1;  // the decoder adds one when not below `from`
        if (from <= 6) {
            w.put(1u << (from - 1), from);
            w.put(static_cast<uint32_t>(index - 1), extra_);
        } else if (from < full_) {
            const int border = (1 << (from - 1)) - 1 - (full_ - 1) / 2;
            w.put(static_cast<uint32_t>(border + index), from);
        } else {
            w.put((1u << (full_ - 1)) | static_cast<uint32_t>(to - 1), full_);
        }
    }

    void writeValue(BitWriter& w, int v, int width) const {
        const uint32_t u = static_cast<uint32_t>(v) & mask_;
        w.put(width >= full_ ? u : u & ((1u << width) - 1), width);
    }

    // The widths for `values`, fewest bits in all: widths[i] is the width value i is written at.
    std::vector<uint8_t> chooseWidths(const std::vector<int>& values) const {
        constexpr int kInf = std::numeric_limits<int>::max() / 2;
        const size_t n = values.size();
        // cost[w]: fewest bits for the values so far, ending at width w. from[i][w]: the width
        // before value i when value i at width w came after a switch, 0 when it did not.
        std::array<int, 18> cost{};
        cost.fill(kInf);
        cost[full_] = 0;
        std::vector<std::array<uint8_t, 18>> from(n);
        for (size_t i = 0; i < n; ++i) {
            // The two cheapest ways to switch away from some width, for "any width but this one".
            int best = kInf, bestFrom = 0, second = kInf, secondFrom = 0;
            for (int a = 1; a <= full_; ++a) {
                if (cost[a] >= kInf) continue;
                const int c = cost[a] + switchCost(a);
                if (c < best) {
                    second = best;
                    secondFrom = bestFrom;
                    best = c;
                    bestFrom = a;
                } else if (c < second) {
                    second = c;
                    secondFrom = a;
                }
            }
            std::array<int, 18> next{};
            next.fill(kInf);
            for (int w = 1; w <= full_; ++w) {
                from[i][w] = 0;
                if (!fits(values[i], w)) continue;
                const int viaSwitch = bestFrom != w ? best : second;
                int base = cost[w];
                if (viaSwitch < base) {
                    base = viaSwitch;
                    from[i][w] = static_cast<uint8_t>(bestFrom != w ? bestFrom : secondFrom);
                }
                next[w] = base + w;
            }
            cost = next;
        }
        std::vector<uint8_t> widths(n);
        int w = 1;
        for (int c = 2; c <= full_; ++c)
            if (cost[c] < cost[w]) w = c;
        for (size_t i = n; i-- > 0;) {
            widths[i] = static_cast<uint8_t>(w);
            if (from[i][w] != 0) w = from[i][w];
        }
        return widths;
    }

    void writeBlock(std::vector<uint8_t>& out, const std::vector<int>& values) const {
        const std::vector<uint8_t> widths = chooseWidths(values);
        const size_t countAt = out.size();
        out.push_back(0);
        out.push_back(0);
        BitWriter w{out};
        int width = full_;
        for (size_t i = 0; i < values.size(); ++i) {
            if (widths[i] != width) {
                writeSwitch(w, width, widths[i]);
                width = widths[i];
            }
            writeValue(w, values[i], width);
        }
        w.finish();
        const size_t count = out.size() - countAt - 2;
        out[countAt] = static_cast<uint8_t>(count & 0xFF);
        out[countAt + 1] = static_cast<uint8_t>(count >> 8);
    }

private:
    int full_;
    int extra_;
    uint32_t mask_;
};

// A difference wrapped to `bits` bits, as a signed value.
int wrapSigned(int v, int bits) {
    const int span = 1 << bits;
    v &= span - 1;
    return v >= span / 2 ? v - span : v;
}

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

// A sample's stored data and the header flags that describe it.
struct SampleBody {
    std::vector<uint8_t> bytes;
    int flags = 0;     // bit 1: 16-bit, bit 3: compressed
    int convert = 1;   // bit 0: signed, bit 2: double delta (with bit 3 of the flags)
};

int sampleBits(const ItSample& s) { return s.bits == 8 ? 8 : 16; }

SampleBody rawBody(const ItSample& s) {
    SampleBody body;
    Bytes b{body.bytes};
    if (sampleBits(s) == 16) {
        body.flags = 2;
        for (int16_t v : s.data) b.u16(static_cast<uint16_t>(v));
    } else {
        for (int16_t v : s.data) b.u8(v >> 8);
    }
    return body;
}

SampleBody packedBody(const ItSample& s, bool doubleDelta) {
    SampleBody body;
    body.bytes = packItSample(s.data, sampleBits(s), doubleDelta);
    body.flags = (sampleBits(s) == 16 ? 2 : 0) | 8;
    body.convert = doubleDelta ? 1 | 4 : 1;
    return body;
}

SampleBody sampleBody(const ItSample& s, ItPacking packing) {
    if (s.data.empty()) return rawBody(s);
    switch (packing) {
    case ItPacking::Raw: return rawBody(s);
    case ItPacking::Delta: return packedBody(s, false);
    case ItPacking::DoubleDelta: return packedBody(s, true);
    case ItPacking::Smallest: break;
    }
    SampleBody best = rawBody(s);
    for (bool doubleDelta : {false, true}) {
        SampleBody packed = packedBody(s, doubleDelta);
        if (packed.bytes.size() < best.bytes.size()) best = std::move(packed);
    }
    return best;
}

// Loop points are kept inside the data; a loop that is empty after that is dropped.
void writeSampleHeader(Bytes& b, const ItSample& s, const SampleBody& body, uint32_t dataOffset) {
    const int length = static_cast<int>(s.data.size());
    const int loopStart = clampInt(s.loopStart, 0, length);
    const int loopEnd = clampInt(s.loopEnd, 0, length);
    const bool loop = s.loopStart >= 0 && s.loopEnd >= 0 && loopEnd > loopStart;
    b.tag("IMPS");
    b.text("", 12);
    b.u8(0);
    b.u8(clampInt(s.globalVolume, 0, 64));
    b.u8((length > 0 ? 1 : 0) | body.flags | (loop ? 0x10 : 0));  // data present, width, packing, loop
    b.u8(clampInt(s.defaultVolume, 0, 64));
    b.text(s.name, 26);
    b.u8(body.convert);                      // signed samples, double delta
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

std::vector<uint8_t> packItSample(const std::vector<int16_t>& data, int bits, bool doubleDelta) {
    bits = bits == 8 ? 8 : 16;
    const size_t blockValues = bits == 16 ? 0x4000 : 0x8000;
    const BlockCoder coder(bits);
    std::vector<uint8_t> out;
    std::vector<int> values;
    for (size_t start = 0; start < data.size(); start += blockValues) {
        const size_t end = std::min(data.size(), start + blockValues);
        values.clear();
        int previous = 0, previousDelta = 0;
        for (size_t i = start; i < end; ++i) {
            const int v = bits == 16 ? data[i] : data[i] >> 8;
            const int delta = wrapSigned(v - previous, bits);
            values.push_back(doubleDelta ? wrapSigned(delta - previousDelta, bits) : delta);
            previous = v;
            previousDelta = delta;
        }
        coder.writeBlock(out, values);
    }
    return out;
}

std::vector<uint8_t> writeIt(const ItModule& m) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize);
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
    std::vector<SampleBody> bodies;
    for (int i = 0; i < smpCount; ++i) {
        b.patchU32(smpTable + 4 * static_cast<size_t>(i), static_cast<uint32_t>(b.out.size()));
        sampleHeaders.push_back(b.out.size());
        bodies.push_back(sampleBody(m.samples[i], m.packing));
        writeSampleHeader(b, m.samples[i], bodies.back(), 0);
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
        b.out.insert(b.out.end(), bodies[i].bytes.begin(), bodies[i].bytes.end());
    }
    return out;
}

}  // namespace halvora::assetgen
