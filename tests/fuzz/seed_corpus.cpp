// Writes the fuzzers' seed inputs: real streams from our encoder, greyscale PCX files, and small
// modules in the IT, MOD, S3M and XM formats (one looped square wave, a few notes and commands).
#include <cstdio>
#include <cstring>
#include <string>

#include "assetgen/encoders.h"
#include "assetgen/itwriter.h"
#include "picture/picture_testing.h"

static void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

namespace {

// Little- and big-endian fields appended to a file, or written at an offset.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(int x) {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& le16(int x) { return u8(x).u8(x >> 8); }
    Bytes& le32(uint32_t x) { return le16(int(x & 0xFFFF)).le16(int(x >> 16)); }
    Bytes& be16(int x) { return u8(x >> 8).u8(x); }
    Bytes& text(const char* s, size_t width) {
        for (size_t i = 0; i < width; ++i) u8(i < std::strlen(s) ? s[i] : 0);
        return *this;
    }
    Bytes& zeros(size_t n) {
        v.resize(v.size() + n);
        return *this;
    }
    Bytes& padTo(size_t size) {
        v.resize(std::max(v.size(), size));
        return *this;
    }
};

constexpr int kSquare = 64;  // samples of the looped square wave, high half then low half

halvora::assetgen::ItModule itModule() {
    halvora::assetgen::ItModule m;
    m.title = "seed it";
    m.orders = {0, 0};
    halvora::assetgen::ItSample square;
    square.name = "square";
    square.c5Speed = 8363;
    square.loopStart = 0;
    square.loopEnd = kSquare;
    for (int i = 0; i < kSquare; ++i) square.data.push_back(int16_t(i < kSquare / 2 ? 20000 : -20000));
    m.samples = {square};
    halvora::assetgen::ItInstrument instrument;
    instrument.name = "square";
    instrument.sample = 1;
    m.instruments = {instrument};
    halvora::assetgen::ItPattern p;
    p.rows = 32;
    p.channels = 4;
    p.cells.resize(32 * 4);
    p.at(0, 0) = {61, 1, 64, 0, 0};
    p.at(8, 1) = {73, 1, -1, 0, 0};
    p.at(16, 2) = {255, 0, -1, 1, 3};  // note off, speed 3
    p.at(24, 3) = {49, 1, 32, 0, 0};
    m.patterns = {p};
    return m;
}

// ProTracker "M.K.": 31 sample headers, 2 orders of one 64-row, 4-channel pattern.
std::vector<uint8_t> modModule() {
    Bytes f;
    f.text("seed mod", 20);
    for (int s = 0; s < 31; ++s) {
        f.text(s == 0 ? "square" : "", 22);
        f.be16(s == 0 ? kSquare / 2 : 0).u8(0).u8(s == 0 ? 64 : 0).be16(0).be16(s == 0 ? kSquare / 2 : 1);
    }
    f.u8(2).u8(127).zeros(128).text("M.K.", 4);
    const size_t pattern = f.v.size();
    f.zeros(64 * 4 * 4);
    // Cells: sample high nibble and period, then sample low nibble, command and parameter.
    const auto cell = [&](int row, int channel, int sample, int period, int command, int param) {
        uint8_t* c = &f.v[pattern + size_t(row * 4 + channel) * 4];
        c[0] = uint8_t((sample & 0xF0) | (period >> 8));
        c[1] = uint8_t(period);
        c[2] = uint8_t((sample & 0x0F) << 4 | command);
        c[3] = uint8_t(param);
    };
    cell(0, 0, 1, 428, 0, 0);
    cell(16, 1, 1, 214, 0xC, 0x20);
    cell(32, 2, 1, 856, 0xF, 3);
    cell(48, 3, 0, 0, 0xD, 0);
    for (int i = 0; i < kSquare; ++i) f.u8(i < kSquare / 2 ? 100 : -100);
    return f.v;
}

