// The command line: accepted forms, their values, and the errors that exit with a usage line.
#include <gtest/gtest.h>

#include <vector>

#include "show/options.h"

using halvora::show::Options;
using halvora::show::parseOptions;

namespace {

bool parse(std::vector<const char*> args, Options* o, std::string* error) {
    args.insert(args.begin(), "halvora");
    return parseOptions(static_cast<int>(args.size()), args.data(), o, error);
}

}  // namespace

TEST(Options, DefaultsAreTheChoosersDefaults) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({}, &o, &error));
    EXPECT_EQ(o.resolutionChoice, 1);
    EXPECT_EQ(o.depthChoice, 32);
    EXPECT_TRUE(o.showDialog);
    EXPECT_EQ(o.modulePath, "wenmoor.it");
    EXPECT_FALSE(o.moduleGiven);
    EXPECT_EQ(o.fps, 0);
    EXPECT_FALSE(o.calm);
}

TEST(Options, EveryOptionTakesItsValue) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--mode", "320x240", "--depth", "24", "--no-dialog", "--window", "--headless", "--fps",
                       "50", "--start", "40:12", "--module", "m.it", "--trace", "t.csv", "--shot", "3:100:a.png",
                       "--shot", "7:0:b.png", "--capture", "out.mp4", "--capture-scale", "2", "--audio-latency", "-25",
                       "--presenter", "surface", "--calm"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.resolutionChoice, 2);
    EXPECT_EQ(o.depthChoice, 24);
    EXPECT_FALSE(o.showDialog);
    EXPECT_TRUE(o.window);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.fps, 50);
    EXPECT_EQ(o.startOrder, 40);
    EXPECT_EQ(o.startRow, 12);
    EXPECT_EQ(o.modulePath, "m.it");
    EXPECT_TRUE(o.moduleGiven);
    EXPECT_EQ(o.tracePath, "t.csv");
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].order, 3);
    EXPECT_EQ(o.shots[0].row, 100);
    EXPECT_EQ(o.shots[0].path, "a.png");
    EXPECT_EQ(o.shots[1].path, "b.png");
    EXPECT_EQ(o.capturePath, "out.mp4");
    EXPECT_EQ(o.captureScale, 2);
    EXPECT_EQ(o.audioLatencyMs, -25);
    EXPECT_TRUE(o.calm);
    EXPECT_EQ(o.presenter, "surface");
}

TEST(Options, StartWithoutRowBeginsAtRowZero) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--start", "39"}, &o, &error));
    EXPECT_EQ(o.startOrder, 39);
    EXPECT_EQ(o.startRow, 0);
}

TEST(Options, BadCommandLinesAreRejectedWithAMessage) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},        {"--mode", "800x600"}, {"--depth", "16"},       {"--fps"},
        {"--fps", "0"},     {"--fps", "12x"},      {"--start", "3:128"},    {"--start", "-1"},
        {"--shot", "3:10"}, {"--shot", "a:1:x.png"}, {"--capture", "x.y4m"}, {"--capture-scale", "0"},
        {"--module"},       {"--audio-latency"},   {"--audio-latency", "1001"}, {"--audio-latency", "5ms"},
        {"--presenter"},    {"--presenter", "gpu"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        Options o;
        std::string error;
        EXPECT_FALSE(parse(args, &o, &error));
        EXPECT_FALSE(error.empty());
    }
}
