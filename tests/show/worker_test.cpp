// Rows shared with the worker thread: every row once, and the same frames as on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "show/show.h"
#include "show/stage.h"
#include "common/worker.h"
#include "raycast3d/raycast3d.h"

namespace halvora::show {
namespace {

TEST(Worker, SharedRowsCoverTheRangeOnceInChunks) {
    const struct {
        int count, chunk;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {121, 4}, {119, 8}, {1000, 1}, {7, 0}};
    for (const bool oneThread : {false, true}) {
        forceOneThread(oneThread);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.count << "/" << c.chunk << (oneThread ? " one thread" : ""));
            std::vector<int> runs(size_t(c.count), 0);
            shareRows(c.count, c.chunk, [&](int first, int end) {
                ASSERT_LT(first, end);
                ASSERT_LE(end - first, std::max(c.chunk, 1));
                for (int i = first; i < end; ++i) ++runs[size_t(i)];
            });
            EXPECT_EQ(runs, std::vector<int>(size_t(c.count), 1));
        }
    }
    forceOneThread(false);
}

// The second stage of a pipeline sees the first stage's results for its band and `lead` rows past
// it, and each stage takes every row once, in order: on two threads and on one. The first stage
// takes a few microseconds a row, so that the second stage, on the other thread, waits for it.
TEST(Worker, PipelinedStagesSeeTheFirstStageAheadOfThem) {
    const struct {
        int count, band, lead;
    } cases[] = {{480, 8, 1}, {240, 1, 1}, {100, 7, 3}, {5, 8, 1}, {1, 1, 0}};
    const auto slowly = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    for (const bool oneThread : {false, true}) {
        forceOneThread(oneThread);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.count << "/" << c.band << "/" << c.lead
                                              << (oneThread ? " one thread" : ""));
            for (int repeat = 0; repeat < 20; ++repeat) {
                std::vector<std::atomic<int>> first(size_t(c.count));
                std::vector<int> second(size_t(c.count), 0);
                int firstNext = 0, secondNext = 0, outOfOrder = 0, unready = 0;
                pipeRows(
                    c.count, c.band, c.lead,
                    [&](int r, int end) {
                        if (r != firstNext) ++outOfOrder;
                        for (int i = r; i < end; ++i) {
                            slowly();
                            first[size_t(i)].fetch_add(1, std::memory_order_relaxed);
                        }
                        firstNext = end;
                    },
                    [&](int r, int end) {
                        if (r != secondNext) ++outOfOrder;
                        for (int i = 0; i < std::min(end + c.lead, c.count); ++i)
                            if (first[size_t(i)].load(std::memory_order_relaxed) != 1) ++unready;
                        for (int i = r; i < end; ++i) second[size_t(i)] += 1;
                        secondNext = end;
                    });
                ASSERT_EQ(outOfOrder, 0);
                ASSERT_EQ(unready, 0);
                for (const std::atomic<int>& done : first) ASSERT_EQ(done.load(), 1);
                ASSERT_EQ(second, std::vector<int>(size_t(c.count), 1));
            }
        }
    }
    forceOneThread(false);
}

// Jobs back to back, and jobs far enough apart that the worker falls asleep between them: every
// job's rows run once, and none runs after its job has returned (its context is gone by then).
TEST(Worker, ConsecutiveJobsNeverOverlapOrLoseRows) {
    const struct {
        int jobs;
        std::chrono::microseconds gap;
    } cases[] = {{20000, std::chrono::microseconds(0)}, {200, std::chrono::microseconds(400)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.jobs << " jobs " << c.gap.count() << " us apart");
        std::atomic<int> strays{0};
        for (int job = 0; job < c.jobs; ++job) {
            const int count = 1 + job % 97;
            std::vector<int> runs(size_t(count), 0);
            std::atomic<bool> returned{false};
            shareRows(count, 1 + job % 5, [&](int first, int end) {
                if (returned.load()) ++strays;
                for (int i = first; i < end; ++i) ++runs[size_t(i)];
            });
            returned.store(true);
            ASSERT_EQ(runs, std::vector<int>(size_t(count), 1)) << "job " << job;
            if (c.gap.count() > 0) std::this_thread::sleep_for(c.gap);
        }
        EXPECT_EQ(strays.load(), 0);
    }
}

