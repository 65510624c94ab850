// The show driven one step at a time by a host of its own (as a browser's animation callback does)
// presents the same frames, with the same clocks, as the blocking loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "show/show.h"

namespace halvora::show {
namespace {

struct Recorded {
    std::vector<uint64_t> frameHashes;
    std::vector<int32_t> times;
};

uint64_t hashPixels(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

Options shortRun(int resolution) {
    Options o;
    o.headless = true;
    o.showDialog = false;
    o.fps = 60;
    o.resolutionChoice = resolution;
    o.startOrder = 39;
    o.startRow = 96;
    o.modulePath = std::string(HALVORA_BINARY_DIR) + "/wenmoor.it";
    return o;
}

FrameObserver recordInto(Recorded& r) {
    return [&r](const PresentedFrame& f) {
        r.frameHashes.push_back(hashPixels(f.screen, static_cast<size_t>(f.width) * f.height));
        r.times.push_back(f.clock.time);
        return true;
    };
}

TEST(Show, StepsFromAHostQueueMatchTheBlockingLoop) {
    for (const int resolution : {1, 2}) {
        SCOPED_TRACE(resolution);
        Recorded native;
        ASSERT_EQ(runPresentation(shortRun(resolution), recordInto(native)), 0);

        // A host with a queue of callbacks: each animation frame runs one step and asks for the next.
        Recorded hosted;
        Show show(shortRun(resolution), recordInto(hosted));
        ASSERT_TRUE(show.start());
        std::deque<std::function<void()>> queue;
        int steps = 0;
        std::function<void()> animationFrame = [&] {
            ++steps;
            if (show.step()) queue.push_back(animationFrame);
        };
        queue.push_back(animationFrame);
        while (!queue.empty()) {
            const std::function<void()> next = queue.front();
            queue.pop_front();
            next();
        }
        EXPECT_GT(show.clock().order, kLastOrder);
        EXPECT_EQ(show.finish(), 0);
        EXPECT_EQ(show.finish(), 0);  // a second finish changes nothing

        ASSERT_GT(native.frameHashes.size(), 100u);
        EXPECT_EQ(steps, static_cast<int>(native.frameHashes.size()));
        EXPECT_EQ(hosted.frameHashes, native.frameHashes);
        EXPECT_EQ(hosted.times, native.times);
    }
}

TEST(Show, AShowThatCannotStartSaysWhyThroughItsExitCode) {
    Options missing = shortRun(2);
    missing.modulePath = "/no/such/module.it";
    Show show(missing);
    EXPECT_FALSE(show.start());
    EXPECT_FALSE(show.step());
    EXPECT_EQ(show.finish(), 1);
}

}  // namespace
}  // namespace halvora::show
