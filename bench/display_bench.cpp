// Surface conversion of a full 640x480 ScreenBuffer at both depths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/display.h"

namespace {

void convertBench(benchmark::State& state) {
    const int width = 640, height = 480;
    const int depth = int(state.range(0));
    const int pitch = width * depth / 8;
    std::vector<uint32_t> screen(size_t(width) * height);
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = uint32_t(i * 2654435761u);
    std::vector<uint8_t> surface(size_t(pitch) * height);
    // Round trip once before timing: every pixel's bytes land where the layout puts them.
    halvora::display::convertToSurface(screen.data(), width, height, depth, surface.data(), pitch);
    for (size_t i = 0; i < screen.size(); ++i) {
        for (int k = 0; k < depth / 8; ++k) {
            const uint8_t expected = uint8_t(screen[i] >> (8 * k));
            if (surface[i * (depth / 8) + k] != expected) {
                state.SkipWithError("conversion mismatch");
                return;
            }
        }
    }
    for (auto _ : state) {
        halvora::display::convertToSurface(screen.data(), width, height, depth, surface.data(), pitch);
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    state.SetBytesProcessed(state.iterations() * int64_t(surface.size()));
}
BENCHMARK(convertBench)->Arg(32)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace
