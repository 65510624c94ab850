// The command line of halvora.
#pragma once
#include <string>
#include <vector>

namespace halvora::show {

// One --shot ORDER:ROW:FILE.png; which shots were taken is the shot writer's own state.
struct ShotRequest {
    int order = 0;
    int row = 0;
    std::string path;
};

struct Options {
    int resolutionChoice = 1;     // --mode: 1 = 640x480, 2 = 320x240
    int depthChoice = 32;         // --depth
    bool showDialog = true;       // --no-dialog clears it
    bool window = false;          // --window
    std::string presenter;        // --presenter auto|surface|renderer; empty: not given
    bool headless = false;        // --headless
    int fps = 0;                  // --fps N: fixed-step clock; 0 = real time
    int audioLatencyMs = 0;       // --audio-latency MS: sound heard this much later than the output reports
    int startOrder = 0;           // --start ORDER[:ROW]
    int startRow = 0;
    std::string modulePath = "wenmoor.it";  // --module (else this name, looked for as module_lookup.h says)
    bool moduleGiven = false;     // --module was on the command line
    std::string tracePath;        // --trace
    std::vector<ShotRequest> shots;  // --shot ORDER:ROW:FILE.png
    std::string capturePath;      // --capture FILE (with --fps)
    int captureScale = 1;         // --capture-scale K
    std::string contactSheetPath; // --contact-sheet FILE.png
    bool bench = false;           // --bench
    bool calm = false;            // --calm: the show with its flashes limited
    bool help = false;
    bool version = false;
};

// Parses argv. On a bad command line returns false and sets `error` to a one-line message.
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// Checks the environment's settings (HALVORA_THREADS, given here); false with a one-line `error`.
bool checkEnvironment(const char* threads, std::string* error);

// The usage text (several lines, ends with a newline).
const char* usageText();

}  // namespace halvora::show
