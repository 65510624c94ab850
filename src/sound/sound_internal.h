// Sound layer internals exposed for tests: which output is in use after FSOUND_Init.
#pragma once
#include "sound/sound.h"

namespace halvora::sound {

// The output FSOUND_Init settled on (Device falls back to Silent when no device opens).
Output activeOutput();

}  // namespace halvora::sound
