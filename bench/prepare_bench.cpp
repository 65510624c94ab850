// Start-up preparation, from START to the first frame: every picture decoded, resampled for the
// resolution, the effect objects built and their clips decoded.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/core.h"
#include "core/prepare.h"

namespace {

void startUp(benchmark::State& state) {
    using namespace halvora::core;
    screenWidth = static_cast<int32_t>(state.range(0));
    screenHeight = screenWidth * 3 / 4;
    std::vector<uint32_t> screen(static_cast<size_t>(screenWidth) * screenHeight);
    ScreenBuffer = screen.data();
    for (auto _ : state) {
        std::fill(screen.begin(), screen.end(), 0u);
        drawLoadingPicture();
        EffectObjects effects;
        prepareEverything(effects, nullptr);
        benchmark::DoNotOptimize(pictureSlots[25].data());
        state.PauseTiming();
        destroyEffectObjects(effects);
        releasePictureSlots();
        state.ResumeTiming();
    }
    ScreenBuffer = nullptr;
}

}  // namespace

BENCHMARK(startUp)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(5);
