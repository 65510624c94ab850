// The calm show's limiter on a 640 x 480 frame: the worst flicker (every pixel at a transition or
// held, every frame), a still picture (every pixel quiet) and a red flicker; each with the
// four-at-a-time form and with the portable form alone. Rows are shared with the worker as in the
// show; HALVORA_THREADS=1 measures one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernel_forms.h"
#include "show/calm.h"

namespace {

using halvora::BenchKernelForm;
using halvora::Canvas;
using halvora::KernelForm;
using halvora::show::CalmLimiter;

constexpr int kW = 640, kH = 480;

// Frame k of a pattern: 0 black and white noise flickering every frame, 1 a still gradient,
// 2 red against green, swapped every frame.
void paint(std::vector<uint32_t>& frame, int pattern, int k) {
    uint32_t seed = 7;
    for (size_t i = 0; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t noise = (seed >> 8) & 0x3F3F3Fu;
        switch (pattern) {
            case 0: frame[i] = k % 2 ? 0xC0C0C0u + noise : noise; break;
            case 1: frame[i] = 0x203040u + uint32_t(i % kW) / 4 + (uint32_t(i / kW) / 4 << 8); break;
            default: frame[i] = (k + int(i % 2)) % 2 ? 0xFF0000u : 0x008000u; break;
        }
    }
}

void BM_CalmLimiter(benchmark::State& state) {
    const BenchKernelForm form(state);
    if (!form.runs()) return;
    const int pattern = int(state.range(1));
    CalmLimiter limiter;
    std::vector<std::vector<uint32_t>> frames(2, std::vector<uint32_t>(size_t(kW) * kH));
    paint(frames[0], pattern, 0);
    paint(frames[1], pattern, 1);
    std::vector<uint32_t> screen(size_t(kW) * kH);
    int32_t timeMs = 0;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen = frames[size_t(k % 2)];
        state.ResumeTiming();
        limiter.apply(Canvas::packed(screen.data(), kW, kH), timeMs);
        benchmark::ClobberMemory();
        timeMs += 17;
        ++k;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_CalmLimiter)
    ->ArgNames({"form", "pattern"})
    ->ArgsProduct({{int64_t(KernelForm::portable), int64_t(KernelForm::sse2)}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
