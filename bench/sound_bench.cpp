// Sound layer throughput: fixed-step rendering of a ten-channel module against plain libopenmpt.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "assetgen/itwriter.h"
#include "sound/sound.h"

namespace {

using namespace halvora;

// Four 128-row patterns of ten channels, a note every four rows on each, speed 6 at tempo 125.
std::vector<uint8_t> benchModule() {
    assetgen::ItModule m;
    m.title = "bench";
    m.orders = {0, 0, 0, 0};
    assetgen::ItSample sine;
    sine.name = "sine";
    for (int i = 0; i < 441; ++i) sine.data.push_back(static_cast<int16_t>(20000 * std::sin(i * 2 * std::numbers::pi / 441)));
    sine.loopStart = 0;
    sine.loopEnd = 441;
    m.samples = {sine};
    for (int i = 1; i <= 34; ++i) {
        assetgen::ItInstrument instrument;
        instrument.name = std::to_string(i);
        instrument.sample = 1;
        m.instruments.push_back(instrument);
    }
    assetgen::ItPattern p;
    p.rows = 128;
    p.channels = 10;
    p.cells.resize(128 * 10);
    for (int row = 0; row < 128; row += 4)
        for (int c = 0; c < 10; ++c)
            p.at(row, c) = {static_cast<uint8_t>(49 + (row / 4 + c) % 24), static_cast<uint8_t>(1 + (row + c) % 34), 48, 0, 0};
    m.patterns = {p};
    return assetgen::writeIt(m);
}

void noteHit(void*, int) {}

void BM_FixedStepSecond(benchmark::State& state) {
    const std::string path = "/tmp/halvora-sound-bench.it";
    const std::vector<uint8_t> bytes = benchModule();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    sound::SoundConfig config;
    config.output = sound::Output::FixedStep;
    config.fps = 60;
    if (!sound::openOutput(config)) return state.SkipWithError("init failed");
    sound::Song* song = sound::loadSong(path.c_str());
    std::remove(path.c_str());
    if (!song) return state.SkipWithError("load failed");
    sound::setInstrumentCallback(song, 33, noteHit, nullptr);
    sound::playSong(song);
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            const sound::SongReading reading = sound::readSong(song);
            benchmark::DoNotOptimize(reading);
            if (reading.order > 40) sound::playSong(song);
            sound::advanceFixedStep();
        }
    }
    state.SetItemsProcessed(state.iterations() * 44100);
    sound::freeSong(song);
    sound::closeOutput();
}
BENCHMARK(BM_FixedStepSecond)->Unit(benchmark::kMillisecond);

void BM_LibopenmptSecond(benchmark::State& state) {
    const std::vector<uint8_t> bytes = benchModule();
    std::ostream log(nullptr);
    openmpt::module player(bytes, log);
    player.set_repeat_count(-1);
    player.ctl_set_integer("dither", 0);
    int16_t slice[2 * 256];
    for (auto _ : state) {
        for (int done = 0; done < 44100; done += 256)
            benchmark::DoNotOptimize(player.read_interleaved_stereo(44100, std::min(256, 44100 - done), slice));
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_LibopenmptSecond)->Unit(benchmark::kMillisecond);

}  // namespace
