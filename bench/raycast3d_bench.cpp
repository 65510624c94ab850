// The sphere scene: one frame at 320 x 240 and 640 x 480 with the music time advancing; the cell
// fill alone; one ray.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "show/stage.h"
#include "common/worker.h"
#include "raycast3d/raycast3d.h"
#include "common/simd.h"

namespace {

using namespace halvora::raycast3d;
using halvora::Canvas;
using halvora::KernelForm;
using halvora::kernelForm;
using halvora::KernelFormOverride;

struct SceneInputs {
    std::vector<uint32_t> texture = std::vector<uint32_t>(256 * 256);
    std::vector<uint8_t> shadeTable;
    SphereScene scene;
    SceneInputs() {
        std::mt19937 rng(7);
        for (uint32_t& t : texture) t = rng() & 0xFFFFFF;
        halvora::show::buildShadeTable(shadeTable);
        scene.texture = texture.data();
        scene.shadeTable = shadeTable.data();
        scene.column = 40;
    }
};

// Frames of the sphere scene, wall time: range(1) picks one thread with the one-ray form (0), one
// thread in the chosen kernel form (1: four rays at once with avx2), or rows shared with the worker as the show draws
// them (2).
void BM_RenderSphereScene(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4;
    const int64_t form = state.range(1);
    SceneInputs inputs;
    const KernelFormOverride use(form == 0 ? KernelForm::portable : kernelForm());
    std::vector<uint32_t> screen(size_t(w) * h);
    int32_t time = 40000;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (form < 2) {
            renderSphereScene(inputs.scene, Canvas::packed(screen.data(), w, h), 0.0f, 0.0f, 0.0f, time);
        } else {
            SphereScene& scene = inputs.scene;
            prepareSphereScene(scene, w, h, 0.0f, 0.0f, 0.0f, time);
            halvora::shareRows(sphereLatticeRows(scene), 4, [&](int first, int end) {
                castSphereLattice(scene, {first, end});
            });
            halvora::shareRows(sphereCellRows(scene), 8, [&](int first, int end) {
                fillSphereCells(scene, Canvas::packed(screen.data(), scene.width, scene.height), {first, end});
            });
        }
        benchmark::ClobberMemory();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start).count());
        time += 16;
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_RenderSphereScene)
    ->ArgsProduct({{320, 640}, {0, 1, 2}})
    ->ArgNames({"width", "form"})
    ->Unit(benchmark::kMillisecond);

// The cell fill of one frame alone, from a lattice cast once: range(1) 0 one pixel at a time (the
// portable form), 1 the chosen form (two cells at once with avx2).
void BM_FillSphereCells(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4;
    SceneInputs inputs;
    std::vector<uint32_t> screen(size_t(w) * h);
    renderSphereScene(inputs.scene, Canvas::packed(screen.data(), w, h), 0.0f, 0.0f, 0.0f, 40000);
    const KernelFormOverride use(state.range(1) == 0 ? KernelForm::portable : kernelForm());
    for (auto _ : state) {
        fillSphereCells(inputs.scene, Canvas::packed(screen.data(), inputs.scene.width, inputs.scene.height),
                        {0, sphereCellRows(inputs.scene)});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillSphereCells)
    ->ArgsProduct({{320, 640}, {0, 1}})
    ->ArgNames({"width", "form"})
    ->Unit(benchmark::kMillisecond);

void BM_CastRay(benchmark::State& state) {
    SceneInputs inputs;
    std::vector<uint32_t> screen(640 * 480);
    renderSphereScene(inputs.scene, Canvas::packed(screen.data(), 640, 480), 0.0f, 0.0f, 0.0f, 40000);
    int col = 0, row = 4;
    for (auto _ : state) {
        benchmark::DoNotOptimize(castRay(inputs.scene, col, row));
        col = col == 640 ? 0 : col + 4;
        row = col == 0 ? (row == 480 ? 4 : row + 4) : row;
    }
}
BENCHMARK(BM_CastRay);

}  // namespace
