// The song's clocks: the one reading of a frame, and the fixed step. The real-time anchors are
// moved by the outputs (song.h); this file reads them.
//
// Thread contract: readClock runs on the frame loop's thread and takes Song::lock (then the
// module's ring lock) once. The fixed step runs on the thread that steps, renderStepAhead possibly
// on a helper thread while the frame is drawn, never both at once.
#pragma once
#include <functional>

#include "sound/song.h"
#include "sound/sound.h"

namespace halvora::sound {

// The clock at the start position: nothing heard, anchored now.
void resetClock(Song& song);
// Order, row, time and levels from one snapshot: the one at the audible position, which `output`
// (null: the fixed step) tells. Levels only while `sounding`.
SongReading readClock(Song& song, const SoundOutput* output, bool sounding);

// Renders the step after `song.fixedSteps` at `fps` ahead, its sound and triggers held back.
void renderStepAhead(Song& song, int fps);
// Moves the clock to the end of that step (rendering it if not yet done), hands its sound to `sink`
// in slices and fires its triggers.
void advanceStep(Song& song, int fps, const std::function<void(const int16_t*, int)>& sink);

}  // namespace halvora::sound
