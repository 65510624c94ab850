// The MusicClock level and the ShadeTable.
#include <gtest/gtest.h>

#include <cstdlib>

#include "show/stage.h"

using namespace halvora::show;

TEST(Level, DecaysByFourFifthsPerFrameInSilence) {
    const float silent[10] = {};
    float level = 1.0f;
    for (int frame = 0; frame < 5; ++frame) {
        const float next = smoothLevel(level, silent);
        EXPECT_EQ(next, static_cast<float>(static_cast<double>(level) * double(0.8f)));
        level = next;
    }
    // It falls into the subnormal range and stays at the smallest step that 0.8 no longer reduces.
    for (int frame = 0; frame < 2000; ++frame) level = smoothLevel(level, silent);
    EXPECT_LT(level, 1e-40f);
    EXPECT_GE(level, 0.0f);
}

TEST(Level, TenFullChannelsSettleJustBelowTwenty) {
    const float full[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float level = 0.0f;
    for (int frame = 0; frame < 500; ++frame) level = smoothLevel(level, full);
    EXPECT_EQ(level, 19.999998f);
}

TEST(Level, ChannelsAreSummedFromNineDownInSinglePrecision) {
    // 2^24 + 1 cannot be held in a float: summing from channel 9 down loses the small values
    // that a double sum would keep.
    float vu[10] = {};
    vu[9] = 16777216.0f;
    vu[8] = 1.0f;
    vu[7] = 1.0f;
    const float level = smoothLevel(0.0f, vu);
    EXPECT_EQ(level, static_cast<float>(16777216.0 * double(0.5f) * double(0.8f)));
}

TEST(ShadeTable, SpotValues) {
    std::vector<uint8_t> table;
    buildShadeTable(table);
    ASSERT_EQ(table.size(), 65536u);
    auto at = [&](int s, int c) { return static_cast<int>(table[s * 256 + c]); };
    for (int c = 0; c < 256; ++c) EXPECT_EQ(at(0, c), 0);
    EXPECT_EQ(at(64, 64), 8);
    EXPECT_EQ(at(128, 128), 128);
    EXPECT_EQ(at(100, 200), 190);
    EXPECT_EQ(at(200, 100), 190);
    EXPECT_EQ(at(152, 152), 253);
    EXPECT_EQ(at(153, 153), 255);
    EXPECT_EQ(at(255, 255), 255);
    for (int s = 0; s < 256; ++s)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(at(s, c), at(c, s));
}

TEST(Random, DrawsTheCLibrarySequence) {
    halvora::CRandom random;
    for (const int32_t expected : {1804289383, 846930886, 1681692777, 1714636915, 1957747793})
        EXPECT_EQ(random.next(), expected);
#if defined(__GLIBC__)
    halvora::CRandom again;
    for (int i = 0; i < 1000000; ++i) ASSERT_EQ(again.next(), std::rand()) << i;
#endif
}
