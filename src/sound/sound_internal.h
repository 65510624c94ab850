// Sound layer internals exposed for tests: the output in use, the device path on SDL's dummy
// driver, and a time source in place of the steady clock.
#pragma once
#include <chrono>

#include "sound/sound.h"

namespace halvora::sound {

// The output openOutput settled on (Device falls back to Silent when no device opens).
Output activeOutput();

// SDL's dummy audio driver counts as no device (it paces badly) unless this is set before openOutput;
// tests set it to run the device path on a machine without a sound card.
void allowDummyAudioDriver(bool allow);

// The real-time clocks read `now` instead of the steady clock (null: the steady clock again).
void useTimeSource(std::chrono::steady_clock::time_point (*now)());

}  // namespace halvora::sound