// The background task runs exactly once whoever claims it: with rows shared meanwhile, with nothing
// in between (the caller may claim it first), on one thread; finishBackground returns after it ran.
std::atomic<int> backgroundRuns{0};
void countBackgroundRun() { ++backgroundRuns; }

TEST(Worker, BackgroundTaskRunsOnceBeforeFinishReturns) {
    for (const bool oneThread : {false, true}) {
        forceOneThread(oneThread);
        for (int k = 0; k < 3000; ++k) {
            SCOPED_TRACE(::testing::Message() << "task " << k << (oneThread ? " one thread" : ""));
            backgroundRuns = 0;
            startBackground(countBackgroundRun);
            if (k % 3 == 1) shareRows(64, 4, [](int, int) {});
            if (k % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
            finishBackground();
            ASSERT_EQ(backgroundRuns.load(), 1);
        }
    }
    forceOneThread(false);
}

// The sphere scene cast and filled through shared rows equals the one-thread frame, at both sizes
// and over many times.
TEST(Worker, SphereFramesThroughSharedRowsEqualOneThread) {
    std::vector<uint32_t> texture(256 * 256);
    std::mt19937 rng(11);
    for (uint32_t& t : texture) t = rng() & 0xFFFFFF;
    std::vector<uint8_t> shadeTable;
    buildShadeTable(shadeTable);
    for (const int w : {320, 640}) {
        const int h = w * 3 / 4;
        raycast3d::SphereScene one, two;
        for (raycast3d::SphereScene* s : {&one, &two}) {
            s->texture = texture.data();
            s->shadeTable = shadeTable.data();
        }
        std::vector<uint32_t> a(size_t(w) * h), b(size_t(w) * h);
        for (int32_t time = 0; time < 60000; time += 977) {
            SCOPED_TRACE(::testing::Message() << w << " at " << time);
            one.column = two.column = uint8_t(time / 977 * 2);
            raycast3d::renderSphereScene(one, Canvas::packed(a.data(), w, h), 0.0f, 0.0f, 0.0f, time);
            raycast3d::prepareSphereScene(two, w, h, 0.0f, 0.0f, 0.0f, time);
            shareRows(raycast3d::sphereLatticeRows(two), 3, [&](int first, int end) {
                raycast3d::castSphereLattice(two, {first, end});
            });
            shareRows(raycast3d::sphereCellRows(two), 5, [&](int first, int end) {
                raycast3d::fillSphereCells(two, Canvas::packed(b.data(), w, h), {first, end});
            });
            ASSERT_EQ(a, b);
        }
    }
}

uint64_t hashPixels(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<uint64_t> wholeShowHashes(int resolution) {
    Options o;
    o.headless = true;
    o.showDialog = false;
    o.fps = 4;
    o.resolutionChoice = resolution;
    o.modulePath = std::string(HALVORA_BINARY_DIR) + "/wenmoor.it";
    std::vector<uint64_t> hashes;
    EXPECT_EQ(runPresentation(o,
                              [&](const PresentedFrame& f) {
                                  hashes.push_back(hashPixels(f.screen, size_t(f.width) * f.height));
                                  return true;
                              }),
              0);
    return hashes;
}

TEST(Worker, WholeHeadlessShowHasTheSameFramesOnOneThread) {
    for (const int resolution : {1, 2}) {
        SCOPED_TRACE(resolution);
        const std::vector<uint64_t> shared = wholeShowHashes(resolution);
        forceOneThread(true);
        const std::vector<uint64_t> alone = wholeShowHashes(resolution);
        forceOneThread(false);
        ASSERT_GT(shared.size(), 900u);
        EXPECT_EQ(shared, alone);
    }
}

}  // namespace
}  // namespace halvora::show
