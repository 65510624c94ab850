// The module in the web program: rendered by the page's sound instance on the page's thread (the
// sound layer's module part with libopenmpt, built as a WebAssembly instance of its own: see
// web/sound_shim.cpp), so that the program carries no libopenmpt. Loading, the start position,
// rendering, the snapshots and the instruments struck are that instance's; the ring and the
// triggers are this side's (module_ring.cpp), as natively. In the worklet's place the instance only
// loads and starts: the worklet renders with its own instance and this side follows it.
//
// Thread contract: the browser's one thread.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>

#include "sound/module.h"

// The native module's player type, which this build never holds (player_ stays null).
namespace openmpt {
class module {};
}  // namespace openmpt

namespace halvora::sound {

namespace {

constexpr int kReportNumbers = 4 + kLevelChannels;  // frames, order, row, ended, levels

// The page's sound instance on its thread: whether there is one; its calls.
EM_JS(int, instanceReady, (), { return window.halvora && window.halvora.soundMain ? 1 : 0; });
EM_JS(int, instanceLoad, (const uint8_t* data, size_t size), {
    return window.halvora.soundMain.load(HEAPU8.subarray(data, data + size));
});
EM_JS(int, instanceStart, (int order, int row), { return window.halvora.soundMain.start(order, row); });
EM_JS(double, instanceStartFrames, (), { return window.halvora.soundMain.startFrames(); });
EM_JS(int, instanceCount, (int which), {
    var s = window.halvora.soundMain;
    return which == 0 ? s.orderCount() : which == 1 ? s.channelCount() : which == 2 ? s.endedOrder() : s.playableOrders();
});
EM_JS(int, instanceOrderRows, (int order), { return window.halvora.soundMain.orderRows(order); });
// Renders `count` frames into `out` (interleaved stereo).
EM_JS(void, instanceRender, (int16_t* out, int count), {
    HEAP16.set(window.halvora.soundMain.render(count), out >> 1);
});
// The latest report into `out` (at most `capacity` numbers); returns the count of numbers.
EM_JS(int, instanceReport, (double* out, int capacity), {
    var r = window.halvora.soundMain.report();
    var n = Math.min(r.length, capacity);
    for (var i = 0; i < n; ++i) HEAPF64[(out >> 3) + i] = r[i];
    return n;
});

constexpr int kReportCapacity = kReportNumbers + 128;

// The latest report as a snapshot, and the instruments struck into `struck`.
Snapshot takeReport(std::vector<int32_t>* struck) {
    double numbers[kReportCapacity];
    const int n = instanceReport(numbers, kReportCapacity);
    Snapshot s;
    if (n < kReportNumbers) return s;
    s.frames = static_cast<int64_t>(numbers[0]);
    s.order = static_cast<int32_t>(numbers[1]);
    s.row = static_cast<int32_t>(numbers[2]);
    s.ended = numbers[3] != 0;
    for (int c = 0; c < kLevelChannels; ++c) s.levels[static_cast<size_t>(c)] = static_cast<float>(numbers[4 + c]);
    if (struck) struck->assign(numbers + kReportNumbers, numbers + n);
    return s;
}

}  // namespace

// The instance probes as it loads (loadMemory); the header alone is not probed here.
int probeModuleHeader(const uint8_t*, size_t size, uint64_t) { return size == 0 ? kErrorFileFormat : kErrorNone; }

Module::~Module() = default;

int Module::orderRows(int32_t order) const { return instanceOrderRows(order); }

int Module::loadFile(const char* name, std::unique_ptr<Module>& out, std::string* reason) {
    out.reset();
    if (reason) reason->clear();
    std::error_code fsError;
    if (!name || !std::filesystem::is_regular_file(name, fsError)) return kErrorFileNotFound;
    const uintmax_t size = std::filesystem::file_size(name, fsError);
    if (fsError) return kErrorFileNotFound;
    if (size > kModuleSizeLimit) {
        std::fprintf(stderr, "%s: %ju bytes, above the %ju MiB limit for a module file\n", name, size,
                     kModuleSizeLimit >> 20);
        return kErrorFileBad;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return kErrorMemory;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) return kErrorFileNotFound;
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(in.gcount()) != size) return kErrorFileBad;
    return loadMemory(data.data(), data.size(), out);
}

int Module::loadMemory(const void* data, size_t size, std::unique_ptr<Module>& out) {
    out.reset();
    if (!data && size != 0) return kErrorInvalidParam;
    if (size == 0) return kErrorFileFormat;
    if (!instanceReady()) return kErrorInit;
    std::unique_ptr<Module> m(new (std::nothrow) Module());
    if (!m) return kErrorMemory;
    if (const int error = m->open(static_cast<const uint8_t*>(data), size); error != kErrorNone) return error;
    out = std::move(m);
    return kErrorNone;
}

int Module::open(const uint8_t* data, size_t size) {
    if (const int error = instanceLoad(data, size); error != kErrorNone) return error;
    orders_ = instanceCount(0);
    channels_ = instanceCount(1);
    endedOrder_ = instanceCount(2);
    playable_ = instanceCount(3);
    if (const int error = instanceStart(0, 0); error != kErrorNone) return error;
    const Snapshot start = takeReport(nullptr);
    resetRing(start.order, start.row);
    return kErrorNone;
}

int Module::startAt(int32_t order, int32_t row) {
    const int error = instanceStart(order, row);
    const Snapshot start = takeReport(nullptr);
    startFrames_ = static_cast<int64_t>(instanceStartFrames());
    rendered_ = 0;
    ended_ = false;
    resetRing(start.order, start.row);
    return error;
}

void Module::render(int16_t* out, int count, std::vector<Trigger>* held) {
    count = std::clamp(count, 0, kSliceFrames);
    if (count == 0) return;
    instanceRender(out, count);
    std::vector<int32_t> struck;
    const Snapshot s = takeReport(&struck);
    rendered_ = s.frames;
    ended_ = s.ended;
    publish(s);
    for (const int32_t instrument : struck) {
        if (instrument < 1 || instrument >= kInstrumentSlots) continue;
        const Trigger& trigger = triggers_[static_cast<size_t>(instrument)];
        if (!trigger.callback) continue;
        if (held) held->push_back(trigger);
        else trigger.fire();
    }
}

}  // namespace halvora::sound
