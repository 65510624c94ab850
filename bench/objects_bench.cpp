// The effect objects at 640 x 480: update and draw of one frame (mean and worst), the light rays'
// smoothing, clip draws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "show/stage.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "kernel_forms.h"
#include "../tests/objects/test_peer.h"

namespace {

using halvora::objects::TestPeer;
using namespace halvora::objects;
constexpr int kW = 640, kH = 480;

// Runs frame(i) once per iteration and reports the slowest iteration in ms.
template <typename Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    double worst = 0;
    int32_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame(i++);
        benchmark::ClobberMemory();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start).count());
    }
    state.counters["worst_ms"] = worst;
}

// The light rays at 640 x 480 over a mask with one 40 x 40 occluder.
struct Rays {
    LightRayEffect fx;
    std::vector<uint8_t> mask = std::vector<uint8_t>(76800, 0);
    Rays() {
        for (int y = 100; y < 140; ++y)
            for (int x = 140; x < 180; ++x) mask[size_t(y) * 320 + x] = 1;
        fx.init(kW, kH, mask.data());
    }
};

void BM_LightRays(benchmark::State& state) {
    Rays rays;
    LightRayEffect& fx = rays.fx;
    std::vector<uint32_t> screen(size_t(kW) * kH);
    const bool burst = state.range(0) != 0;
    timeFrames(state, [&](int32_t i) {
        if (burst) fx.turnTo(float(i % 3525) * 0.01f);
        fx.update(burst ? 1 : 0);
        fx.draw(halvora::Canvas::packed(screen.data(), kW, kH));
    });
}
BENCHMARK(BM_LightRays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two smoothing passes of a burst update, on its rays, in each kernel form (portable: one pixel at
// a time; the others two at once).
void BM_SmoothIntensity(benchmark::State& state) {
    const halvora::BenchKernelForm form(state);
    if (!form.runs()) return;
    Rays rays;
    uint8_t* intensity = TestPeer::intensity(rays.fx).get();
    rays.fx.update(1);
    const std::vector<uint8_t> start(intensity, intensity + size_t(kW) * kH);
    timeFrames(state, [&](int32_t) {
        std::copy(start.begin(), start.end(), intensity);
        smoothIntensity(intensity, kW, kH, false);
        smoothIntensity(intensity, kW, kH, true);
    });
}
BENCHMARK(BM_SmoothIntensity)->Apply(halvora::everyKernelForm)->Unit(benchmark::kMillisecond);

// Arg 0: update and draw; arg 1: draw only, of a grid relaxed for a while; arg 2: draw only, through
// the shaded palette (its making included), as the frame loop draws.
void BM_DiffusionWarp(benchmark::State& state) {
    DiffusionWarp warp;
    warp.init();
    std::vector<uint8_t> shadeTable;
    halvora::show::buildShadeTable(shadeTable);
    std::vector<uint8_t> picture(256 * 256);
    std::mt19937 rng(3);
    for (uint8_t& p : picture) p = uint8_t(rng());
    TestPeer::shadeTable(warp) = shadeTable.data();
    TestPeer::picture(warp) = picture.data();
    TestPeer::width(warp) = kW;
    std::vector<uint32_t> screen(size_t(kW) * kH);
    const bool drawOnly = state.range(0) != 0;
    if (drawOnly)
        for (int32_t i = 0; i < 200; ++i) warp.update(1000 + i, 255);
    timeFrames(state, [&](int32_t i) {
        if (!drawOnly) warp.update(1000 + i, 255);
        const halvora::Canvas canvas = halvora::Canvas::packed(screen.data(), kW, kH);
        if (state.range(0) == 2) {
            warp.shadePalette();
            warp.drawShaded(canvas);
        } else {
            warp.draw(canvas);
        }
    });
}
BENCHMARK(BM_DiffusionWarp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Arg 0: copy; arg 1: additive; arg 2: additive in the portable kernel form (one pixel at a time).
void BM_ClipPlayer(benchmark::State& state) {
    ClipPlayer player;
    player.load(1, {});
    std::mt19937 rng(5);
    for (int k = 0; k < TestPeer::frameCount(player); ++k)
        for (size_t p = 0; p < 76800; ++p) TestPeer::frames(player)[size_t(k)].data()[p] = rng() & 0xFFFFFF;
    TestPeer::width(player) = kW;
    TestPeer::height(player) = kH;
    std::vector<uint32_t> screen(size_t(kW) * kH, 0x202020);
    const int64_t form = state.range(0);
    const halvora::KernelFormOverride use(form == 2 ? halvora::KernelForm::portable : halvora::kernelForm());
    const halvora::Canvas target = halvora::Canvas::packed(screen.data(), kW, kH);
    timeFrames(state, [&](int32_t i) {
        if (form == 0) player.draw(target, i);
        else player.drawAdditive(target, i, 180);
    });
}
BENCHMARK(BM_ClipPlayer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
