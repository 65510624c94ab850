// Surface conversion of a full 640x480 ScreenBuffer at both depths; the surface presenter's scaling of
// a 640x480 frame onto full screens (one thread, the AVX2 form where there is one and the portable one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "display/scale.h"
#include "common/simd.h"

namespace {

// A surface of plan.surfaceWidth x plan.surfaceHeight pixels in bytes, rows pitchBytes apart.
[[maybe_unused]] halvora::Canvas surfaceOf(uint8_t* bytes, const halvora::display::ScalePlan& plan, int pitchBytes) {
    return {reinterpret_cast<uint32_t*>(bytes), plan.surfaceWidth, plan.surfaceHeight, pitchBytes / 4};
}
// scaleRows in its portable form.
[[maybe_unused]] void scaleRowsPortable(const halvora::display::ScalePlan& plan, halvora::ConstCanvas frame,
                                        halvora::Canvas surface, halvora::display::PixelRule rule,
                                        halvora::RowRange rows) {
    const halvora::KernelFormOverride reference(halvora::KernelForm::portable);
    halvora::display::scaleRows(plan, frame, surface, rule, rows);
}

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

// Args: screen width, height, 1 = scaleRows in the chosen kernel form, 0 = the portable form.
void scaleBench(benchmark::State& state) {
    using namespace halvora::display;
    using halvora::ConstCanvas;
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool fast = state.range(2) != 0;
    std::vector<uint32_t> frame(640 * 480);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u);
    const ScalePlan plan = planScale(640, 480, w, h);
    const int pitch = w * 4;
    std::vector<uint8_t> a(size_t(pitch) * h), b(size_t(pitch) * h);
    // Both forms agree before timing.
    scaleRows(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
              surfaceOf(a.data(), plan, pitch), PixelRule{}, {0, plan.rect.height});
    scaleRowsPortable(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
                      surfaceOf(b.data(), plan, pitch), PixelRule{}, {0, plan.rect.height});
    if (a != b) {
        state.SkipWithError("scaling forms differ");
        return;
    }
    for (auto _ : state) {
        if (fast)
            scaleRows(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
                      surfaceOf(a.data(), plan, pitch), PixelRule{}, {0, plan.rect.height});
        else
            scaleRowsPortable(plan, ConstCanvas::packed(frame.data(), plan.frameWidth, plan.frameHeight),
                              surfaceOf(a.data(), plan, pitch), PixelRule{}, {0, plan.rect.height});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(plan.rect.width) * plan.rect.height * 4);
}
BENCHMARK(scaleBench)
    ->Args({1920, 1080, 1})->Args({1920, 1080, 0})->Args({3840, 2160, 1})->Args({3840, 2160, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
