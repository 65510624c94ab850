// Frame time of each scene block at 640 x 480 over the rows of one of its orders: mean (the
// reported time) and worst frame (counter worst_ms), on the real pictures and clips.
// Frames are timed on the thread's CPU clock so that a busy machine does not show as slow frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "show/stage.h"
#include "show/prepare.h"
#include "show/timeline.h"
#include "show/timeline_internal.h"
#include "kernel_forms.h"

namespace halvora::show::timeline {
namespace {

picture::Picture patterned(int w, int h, uint32_t seed) {
    picture::Picture p = picture::makePicture(w, h);
    for (size_t i = 0; i < p.pixelCount(); ++i) {
        const uint32_t v = (static_cast<uint32_t>(i) + seed) * 2654435761u;
        p.data()[i] = (v >> 7) % 5 == 0 ? 0 : (v >> 8) & 0x00FFFFFFu;
    }
    return p;
}

// The stage of a 640 x 480 run, prepared from the embedded assets as at start-up, and released again
// at the end of the benchmark.
struct Scene {
    std::vector<uint32_t> screen = std::vector<uint32_t>(640 * 480, 0);
    Stage stage;
    Frame frame{MusicClock{}, screen.data(), 640, 480};

    Scene() { prepareEverything(stage, 640, 480, nullptr); }
    ~Scene() {
        destroyEffectObjects(stage);
        releasePictureSlots(stage);
    }
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs one block frame after frame through the rows of `order`, the song time advancing by a
// 60 Hz frame and the level swinging, a hit pending in every frame.
void runBlock(benchmark::State& state, void (*block)(const Frame&, Stage&), int32_t order) {
    Scene scene;
    double worst = 0.0;
    int32_t frame = 0;
    for (auto _ : state) {
        MusicClock& clock = scene.frame.clock;
        clock.order = order;
        clock.row = frame % 128;
        clock.time = order * 7000 + frame * 16;
        clock.level = static_cast<float>(0.2 + 0.6 * ((frame % 16) / 15.0));
        scene.stage.hits.hit33.store(255, std::memory_order_relaxed);
        const double start = threadSeconds();
        block(scene.frame, scene.stage);
        const double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        benchmark::DoNotOptimize(scene.screen.data());
        ++frame;
    }
    state.counters["worst_ms"] = worst * 1000.0;
}

#define TIMELINE_BENCH(block, order)                                                  \
    BENCHMARK_CAPTURE(runBlock, block##_order##order, block, order)                   \
        ->UseManualTime()                                                             \
        ->Unit(benchmark::kMillisecond)                                               \
        ->MinTime(0.3)

TIMELINE_BENCH(runOpeningClip, 3);
TIMELINE_BENCH(runDiffusionWarp, 30);
TIMELINE_BENCH(runLightRays, 9);
TIMELINE_BENCH(runSphereScene, 12);
TIMELINE_BENCH(runSecondClip, 18);
TIMELINE_BENCH(runFlashSprites, 17);
TIMELINE_BENCH(runClosingClip, 30);
TIMELINE_BENCH(runWordStrip, 0);
TIMELINE_BENCH(runSpinningQuads, 2);
TIMELINE_BENCH(runOverlayComposite, 6);
TIMELINE_BENCH(runSlidingSquare, 6);
TIMELINE_BENCH(runSpinningArrows, 27);
TIMELINE_BENCH(runPicturePairCrossfade, 23);
TIMELINE_BENCH(runZoomLayers, 21);
TIMELINE_BENCH(runPictureFade, 15);

// The white overlay alone over a 640 x 480 screen, the song position moving on, in each kernel form.
void BM_WhiteOverlay(benchmark::State& state) {
    const BenchKernelForm form(state);
    if (!form.runs()) return;
    const picture::Picture overlay = patterned(640, 480, 11);
    std::vector<uint32_t> work(640 * 480, 0x00102030);
    int32_t position = 0;
    for (auto _ : state) {
        whiteOverlay(overlay.data(), Canvas::packed(work.data(), 640, 480), position);
        position = (position + 1) % (42 * 128);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_WhiteOverlay)->Apply(everyKernelForm);

}  // namespace
}  // namespace halvora::show::timeline
