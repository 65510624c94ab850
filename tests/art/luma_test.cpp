// The per-order luma table of a capture: figures per order, both plane layouts, and bad inputs.
#include <gtest/gtest.h>

#include <sstream>

#include "assetgen/luma.h"

namespace halvora::assetgen {
namespace {

// A 4 x 2 stream whose frames are given as their eight Y bytes; chroma planes are filled with 128.
std::string stream(const char* chroma, const std::vector<std::vector<uint8_t>>& frames) {
    // Each chroma plane of a 4 x 2 frame is 8 bytes at 4:4:4 but 2 x 1 = 2 bytes at 4:2:0, so two
    // planes come to 16 or 4.
    const size_t chromaBytes = std::string(chroma) == "444" ? 16 : 4;
    std::string s = std::string("YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C") + chroma + "\n";
    for (const auto& y : frames) {
        s += "FRAME\n";
        s.append(y.begin(), y.end());
        s.append(chromaBytes, static_cast<char>(128));
    }
    return s;
}

// Frames 0 and 1 belong to order 2 and frame 2 to order 5, so the table must come out with two
// rows.
const char* const kTrace = "frame,order,row,time_ms,level,frame_ms\n0,2,0,0,0,33\n1,2,1,33,0,33\n2,5,0,66,0,33\n";

TEST(LumaTable, FiguresPerOrderInBothPlaneLayouts) {
    // Order 2: a black and a mid frame; order 5: half white. Y 16 is black, 235 full, 230 white.
    const std::vector<std::vector<uint8_t>> frames = {{16, 16, 16, 16, 16, 16, 16, 16},
                                                      {125, 125, 125, 125, 125, 125, 125, 125},
                                                      {235, 230, 240, 229, 0, 16, 16, 16}};
    // Both 4:2:0 tags take the 4-byte chroma branch, so each must give figures identical to 4:4:4
    // from the same Y bytes.
    for (const char* chroma : {"444", "420jpeg", "420"}) {
        SCOPED_TRACE(chroma);
        std::istringstream y4m(stream(chroma, frames)), trace(kTrace);
        std::vector<OrderLuma> table;
        std::string error;
        ASSERT_TRUE(measureOrders(y4m, trace, &table, &error)) << error;
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[0].order, 2);
        EXPECT_EQ(table[0].frames, 2);
        // Luma runs (Y - 16) / 219: frame 0 gives 0, frame 1 gives 109/219, and their mean is half
        // that.
        EXPECT_DOUBLE_EQ(table[0].meanLuma, 109.0 / 219.0 / 2);
        EXPECT_DOUBLE_EQ(table[0].white, 0.0);
        EXPECT_DOUBLE_EQ(table[0].black, 0.5);
        EXPECT_EQ(table[1].order, 5);
        // Values are clamped to 0..1, so 240 counts as 1.0 and 0 as 0, and the four Y-16-or-lower
        // pixels add nothing.
        EXPECT_NEAR(table[1].meanLuma, (1.0 + 214.0 / 219 + 1.0 + 213.0 / 219) / 8, 1e-12);
        // Only 235, 230 and 240 count as white; 229 falls just short.
        EXPECT_DOUBLE_EQ(table[1].white, 3.0 / 8);
        EXPECT_DOUBLE_EQ(table[1].black, 4.0 / 8);
    }
}

TEST(LumaTable, BadInputsNameTheirFault) {
    const std::vector<std::vector<uint8_t>> one = {{16, 16, 16, 16, 16, 16, 16, 16}};
    std::string cut = stream("444", one);
    // Dropping the last three chroma bytes leaves the only frame incomplete.
    cut.resize(cut.size() - 3);
    struct Case {
        std::string y4m, trace, fault;
    };
    const Case cases[] = {
        {stream("444", one), "0,2,0\n", "no header"},
        {stream("444", one), "frame,order\nzero,two\n", "line 2"},
        {stream("444", one), "frame,order\n1,2\n", "no line for frame 0"},
        {cut, kTrace, "frame 0 is cut short"},
        {"YUV4MPEG2 W4 H2 C422\n", kTrace, "not a YUV4MPEG2"},
        {"P6 4 2 255\n", kTrace, "not a YUV4MPEG2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::istringstream y4m(c.y4m), trace(c.trace);
        std::vector<OrderLuma> table;
        std::string error;
        EXPECT_FALSE(measureOrders(y4m, trace, &table, &error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

TEST(LumaTable, TextFlagsDimAndWhiteOrders) {
    const std::vector<OrderLuma> table = {{8, 175, 0.084, 0.0003, 0.55}, {9, 174, 0.242, 0.0606, 0.43},
                                          {11, 174, 0.218, 0.0053, 0.035}};
    // With a dim limit of 0.10 and a white limit of 0.03, order 8 (mean 0.084) is dim, order 9
    // (white 0.0606) is white, and order 11 is neither; white and black print as percentages.
    const std::string text = formatLumaTable(table, 0.10, 0.03);
    EXPECT_NE(text.find("    8     175  0.084    0.03   55.00  dim\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    9     174  0.242    6.06   43.00  white\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   11     174  0.218    0.53    3.50\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace halvora::assetgen
