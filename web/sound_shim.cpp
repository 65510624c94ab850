// The page's sound instance: the sound layer's module part (libopenmpt) as a WebAssembly instance of
// its own, driven slice by slice from JavaScript. The page's audio worklet runs it (sound_processor.js);
// on the page's thread the program renders through another one (src/sound/module_web.cpp), and the
// page's test renders the span it heard with one to compare.
//
//   p = hs_alloc(size); copy the module's bytes to p; hs_load(p, size); hs_free(p);
//   hs_start(order, row);                    // hs_report(): the start position
//   const int16_t* slice = hs_render(n);     // n (1..kSliceFrames) interleaved stereo frames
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

}  // extern "C"

namespace {
void keep(const halvora::sound::Snapshot& s) {
    report.frames = static_cast<double>(s.frames);
    report.order = s.order;
    report.row = s.row;
    report.ended = s.ended ? 1 : 0;
    for (int c = 0; c < kLevelChannels; ++c) report.levels[c] = s.levels[static_cast<size_t>(c)];
}
}  // namespace

extern "C" {

// The loaded module's order count, channel count and the order it reports once ended.
EMSCRIPTEN_KEEPALIVE int hs_order_count() { return module ? module->orderCount() : 0; }
EMSCRIPTEN_KEEPALIVE int hs_channel_count() { return module ? module->channelCount() : 0; }
EMSCRIPTEN_KEEPALIVE int hs_ended_order() { return module ? module->endedOrder() : halvora::sound::kEndedOrderMin; }
// The orders that can be played (up to the last whose pattern exists and has rows), and the rows of
// the pattern at `order` (0 for a marker, a missing pattern or an order out of range).
EMSCRIPTEN_KEEPALIVE int hs_playable_orders() { return module ? module->playableOrders() : 0; }
EMSCRIPTEN_KEEPALIVE int hs_order_rows(int order) { return module ? module->orderRows(order) : 0; }

// Starts over at (order, row), every instrument's strike reported; the error code. hs_report() then
// holds the start position (no instrument struck).
EMSCRIPTEN_KEEPALIVE int hs_start(int order, int row) {
    report.struck = 0;
    if (!module) return halvora::sound::kErrorUninitialized;
    for (int i = 1; i < halvora::sound::kInstrumentSlots; ++i) module->setTrigger(i, noteStruck, nullptr);
    const int error = module->startAt(order, row);
    keep(module->newest());
    return error;
}

// Song time of the start position, in frames.
EMSCRIPTEN_KEEPALIVE double hs_start_frames() { return module ? static_cast<double>(module->startFrames()) : 0.0; }

// The next `count` frames (1..kSliceFrames; silence once ended, or without a module); hs_report()
// tells what they left.
EMSCRIPTEN_KEEPALIVE const int16_t* hs_render(int count) {
    report.struck = 0;
    if (!module) return slice;
    module->render(slice, count);
    keep(module->newest());
    return slice;
}

EMSCRIPTEN_KEEPALIVE const SliceReport* hs_report() { return &report; }

EMSCRIPTEN_KEEPALIVE int hs_slice_frames() { return kSliceFrames; }

}  // extern "C"
