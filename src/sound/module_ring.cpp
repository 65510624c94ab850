// The module's parts that need no libopenmpt: the snapshot ring, the triggers and following another
// instance's rendering. Shared by every build of the module (natively, in the page's sound instance
// and in the web program, which renders through that instance).
#include <algorithm>

#include "sound/module.h"

namespace halvora::sound {

bool Module::setTrigger(int instrument, TriggerCallback callback, void* user) {
    if (instrument < 1 || instrument >= kInstrumentSlots) return false;
    triggers_[static_cast<size_t>(instrument)] = Trigger{callback, user, instrument};
    return true;
}

void Module::resetRing(int32_t order, int32_t row) {
    std::lock_guard<std::mutex> guard(ringLock_);
    ring_[0] = Snapshot{0, order, row, {}, false};
    ringNewest_ = 0;
    ringCount_ = 1;
}

void Module::publish(const Snapshot& s) {
    std::lock_guard<std::mutex> guard(ringLock_);
    ringNewest_ = (ringNewest_ + 1) % kSnapshotRingSize;
    ring_[ringNewest_] = s;
    ringCount_ = std::min(ringCount_ + 1, kSnapshotRingSize);
}

Snapshot Module::snapshotAt(int64_t frames) const {
    std::lock_guard<std::mutex> guard(ringLock_);
    size_t i = ringNewest_;
    for (size_t n = 1; n < ringCount_ && ring_[i].frames > frames; ++n)
        i = (i + kSnapshotRingSize - 1) % kSnapshotRingSize;
    return ring_[i];
}

Snapshot Module::newest() const {
    std::lock_guard<std::mutex> guard(ringLock_);
    return ring_[ringNewest_];
}

void Module::follow(const Snapshot& s, const int32_t* struck, int count) {
    rendered_ = s.frames;
    ended_ = s.ended;
    publish(s);
    for (int i = 0; i < count; ++i) {
        const int32_t instrument = struck[i];
        if (instrument < 1 || instrument >= kInstrumentSlots) continue;
        const Trigger& trigger = triggers_[static_cast<size_t>(instrument)];
        if (trigger.callback) trigger.fire();
    }
}

}  // namespace halvora::sound
