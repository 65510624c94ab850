// Command-line parsing: every option, its value checks and the usage text.
#include "show/options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace halvora::show {

namespace {

bool parseInt(std::string_view text, int lo, int hi, int* out) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < lo || value > hi) return false;
    *out = value;
    return true;
}

// "ORDER[:ROW]" with order 0..255 and row 0..127.
bool parsePosition(std::string_view text, int* order, int* row) {
    const size_t colon = text.find(':');
    *row = 0;
    if (colon == std::string_view::npos) return parseInt(text, 0, 255, order);
    return parseInt(text.substr(0, colon), 0, 255, order) && parseInt(text.substr(colon + 1), 0, 127, row);
}

}  // namespace

const char* usageText() {
    return "usage: halvora [options]\n"
           "  --mode 640x480|320x240      preset the chooser's resolution\n"
           "  --depth 32|24               preset the chooser's depth\n"
           "  --no-dialog                 use the preset without showing the chooser\n"
           "  --window                    a window instead of full screen\n"
           "  --presenter auto|surface|renderer\n"
           "                              how frames reach the window: our own scaling into its surface,\n"
           "                              or SDL's renderer (auto: the renderer where it has a GPU);\n"
           "                              HALVORA_PRESENTER in the environment does the same\n"
           "  --headless                  no window, no chooser, no audio device\n"
           "  --calm                      the calm show: at most two flashes (and two red ones) a second anywhere\n"
           "  --fps N                     fixed-step clock: deterministic, as fast as the CPU allows\n"
           "  --audio-latency MS          the sound is heard MS ms later than measured (-1000..1000)\n"
           "  --start ORDER[:ROW]         begin playback at that position\n"
           "  --module PATH               another module file (default: wenmoor.it in the working directory,\n"
           "                              beside the program or in its ../share/halvora)\n"
           "  --trace FILE.csv            one line per frame: frame,order,row,time_ms,level,frame_ms,wall_ms\n"
           "  --shot ORDER:ROW:FILE.png   save the first frame at or after that position (repeatable)\n"
           "  --capture FILE              with --fps: video and sound (.y4m + .wav, or .mp4/.mkv via ffmpeg)\n"
           "  --capture-scale K           enlarge captured frames K times (nearest neighbour)\n"
           "  --contact-sheet FILE.png    one thumbnail per order, in a grid\n"
           "  --bench                     time every scene at both resolutions and print a table\n"
           "  --help, --version\n";
}

bool parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
    auto fail = [&](const std::string& message) {
        *error = message;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string_view v;
        if (arg == "--help" || arg == "-h") {
            o->help = true;
        } else if (arg == "--version") {
            o->version = true;
        } else if (arg == "--no-dialog") {
            o->showDialog = false;
        } else if (arg == "--window") {
            o->window = true;
        } else if (arg == "--headless") {
            o->headless = true;
        } else if (arg == "--bench") {
            o->bench = true;
        } else if (arg == "--calm") {
            o->calm = true;
        } else if (arg == "--presenter") {
            if (!value(&v)) return fail("--presenter needs a value");
            if (v != "auto" && v != "surface" && v != "renderer")
                return fail("--presenter must be auto, surface or renderer, not '" + std::string(v) + "'");
            o->presenter = std::string(v);
        } else if (arg == "--mode") {
            if (!value(&v)) return fail("--mode needs a value");
            if (v == "640x480") o->resolutionChoice = 1;
            else if (v == "320x240") o->resolutionChoice = 2;
            else return fail("--mode must be 640x480 or 320x240, not '" + std::string(v) + "'");
        } else if (arg == "--depth") {
            if (!value(&v)) return fail("--depth needs a value");
            if (v == "32") o->depthChoice = 32;
            else if (v == "24") o->depthChoice = 24;
            else return fail("--depth must be 32 or 24, not '" + std::string(v) + "'");
        } else if (arg == "--fps") {
            if (!value(&v) || !parseInt(v, 1, 1000, &o->fps)) return fail("--fps needs a number from 1 to 1000");
        } else if (arg == "--audio-latency") {
            if (!value(&v) || !parseInt(v, -1000, 1000, &o->audioLatencyMs))
                return fail("--audio-latency needs milliseconds from -1000 to 1000");
        } else if (arg == "--start") {
            if (!value(&v) || !parsePosition(v, &o->startOrder, &o->startRow))
                return fail("--start needs ORDER[:ROW] (order 0..255, row 0..127)");
        } else if (arg == "--module") {
            if (!value(&v) || v.empty()) return fail("--module needs a path");
            o->modulePath = std::string(v);
            o->moduleGiven = true;
        } else if (arg == "--trace") {
            if (!value(&v) || v.empty()) return fail("--trace needs a file name");
            o->tracePath = std::string(v);
        } else if (arg == "--shot") {
            if (!value(&v)) return fail("--shot needs ORDER:ROW:FILE.png");
            const size_t first = v.find(':');
            const size_t second = first == std::string_view::npos ? first : v.find(':', first + 1);
            ShotRequest shot;
            if (second == std::string_view::npos || second + 1 >= v.size() ||
                !parseInt(v.substr(0, first), 0, 255, &shot.order) ||
                !parseInt(v.substr(first + 1, second - first - 1), 0, 127, &shot.row))
                return fail("--shot needs ORDER:ROW:FILE.png");
            shot.path = std::string(v.substr(second + 1));
            o->shots.push_back(shot);
        } else if (arg == "--capture") {
            if (!value(&v) || v.empty()) return fail("--capture needs a file name");
            o->capturePath = std::string(v);
        } else if (arg == "--capture-scale") {
            if (!value(&v) || !parseInt(v, 1, 8, &o->captureScale)) return fail("--capture-scale needs a number from 1 to 8");
        } else if (arg == "--contact-sheet") {
            if (!value(&v) || v.empty()) return fail("--contact-sheet needs a file name");
            o->contactSheetPath = std::string(v);
        } else {
            return fail("unknown option '" + std::string(arg) + "'");
        }
    }
    if (!o->capturePath.empty() && o->fps == 0) return fail("--capture needs --fps N");
    // One review tool per run; the bench's two runs have no single trace or shot.
    const struct {
        bool on;
        const char* name;
    } tools[] = {{!o->capturePath.empty(), "--capture"}, {!o->contactSheetPath.empty(), "--contact-sheet"},
                 {o->bench, "--bench"}, {o->bench && !o->tracePath.empty(), "--trace"},
                 {o->bench && !o->shots.empty(), "--shot"}};
    const char* first = nullptr;
    for (const auto& tool : tools) {
        if (!tool.on) continue;
        if (first) return fail(std::string(first) + " and " + tool.name + " cannot be used together");
        first = tool.name;
    }
    return true;
}

bool checkEnvironment(const char* threads, std::string* error) {
    int count = 0;
    if (threads == nullptr || parseInt(threads, 1, 1024, &count)) return true;
    *error = "HALVORA_THREADS must be a number of threads from 1 to 1024, not '" + std::string(threads) + "'";
    return false;
}

}  // namespace halvora::show
