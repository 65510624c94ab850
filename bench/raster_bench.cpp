// The triangle fillers on screen-sized triangles and on sprite-band rectangles at 640 x 480.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fx2d/fx2d.h"
#include "raster/raster.h"

namespace {

using namespace halvora::raster;
using halvora::Canvas;

constexpr int kW = 640, kH = 480;

struct Scene {
    std::vector<uint32_t> texture = std::vector<uint32_t>(256 * 256);
    std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(kW) * kH, 0);
    Scene() {
        resetEdgeTable();
        std::mt19937 rng(2);
        for (uint32_t& t : texture) t = rng() & 0x003F3F3F;
    }
};

// Half the screen: the triangle below the diagonal, with texture coordinates stretched over it.
const RasterVertex kA{0, 0, 0, 0, 0}, kB{kW - 1, 0, 0, 255 << 16, 0}, kC{0, kH - 1, 0, 0, 255 << 16};
constexpr int64_t kPixels = int64_t(kW) * kH / 2;

void BM_FillFlatAdd(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        fillFlatAdd(kA, kB, kC, Canvas::packed(s.screen.data(), kW, kH), 0x030201, 200);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_FillFlatAdd);

void BM_FillTexturedAdd(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        fillTexturedAdd(kA, kB, kC, Canvas::packed(s.screen.data(), kW, kH), s.texture.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_FillTexturedAdd);

void BM_FillTexturedAddLevel(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        fillTexturedAddLevel(kA, kB, kC, Canvas::packed(s.screen.data(), kW, kH), s.texture.data(), 180);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_FillTexturedAddLevel);

// A rotated sprite band half the screen across, as the flash sprites draw it.
void BM_SpriteBand(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        halvora::fx2d::drawSpriteBand(0, 128, 320, 240, 0.4f, 0.3f, s.texture.data(), 200,
                                      Canvas::packed(s.screen.data(), kW, kH));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteBand);

}  // namespace
