// The page's sound instance: the sound layer's module part (libopenmpt) as a WebAssembly instance of
// its own, driven slice by slice from JavaScript. The page's audio worklet runs it (sound_processor.js)
// and the page's test renders the same span with it on the main thread to compare with what was heard.
//
//   p = hs_alloc(size); copy the module's bytes to p; hs_load(p, size); hs_free(p);
//   hs_start(order, row);
//   const int16_t* slice = hs_render();      // kSliceFrames interleaved stereo frames
//   const SliceReport* r = hs_report();      // the snapshot after that slice and the instruments struck
//
// Thread contract: one instance, one thread (the worklet's, or the page's for the test).
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sound/module.h"

namespace {

using halvora::sound::kLevelChannels;
using halvora::sound::kSliceFrames;

constexpr int kMaxStruck = 128;  // more than a row's channels (IT has 64)

// What one slice left, read by the JavaScript side at fixed offsets (checked below).
struct SliceReport {
    double frames;   // frames rendered since the start position, this slice included
    int32_t order;   // position after the slice (the ended order once ended)
    int32_t row;
    int32_t ended;   // 1 once the song has ended
    int32_t struck;  // instruments struck by the row this slice entered
    float levels[kLevelChannels];
    int32_t instruments[kMaxStruck];
};
static_assert(offsetof(SliceReport, order) == 8 && offsetof(SliceReport, struck) == 20 &&
              offsetof(SliceReport, levels) == 24 && offsetof(SliceReport, instruments) == 24 + 4 * kLevelChannels);

std::unique_ptr<halvora::sound::Module> module;
int16_t slice[2 * kSliceFrames];
SliceReport report;

void noteStruck(void*, int instrument) {
    if (report.struck < kMaxStruck) report.instruments[report.struck++] = instrument;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* hs_alloc(size_t size) { return std::malloc(size); }
EMSCRIPTEN_KEEPALIVE void hs_free(void* p) { std::free(p); }

// Loads the module from `size` bytes (copied); returns the sound layer's error code.
EMSCRIPTEN_KEEPALIVE int hs_load(const void* data, size_t size) {
    return halvora::sound::Module::loadMemory(data, size, module);
}

// Starts over at (order, row), every instrument's strike reported; the error code.
EMSCRIPTEN_KEEPALIVE int hs_start(int order, int row) {
    if (!module) return halvora::sound::kErrorUninitialized;
    for (int i = 1; i < halvora::sound::kInstrumentSlots; ++i) module->setTrigger(i, noteStruck, nullptr);
    return module->startAt(order, row);
}

// Song time of the start position, in frames.
EMSCRIPTEN_KEEPALIVE double hs_start_frames() { return module ? static_cast<double>(module->startFrames()) : 0.0; }

// The next slice (silence once ended, or without a module); hs_report() tells what it left.
EMSCRIPTEN_KEEPALIVE const int16_t* hs_render() {
    report.struck = 0;
    if (!module) return slice;
    module->render(slice, kSliceFrames);
    const halvora::sound::Snapshot s = module->newest();
    report.frames = static_cast<double>(s.frames);
    report.order = s.order;
    report.row = s.row;
    report.ended = s.ended ? 1 : 0;
    for (int c = 0; c < kLevelChannels; ++c) report.levels[c] = s.levels[static_cast<size_t>(c)];
    return slice;
}

EMSCRIPTEN_KEEPALIVE const SliceReport* hs_report() { return &report; }

EMSCRIPTEN_KEEPALIVE int hs_slice_frames() { return kSliceFrames; }

}  // extern "C"
