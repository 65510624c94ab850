// Crossfade and copy over a 640 x 480 buffer against plain memcpy; stretched blits over the screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fx2d/fx2d.h"
#include "fx2d/fx2d_internal.h"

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

template <void (*Crossfade)(int, const uint32_t*, uint32_t*, size_t)>
void BM_Crossfade(benchmark::State& state) {
    Buffers b;
    // The path under test must give the portable path's bytes before it is timed.
    std::vector<uint32_t> expected = b.dst;
    crossfadeBufferPlain(100, b.src.data(), expected.data(), kBytes);
    std::vector<uint32_t> check = b.dst;
    Crossfade(100, b.src.data(), check.data(), kBytes);
    if (check != expected) state.SkipWithError("crossfade paths differ");
    int level = 0;
    for (auto _ : state) {
        Crossfade(level, b.src.data(), b.dst.data(), kBytes);
        level = (level + 1) & 255;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK_TEMPLATE(BM_Crossfade, crossfadeBuffer);
BENCHMARK_TEMPLATE(BM_Crossfade, crossfadeBufferPlain);
#if defined(__SSE2__)
BENCHMARK_TEMPLATE(BM_Crossfade, crossfadeBufferSse2);
#endif
#if defined(__SSE2__) && defined(__GNUC__)
void BM_CrossfadeAvx2(benchmark::State& state) {
    if (!halvora::cpuHasAvx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    BM_Crossfade<crossfadeBufferAvx2>(state);
}
BENCHMARK(BM_CrossfadeAvx2);
#endif

// The overlay's keyed stretch over the screen, and the zoom layers' additive stretch of a 256 x 256
// picture: template argument the public function (AVX2 eights where the processor has it), the
// SSE2 fours or the one-pixel reference form.
// The public entries over every row.
void stretchBlitKeyedWhole(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                           const uint32_t* src, uint32_t* dst, int w, int h) {
    stretchBlitKeyed(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, src, dst, w, h);
}
void stretchAddBlitWhole(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                         const uint32_t* src256, uint32_t* dst, int w, int h, int level) {
    stretchAddBlit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, src256, dst, w, h, level);
}

template <void (*Keyed)(int, int, int, int, int, int, int, int, const uint32_t*, uint32_t*, int, int)>
void BM_StretchBlitKeyed(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Keyed(100, 0, kW - 101, kH - 1, 0, 0, kW - 1, kH - 1, b.src.data(), b.dst.data(), kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK_TEMPLATE(BM_StretchBlitKeyed, stretchBlitKeyedWhole);
BENCHMARK_TEMPLATE(BM_StretchBlitKeyed, stretchBlitKeyedPlain);
BENCHMARK_TEMPLATE(BM_StretchBlitKeyed, stretchBlitKeyedFours);

template <void (*Add)(int, int, int, int, int, int, int, int, const uint32_t*, uint32_t*, int, int, int)>
void BM_StretchAddBlit(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Add(40, 40, 215, 215, 0, 0, kW - 1, kH - 1, b.src.data(), b.dst.data(), kW, kH, 150);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK_TEMPLATE(BM_StretchAddBlit, stretchAddBlitWhole);
BENCHMARK_TEMPLATE(BM_StretchAddBlit, stretchAddBlitPlain);
BENCHMARK_TEMPLATE(BM_StretchAddBlit, stretchAddBlitFours);

}  // namespace
