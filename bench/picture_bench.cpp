// Picture decoding speed: MPEG-1 intra pictures per second at 320 x 240, the embedded pictures as a
// batch on one and two threads, greyscale and resampling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "assetgen/encoders.h"
#include "assets/embedded.h"
#include "picture/picture.h"

namespace {

using namespace halvora;

// Gradients, a disc, a checkered patch and grain: costs like the art's pictures.
assetgen::RgbImage benchPicture(int width, int height) {
    assetgen::RgbImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const double fx = double(x) / width, fy = double(y) / height, dx = fx - 0.6, dy = fy - 0.45;
            double rgb[3] = {40 + 160 * fx, 60 + 120 * fy, 120 + 80 * std::sin(6.0 * fx + 3.0 * fy)};
            if (dx * dx + dy * dy < 0.04) rgb[0] = 220, rgb[1] = 180, rgb[2] = 40;
            if (x > width / 8 && x < width / 3 && y > height / 2) rgb[0] = rgb[1] = rgb[2] = ((x / 4 + y / 4) % 2) ? 70 : 200;
            const double grain = 8 * std::sin(x * 0.9) * std::cos(y * 0.7) + int(state >> 29) - 4;
            for (int c = 0; c < 3; ++c)
                img.rgb[(size_t(y) * width + x) * 3 + c] = uint8_t(std::fmin(255.0, std::fmax(0.0, rgb[c] + grain)));
        }
    return img;
}

void BM_DecodeIntraPicture320x240(benchmark::State& state) {
    const int qscale = int(state.range(0));
    const std::vector<uint8_t> stream = assetgen::encodeIntraPicture(benchPicture(320, 240), qscale);
    picture::DecodeReport report;
    picture::decodePicture(320, 240, stream.data(), stream.size(), &report);
    if (!report.complete) {
        state.SkipWithError("the stream does not decode completely");
        return;
    }
    for (auto _ : state) {
        picture::Picture p = picture::decodePicture(320, 240, stream.data(), stream.size());
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(stream.size());
}
BENCHMARK(BM_DecodeIntraPicture320x240)->Arg(2)->Arg(4)->Arg(8);

// Every embedded MPEG-1 stream (single pictures and clip frames), as the start-up decodes them.
// Argument: 1 for the calling thread alone, 2 for the calling thread and one more.
void BM_DecodeEmbeddedPictureBatch(benchmark::State& state) {
    std::vector<picture::PictureStream> batch;
    auto add = [&](const char* name) {
        const std::span<const uint8_t> bytes = assets::findAsset(name);
        int w = 0, h = 0;
        if (picture::readPictureSize(bytes.data(), bytes.size(), &w, &h)) batch.push_back({w, h, bytes});
    };
    char name[32];
    for (int slot = 0; slot < 32; ++slot) {
        std::snprintf(name, sizeof name, "pictures/slot%02d.m1v", slot);
        add(name);
    }
    for (int kind = 0; kind < 3; ++kind)
        for (int frame = 0; frame < 64; ++frame) {
            std::snprintf(name, sizeof name, "clips/clip%d_%02d.m1v", kind, frame);
            add(name);
        }
    const picture::BatchThreads threads = state.range(0) == 1 ? picture::BatchThreads::one : picture::BatchThreads::available;
    for (auto _ : state) {
        std::vector<picture::Picture> pictures = picture::decodePictures(batch, threads);
        benchmark::DoNotOptimize(pictures.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(batch.size()));
    state.counters["pictures"] = double(batch.size());
}
BENCHMARK(BM_DecodeEmbeddedPictureBatch)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DecodeGreyRle640x480(benchmark::State& state) {
    assetgen::GreyImage grey{640, 480, std::vector<uint8_t>(640 * 480)};
    const assetgen::RgbImage rgb = benchPicture(640, 480);
    for (size_t i = 0; i < grey.grey.size(); ++i) grey.grey[i] = uint8_t(rgb.rgb[3 * i] & 0xF0);
    const std::vector<uint8_t> file = assetgen::writeGreyPcx(grey);
    for (auto _ : state) {
        picture::Picture p = picture::decodeGreyRle(file.data(), file.size(), 640, 480);
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeGreyRle640x480);

void BM_Resample320x240To640x480(benchmark::State& state) {
    picture::Picture source = picture::makePicture(320, 240);
    for (size_t i = 0; i < source.pixelCount(); ++i) source.data()[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    for (auto _ : state) {
        picture::Picture slot = picture::makePicture(320, 240);
        std::copy(source.data(), source.data() + source.pixelCount(), slot.data());
        picture::resamplePicture(slot, 320, 240, 640, 480);
        benchmark::DoNotOptimize(slot.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Resample320x240To640x480);

}  // namespace
