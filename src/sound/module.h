// A module (IT, XM, S3M, MOD, ... through libopenmpt): probed, loaded, rendered in slices of 16-bit
// stereo at 44.1 kHz, with a snapshot of the position after every slice and the instrument triggers
// of every newly entered row. Needs neither SDL nor a sound server: it builds for a browser's audio
// worklet as it does natively.
//
//   std::unique_ptr<Module> m;
//   if (Module::loadFile("song.it", m) != kErrorNone) ...;   // or loadMemory(bytes, size, m)
//   m->setTrigger(33, onStrike, &flags);                     // onStrike(&flags, 33) on each strike
//   m->startAt(0, 0);
//   int16_t slice[2 * kSliceFrames];
//   m->render(slice, kSliceFrames);                          // slice after slice, on one thread
//   Snapshot now = m->snapshotAt(heardFrames);               // on any thread
//
// Thread contract: render, startAt, setTrigger and the loaders run on one thread at a time (the
// renderer's); snapshotAt, newest and setVolume may be called from any thread at any time. The
// triggers are called on the rendering thread, inside render.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "sound/errors.h"

namespace openmpt {
class module;
}

namespace halvora::sound {

constexpr int kSampleRate = 44100;       // frames per second, stereo
constexpr int kSliceFrames = 256;        // below one tick at tempo 255 (432 frames): no row is skipped
constexpr int kLevelChannels = 10;       // channels whose levels a snapshot keeps
constexpr size_t kSnapshotRingSize = 128;  // covers a device's queue of slices many times over
constexpr int32_t kEndedOrderMin = 41;   // an ended song reports an order past 40 at least
constexpr int kInstrumentSlots = 256;    // instrument numbers 1..255

// A module file of more bytes is refused (kErrorFileBad) before any of it is read: far above any
// real module, and a bound on what one load may allocate.
constexpr uintmax_t kModuleSizeLimit = uintmax_t{64} << 20;

// The position after a slice: frames rendered since the start position when it was taken.
struct Snapshot {
    int64_t frames = 0;
    int32_t order = 0;
    int32_t row = 0;
    std::array<float, kLevelChannels> levels{};  // 0.0 to 1.0; all 0 once ended
    bool ended = false;                           // then order is the ended order and row 0
};

// Called on the rendering thread when a note strikes an instrument that has a trigger.
using TriggerCallback = void (*)(void* user, int instrument);

struct Trigger {
    TriggerCallback callback = nullptr;
    void* user = nullptr;
    int instrument = 0;
    void fire() const { callback(user, instrument); }
};

// kErrorFileFormat when no format claims the first `size` bytes of a module of `total` bytes (an
// empty one included), kErrorNone when one does or the bytes cannot tell yet.
int probeModuleHeader(const uint8_t* data, size_t size, uint64_t total);

class Module {
public:
    // Reads and opens a module file; returns the error code: kErrorFileNotFound (no such file),
    // kErrorFileFormat (no format claims its header, or it is empty), kErrorFileBad (not a regular
    // file, not readable, above the size limit, a read error, or a claimed format that fails to
    // load), kErrorMemory. Where the file is there but cannot be read, `reason` (if given) says so in
    // one line that starts with its name ("song.it: Permission denied"); otherwise it is emptied.
    static int loadFile(const char* name, std::unique_ptr<Module>& out, std::string* reason = nullptr);
    // The same from `size` bytes in memory; the module keeps no reference to them.
    static int loadMemory(const void* data, size_t size, std::unique_ptr<Module>& out);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    int32_t orderCount() const { return orders_; }      // the length of the order list
    // The orders that can be played: up to the last one whose pattern exists and has rows (the list
    // may end in skip markers or name missing patterns, which libopenmpt passes over; a start past
    // the last playable order would play from 0:0). 0 when none can.
    int32_t playableOrders() const { return playable_; }
    // The rows of the pattern at `order`; 0 for a marker, a missing pattern or an order out of range.
    int32_t orderRows(int32_t order) const;
    int32_t channelCount() const { return channels_; }
    int32_t endedOrder() const { return endedOrder_; }  // the order reported once ended

    // Moves to (order, row) (an out-of-range one leaves the position where it was; a marker or a
    // missing pattern moves on to the next playable order, row 0) and starts over there: nothing
    // rendered, the snapshot ring holding the start position alone. Error code.
    int startAt(int32_t order, int32_t row);
    int64_t startFrames() const { return startFrames_; }  // song time of the start position, in frames
    int64_t rendered() const { return rendered_; }        // frames rendered since the start position
    bool ended() const { return ended_; }

    // Volume 0..255 of the whole module, applied from the next slice on.
    void setVolume(int volume) { volume_.store(volume, std::memory_order_relaxed); }
    // The trigger of instrument 1..255 (null callback: none); false for another number.
    bool setTrigger(int instrument, TriggerCallback callback, void* user);

    // Renders `count` (1..kSliceFrames) frames into `out`, interleaved stereo, silence once the song
    // has ended; publishes the snapshot, then fires the triggers of a newly entered row, or appends
    // them to `held` when given. The song ends when libopenmpt returns no frames, wraps back to
    // order 0, row 0, or throws (it gave up on the module).
    void render(int16_t* out, int count, std::vector<Trigger>* held = nullptr);

    // The web page's sound: another instance of this module, in the page's audio worklet, renders
    // the slices; this one follows it. Publishes that instance's snapshot `s` of a slice and fires
    // the triggers of the `count` instruments its newly entered row struck (in the order struck), as
    // render would have. The renderer's thread, in place of render.
    void follow(const Snapshot& s, const int32_t* struck, int count);

    // The latest snapshot taken at or before `frames` (the oldest kept if all are later).
    Snapshot snapshotAt(int64_t frames) const;
    Snapshot newest() const;

private:
    Module() = default;
    int open(const uint8_t* data, size_t size);
    void publish(const Snapshot& s);
    void resetRing(int32_t order, int32_t row);
    void triggerRow(int32_t order, int32_t row, std::vector<Trigger>* held);
    void rememberInstruments(int32_t startOrder, int32_t startRow);

    std::ostream log_{nullptr};  // libopenmpt's messages are dropped
    std::unique_ptr<openmpt::module> player_;
    int32_t channels_ = 0;
    int32_t orders_ = 0;
    int32_t playable_ = 0;
    int32_t endedOrder_ = kEndedOrderMin;
    std::array<Trigger, kInstrumentSlots> triggers_{};
    std::atomic<int> volume_{255};

    // The renderer's own state.
    int64_t rendered_ = 0;
    int64_t startFrames_ = 0;
    int32_t lastOrder_ = -1;
    int32_t lastRow_ = -1;
    bool ended_ = false;
    int appliedVolume_ = 255;
    std::vector<uint8_t> lastInstrument_;  // per channel

    // The snapshot ring, shared with readers under ringLock_.
    mutable std::mutex ringLock_;
    std::array<Snapshot, kSnapshotRingSize> ring_{};
    size_t ringNewest_ = 0;
    size_t ringCount_ = 1;
};

}  // namespace halvora::sound
