// The program entry: start-up, the frame loop and shutdown.
#pragma once
#include <cstdint>
#include <functional>

#include "core/options.h"

namespace halvora::core {

// Called with every presented frame (after the scene blocks, before presentation): frame index,
// the ScreenBuffer and its size. Return false to end the run after this frame.
using FrameObserver = std::function<bool(int64_t frame, const uint32_t* screen, int w, int h)>;

// Receives the rendered sound of a fixed-step run (interleaved stereo 16-bit at 44.1 kHz).
using SoundObserver = std::function<void(const int16_t* frames, int count)>;

// CPU milliseconds the scene blocks of the latest frame took to draw.
double lastSceneMilliseconds();

// The fixed message of a sound library error code ("Unknown error" for codes it does not know).
const char* soundErrorText(int code);

// Runs the whole presentation. Returns the process exit code: 0 for a normal end, a quit or a
// display that could not open; 1 when the sound library cannot start or the module cannot be loaded.
int runPresentation(const Options& options, const FrameObserver& observer = {},
                    const SoundObserver& soundObserver = {});

}  // namespace halvora::core
