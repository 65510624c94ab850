// Crossfade and copy over a 640 x 480 buffer against plain memcpy; stretched blits over the screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fx2d/fx2d.h"
#include "kernel_forms.h"

namespace {

using namespace halvora::fx2d;

constexpr int kW = 640, kH = 480;
constexpr size_t kBytes = size_t(kW) * kH * 4;

struct Buffers {
    std::vector<uint32_t> src = std::vector<uint32_t>(size_t(kW) * kH);
    std::vector<uint32_t> dst = std::vector<uint32_t>(size_t(kW) * kH);
    Buffers() {
        std::mt19937 rng(1);
        // About one source word in five is 0, as in the pictures the blits meet.
        for (uint32_t& s : src) s = rng() % 5 == 0 ? 0u : rng();
        for (uint32_t& d : dst) d = rng();
    }
};

void BM_Memcpy(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        std::memcpy(b.dst.data(), b.src.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy);

void BM_CopyBuffer(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        copyBuffer(b.src.data(), b.dst.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_CopyBuffer);

// crossfadeBuffer in each kernel form, which must give the portable form's bytes before it is timed.
void BM_Crossfade(benchmark::State& state) {
    Buffers b;
    std::vector<uint32_t> expected = b.dst;
    {
        const halvora::KernelFormOverride reference(halvora::KernelForm::portable);
        crossfadeBuffer(100, b.src.data(), expected.data(), kBytes);
    }
    const halvora::BenchKernelForm form(state);
    if (!form.runs()) return;
    std::vector<uint32_t> check = b.dst;
    crossfadeBuffer(100, b.src.data(), check.data(), kBytes);
    if (check != expected) state.SkipWithError("crossfade forms differ");
    int level = 0;
    for (auto _ : state) {
        crossfadeBuffer(level, b.src.data(), b.dst.data(), kBytes);
        level = (level + 1) & 255;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Crossfade)->Apply(halvora::everyKernelForm);

// The overlay's keyed stretch over the screen, and the zoom layers' additive stretch of a 256 x 256
// picture, in each kernel form.
void BM_StretchBlitKeyed(benchmark::State& state) {
    Buffers b;
    const halvora::BenchKernelForm form(state);
    if (!form.runs()) return;
    const halvora::ConstCanvas source = halvora::ConstCanvas::packed(b.src.data(), kW, kH);
    const halvora::Canvas target = halvora::Canvas::packed(b.dst.data(), kW, kH);
    for (auto _ : state) {
        stretchBlitKeyed({100, 0, kW - 101, kH - 1}, {0, 0, kW - 1, kH - 1}, source, target);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_StretchBlitKeyed)->Apply(halvora::everyKernelForm);

void BM_StretchAddBlit(benchmark::State& state) {
    Buffers b;
    const halvora::BenchKernelForm form(state);
    if (!form.runs()) return;
    const halvora::Canvas target = halvora::Canvas::packed(b.dst.data(), kW, kH);
    for (auto _ : state) {
        stretchAddBlit({40, 40, 215, 215}, {0, 0, kW - 1, kH - 1}, b.src.data(), target, 150);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_StretchAddBlit)->Apply(halvora::everyKernelForm);

}  // namespace
