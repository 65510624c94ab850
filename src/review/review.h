// Review tools around the presentation, each a headless run of the same show: video capture with
// sound, the contact sheet, the bench.
#pragma once
#include "show/options.h"

namespace halvora::review {

using show::Options;

// --capture FILE with --fps N: BASE.y4m + BASE.wav (FILE without one of those gets both), or FILE.mp4 /
// FILE.mkv through ffmpeg; extensions matched in any case. Returns the exit code.
int runCapture(const Options& options);

// --contact-sheet FILE.png: one labelled thumbnail per order from one deterministic run.
int runContactSheet(const Options& options);

// --bench: every order's scene drawing time (thread CPU time) at both resolutions, as a table on stdout.
int runBench(const Options& options);

}  // namespace halvora::review
