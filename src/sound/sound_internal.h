// Sound layer internals exposed for tests: the output in use, and the device path on SDL's dummy driver.
#pragma once
#include "sound/sound.h"

namespace halvora::sound {

// The output openOutput settled on (Device falls back to Silent when no device opens).
Output activeOutput();

// SDL's dummy audio driver counts as no device (it paces badly) unless this is set before openOutput;
// tests set it to run the device path on a machine without a sound card.
void allowDummyAudioDriver(bool allow);

}  // namespace halvora::sound