// Scream Tracker 3: header, one sample, one packed 64-row pattern; parts at 16-byte paragraphs.
std::vector<uint8_t> s3mModule() {
    Bytes f;
    f.text("seed s3m", 28).u8(0x1A).u8(16).zeros(2);
    f.le16(2).le16(1).le16(1).le16(0).le16(0x1320).le16(2).text("SCRM", 4);
    f.u8(64).u8(6).u8(125).u8(0xB0).u8(0).u8(0).zeros(8).le16(0);
    f.u8(0).u8(8).u8(1).u8(9);
    f.padTo(0x60);
    for (int c = 4; c < 32; ++c) f.v[0x40 + c] = 255;
    const int sampleAt = 0x70, patternAt = 0xC0;
    f.u8(0).u8(255).le16(sampleAt >> 4).le16(patternAt >> 4).padTo(sampleAt);
    Bytes pattern;
    pattern.le16(0);
    for (int row = 0; row < 64; ++row) {
        if (row == 0) pattern.u8(0x60).u8(0x40).u8(1).u8(64);     // channel 0: C-4, sample 1, volume 64
        if (row == 8) pattern.u8(0x21).u8(0x47).u8(1);            // channel 1: G-4, sample 1
        if (row == 16) pattern.u8(0x82).u8(1).u8(3);              // channel 2: Axx speed 3
        if (row == 32) pattern.u8(0xE3).u8(0x50).u8(1).u8(32).u8(4).u8(0x21);  // channel 3: C-5, Dxy
        pattern.u8(0);
    }
    pattern.v[0] = uint8_t(pattern.v.size());
    pattern.v[1] = uint8_t(pattern.v.size() >> 8);
    const int dataAt = int((patternAt + pattern.v.size() + 15) / 16 * 16);
    f.u8(1).text("square.smp", 12).u8(dataAt >> 20).le16((dataAt >> 4) & 0xFFFF);
    f.le32(kSquare).le32(0).le32(kSquare).u8(64).u8(0).u8(0).u8(1).le32(8363).zeros(12);
    f.text("square", 28).text("SCRS", 4);
    f.padTo(patternAt).v.insert(f.v.end(), pattern.v.begin(), pattern.v.end());
    f.padTo(size_t(dataAt));
    for (int i = 0; i < kSquare; ++i) f.u8(i < kSquare / 2 ? 228 : 28);  // unsigned samples
    return f.v;
}

// FastTracker 2 XM 1.04: one packed 64-row pattern on 4 channels, one instrument with one sample.
std::vector<uint8_t> xmModule() {
    Bytes f;
    f.text("Extended Module: ", 17).text("seed xm", 20).u8(0x1A).text("halvora", 20).le16(0x0104);
    f.le32(276).le16(2).le16(0).le16(4).le16(1).le16(1).le16(1).le16(6).le16(125).zeros(256);
    Bytes rows;
    for (int row = 0; row < 64; ++row)
        for (int c = 0; c < 4; ++c) {
            if (row == 0 && c == 0)
                rows.u8(0x87).u8(49).u8(1).u8(0x50);  // C-4, instrument 1, volume 64
            else if (row == 16 && c == 1)
                rows.u8(0x83).u8(61).u8(1);  // C-5, instrument 1
            else if (row == 32 && c == 2)
                rows.u8(0x98).u8(0x0F).u8(3);  // Fxx speed 3
            else if (row == 48 && c == 3)
                rows.u8(0x81).u8(97);  // note off
            else
                rows.u8(0x80);
        }
    f.le32(9).u8(0).le16(64).le16(int(rows.v.size()));
    f.v.insert(f.v.end(), rows.v.begin(), rows.v.end());
    const size_t instrument = f.v.size();
    f.le32(263).text("square", 22).u8(0).le16(1).le32(40);
    f.padTo(instrument + 263);
    f.le32(kSquare).le32(0).le32(kSquare).u8(64).u8(0).u8(1).u8(128).u8(0).u8(0).text("square", 22);
    // Sample data as differences from the previous sample.
    int previous = 0;
    for (int i = 0; i < kSquare; ++i) {
        const int value = i < kSquare / 2 ? 100 : -100;
        f.u8(value - previous);
        previous = value;
    }
    return f.v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string kind = argv[1], dir = argv[2];
    using namespace halvora;
    if (kind == "mpeg1") {
        int n = 0;
        for (int qscale : {1, 2, 4, 8, 31})
            for (auto [w, h] : {std::pair{32, 32}, std::pair{64, 48}, std::pair{48, 80}}) {
                const assetgen::RgbImage image = picture::testing::syntheticPicture(w, h, uint32_t(n));
                save(dir + "/stream" + std::to_string(n++) + ".m1v", assetgen::encodeIntraPicture(image, qscale));
            }
    } else if (kind == "module") {
        save(dir + "/seed.it", assetgen::writeIt(itModule()));
        save(dir + "/seed.mod", modModule());
        save(dir + "/seed.s3m", s3mModule());
        save(dir + "/seed.xm", xmModule());
    } else {
        int n = 0;
        for (auto [w, h] : {std::pair{16, 4}, std::pair{70, 9}, std::pair{256, 3}}) {
            const assetgen::RgbImage rgb = picture::testing::syntheticPicture(w, h, uint32_t(n));
            assetgen::GreyImage grey{w, h, {}};
            for (size_t i = 0; i < rgb.rgb.size(); i += 3) grey.grey.push_back(uint8_t(rgb.rgb[i] & 0xF0));
            save(dir + "/grey" + std::to_string(n++) + ".pcx", assetgen::writeGreyPcx(grey));
        }
    }
    return 0;
}
