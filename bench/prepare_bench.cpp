// Start-up preparation, from START to the first frame: every picture decoded, resampled for the
// resolution, the effect objects built and their clips decoded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "show/stage.h"
#include "show/prepare.h"

namespace {

void startUp(benchmark::State& state) {
    using namespace halvora::show;
    const int w = static_cast<int>(state.range(0));
    const int h = w * 3 / 4;
    std::vector<uint32_t> screen(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        std::fill(screen.begin(), screen.end(), 0u);
        drawLoadingPicture(screen.data(), w, h);
        Stage stage;
        prepareEverything(stage, w, h, nullptr);
        benchmark::DoNotOptimize(stage.pictureSlots[25].data());
        state.PauseTiming();
        destroyEffectObjects(stage);
        releasePictureSlots(stage);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(startUp)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(5);
