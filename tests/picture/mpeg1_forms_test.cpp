// The MPEG-1 decoder's fast paths against its plain ones: vector kernels against the portable form,
// the direct code lookup against the standard's tables, batch decoding against decoding alone.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "picture/mpeg1_internal.h"
#include "picture_testing.h"

namespace halvora::picture {
namespace {

using testing::Bits;

std::vector<KernelForm> availableForms() {
    std::vector<KernelForm> forms;
    for (KernelForm f : {KernelForm::portable, KernelForm::sse2, KernelForm::avx2})
        if (kernelFormAvailable(f)) forms.push_back(f);
    return forms;
}
const char* formName(KernelForm f) {
    return f == KernelForm::avx2 ? "avx2" : f == KernelForm::sse2 ? "sse2" : "portable";
}

std::vector<uint32_t> decodeWith(KernelForm form, const std::vector<uint8_t>& s, int width, int height) {
    Mpeg1Decoder d;
    d.kernels = form;
    Picture p = makePicture(width, height);
    if (parseHeaders(d, s.data(), s.size())) decodeMacroblocks(d, p);
    return std::vector<uint32_t>(p.data(), p.data() + p.pixelCount());
}

// Every block of every macroblock made of escapes: random runs, levels up to +-256 that saturate
// at the largest quantiser scale, and full-size DC differences.
std::vector<uint8_t> extremeEscapeStream(uint32_t seed) {
    std::mt19937 rng(seed);
    Bits b;
    testing::putSequenceHeader(b, 32, 32);
    testing::putPictureHeader(b);
    b.align().put(0x101, 32).put(31, 5).put(0, 1);
    for (int mb = 0; mb < 4; ++mb) {
        b.put(0b11, 2);
        for (int block = 0; block < 6; ++block) {
            if (block < 4) b.put(0b111111111, 9).put(rng() & 2047, 11);  // luminance DC size 11
            else b.put(0b1111111111, 10).put(rng() & 2047, 11);           // chrominance DC size 11
            for (int p = 1 + int(rng() % 3); p <= 63; p += 1 + int(rng() % 3)) {
                b.put(0b000001, 6).put(0, 6);
                b.put(rng() % 2 ? 0 : 128, 8).put(rng() % 2 ? 255 : 0, 8);
            }
            b.put(0b10, 2);
        }
    }
    b.align().put(0x1B7, 32);
    return b.done();
}

TEST(Mpeg1Forms, EveryFormDecodesEveryStreamAlike) {
    struct Case {
        std::string name;
        std::vector<uint8_t> stream;
        int width, height;
    };
    std::vector<Case> cases;
    for (int q : {1, 2, 4, 8, 31})
        cases.push_back({"synthetic qscale " + std::to_string(q),
                         assetgen::encodeIntraPicture(testing::syntheticPicture(320, 240, uint32_t(q)), q), 320, 240});
    cases.push_back({"256 x 256", assetgen::encodeIntraPicture(testing::syntheticPicture(256, 256, 3), 3), 256, 256});
    for (uint32_t seed : {1u, 2u, 3u}) cases.push_back({"extreme escapes", extremeEscapeStream(seed), 32, 32});
    const std::vector<KernelForm> forms = availableForms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> portable = decodeWith(KernelForm::portable, c.stream, c.width, c.height);
        for (KernelForm f : forms) {
            SCOPED_TRACE(formName(f));
            EXPECT_EQ(decodeWith(f, c.stream, c.width, c.height), portable);
        }
    }
}

TEST(Mpeg1Forms, InverseDctOfEveryFormMatchesThePasses) {
    std::mt19937 rng(17);
    auto uniform = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    // Generators of coefficient k of block number `trial`, within -2048..2047.
    const std::vector<std::pair<std::string, std::function<int32_t(int, int)>>> kinds = {
        {"small dense", [&](int, int) { return uniform(-64, 64); }},
        {"sparse full range", [&](int, int) { return rng() % 6 ? 0 : uniform(-2048, 2047); }},
        {"dense full range", [&](int, int) { return uniform(-2048, 2047); }},
        {"extremes", [&](int, int) { return rng() % 2 ? 2047 : -2048; }},
        {"one coefficient", [](int k, int trial) { return k != trial % 64 ? 0 : trial & 64 ? 2047 : -2048; }},
    };
    for (const auto& [name, next] : kinds) {
        SCOPED_TRACE(name);
        for (int trial = 0; trial < 200; ++trial) {
            int32_t block[64];
            for (int k = 0; k < 64; ++k) block[k] = next(k, trial);
            int32_t reference[64], passes[64];
            std::copy(block, block + 64, passes);
            for (int c = 0; c < 8; ++c) idctColumn(passes, c);
            for (int r = 0; r < 8; ++r) idctRow(passes + r * 8, reference + r * 8);
            for (KernelForm f : availableForms()) {
                SCOPED_TRACE(formName(f));
                int32_t coeff[64], out[8 * 12];
                std::copy(block, block + 64, coeff);
                std::fill(out, out + 8 * 12, 0x5A5A5A5A);
                idctBlock(f, coeff, out, 12);
                for (int r = 0; r < 8; ++r) {
                    ASSERT_TRUE(std::equal(reference + r * 8, reference + r * 8 + 8, out + r * 12)) << "trial " << trial;
                    ASSERT_EQ(out[r * 12 + 8], 0x5A5A5A5A) << "wrote past the row";
                }
            }
        }
    }
}

TEST(Mpeg1Forms, ColourConversionOfEveryFormMatchesTheTables) {
    std::mt19937 rng(23);
    // Sample ranges: typical, past the colour tables' -512..511, and far out.
    for (int range : {140, 700, 1 << 20}) {
        SCOPED_TRACE(range);
        for (int trial = 0; trial < 50; ++trial) {
            int32_t work[384];
            for (int32_t& v : work) v = int32_t(rng() % uint32_t(2 * range + 1)) - range;
            uint32_t expected[16 * 20];
            std::fill(expected, expected + 16 * 20, 0xDEADBEEF);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int32_t cb = work[256 + (y / 2) * 8 + x / 2], cr = work[320 + (y / 2) * 8 + x / 2];
                    const int32_t v = work[y * 16 + x] + 128;
                    expected[y * 20 + x] = packPixel(v + crToRed(cr), v + cbToGreen(cb) + crToGreen(cr), v + cbToBlue(cb));
                }
            for (KernelForm f : availableForms()) {
                SCOPED_TRACE(formName(f));
                uint32_t out[16 * 20];
                std::fill(out, out + 16 * 20, 0xDEADBEEF);
                convertMacroblock(f, work, out, 20);
                ASSERT_TRUE(std::equal(out, out + 16 * 20, expected));
            }
        }
    }
}

TEST(Mpeg1Lookup, EveryCoefficientCodeDecodesWithBothSigns) {
    // Each code of the table, once: a 16-bit look-ahead with zeros after the code.
    int codes = 0;
    for (uint32_t w = 16; w < 65536; ++w) {
        const CoeffCode& e = lookupCoeff(w);
        if (e.run >= 64 || (w & ((1u << (16 - e.length)) - 1)) != 0) continue;
        ++codes;
        for (uint32_t sign : {0u, 1u}) {
            SCOPED_TRACE(std::to_string(w) + (sign ? " -" : " +"));
            Bits b;
            b.put(0b100, 3);                                      // DC size 0
            b.put(w >> (16 - e.length), e.length).put(sign, 1);  // the code and its sign
            b.put(0b10, 2);                                       // end_of_block
            b.put(0xFFFF, 16);                                    // ones behind it
            const std::vector<uint8_t> s = b.done();
            Mpeg1Decoder d;
            d.stream = s.data();
            d.length = s.size();
            d.quantiserScale = 8;
            for (int32_t& m : d.intraMatrix) m = 8;
            int32_t coeff[64];
            ASSERT_TRUE(decodeBlock(d, 0, coeff));
            EXPECT_EQ(d.bitPosition, size_t(3 + e.length + 1 + 2));
            const int level = sign ? -e.level : e.level;
            for (int p = 1; p < 64; ++p)
                ASSERT_EQ(coeff[zigzagOrder[p]], p == 1 + e.run ? dequantise(level, 8, 8) : 0) << p;
        }
    }
    EXPECT_EQ(codes, 111) << "every (run, level) pair of the table";
}

TEST(Mpeg1Batch, EachPictureIsWhatDecodingItAloneGives) {
    std::vector<std::vector<uint8_t>> streams;
    std::vector<PictureStream> batch;
    for (int k = 0; k < 9; ++k) {
        const int w = k % 3 == 0 ? 256 : 320, h = k % 3 == 0 ? 256 : 240;
        streams.push_back(assetgen::encodeIntraPicture(testing::syntheticPicture(w, h, uint32_t(k)), 2 + k));
        if (k == 4) streams.back().resize(streams.back().size() / 2);  // truncated
        if (k == 7) streams.back()[3] = 0xB5;                         // rejected
    }
    for (size_t k = 0; k < streams.size(); ++k) {
        const int w = k % 3 == 0 ? 256 : 320, h = k % 3 == 0 ? 256 : 240;
        batch.push_back({w, h, streams[k]});
    }
    batch.push_back({48, 32, {}});  // empty
    for (BatchThreads threads : {BatchThreads::available, BatchThreads::one}) {
        SCOPED_TRACE(threads == BatchThreads::one ? "one thread" : "available threads");
        std::vector<DecodeReport> reports;
        const std::vector<Picture> pictures = decodePictures(batch, threads, &reports);
        ASSERT_EQ(pictures.size(), batch.size());
        ASSERT_EQ(reports.size(), batch.size());
        for (size_t k = 0; k < batch.size(); ++k) {
            SCOPED_TRACE(k);
            DecodeReport alone;
            const Picture expected =
                decodePicture(batch[k].width, batch[k].height, batch[k].bytes.data(), batch[k].bytes.size(), &alone);
            ASSERT_EQ(pictures[k].width, expected.width);
            ASSERT_EQ(pictures[k].height, expected.height);
            EXPECT_TRUE(std::equal(expected.data(), expected.data() + expected.pixelCount(), pictures[k].data()));
            EXPECT_EQ(reports[k].complete, alone.complete);
            EXPECT_EQ(reports[k].headersAccepted, alone.headersAccepted);
            EXPECT_EQ(reports[k].macroblocksDecoded, alone.macroblocksDecoded);
        }
        EXPECT_FALSE(reports[4].complete);
        EXPECT_FALSE(reports[7].headersAccepted);
        EXPECT_TRUE(reports[8].complete);
        EXPECT_FALSE(reports[9].headersAccepted);
    }
    EXPECT_TRUE(decodePictures({}).empty());
}

}  // namespace
}  // namespace halvora::picture
