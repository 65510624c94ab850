// The program entry: sound and display start-up, preparation, the frame loop, shutdown.
#include "core/entry.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/core.h"
#include "core/embedded.h"
#include "core/prepare.h"
#include "core/timeline.h"
#include "display/display.h"
#include "picture/picture.h"

namespace halvora::core {

namespace {

double sceneMilliseconds = 0.0;

// CPU time of the calling thread in milliseconds: steady under a loaded machine.
double threadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

double lastSceneMilliseconds() { return sceneMilliseconds; }

const char* soundErrorText(int code) {
    static const char* const texts[] = {
        "No errors",
        "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
        "This command failed because FSOUND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
        "Required Mediaplayer codec is not installed",
    };
    if (code < 0 || code >= static_cast<int>(std::size(texts))) return "Unknown error";
    return texts[code];
}

namespace {

void instrumentCallback33(sound::FMUSIC_MODULE*, unsigned char) {
    instrumentHit33.store(255, std::memory_order_relaxed);
}
void instrumentCallback34(sound::FMUSIC_MODULE*, unsigned char) {
    instrumentHit34.store(255, std::memory_order_relaxed);
}

void clearScreenBuffer() {
    const int n = screenWidth * screenHeight;
    for (int i = 0; i < n; ++i) ScreenBuffer[i] = 0;
}

// Writes the per-frame trace: frame,order,row,time_ms,level,frame_ms.
class TraceWriter {
public:
    explicit TraceWriter(const std::string& path) {
        if (path.empty()) return;
        file_ = std::fopen(path.c_str(), "w");
        if (!file_) std::fprintf(stderr, "halvora: cannot write the trace %s\n", path.c_str());
        else std::fputs("frame,order,row,time_ms,level,frame_ms\n", file_);
    }
    ~TraceWriter() {
        if (file_) std::fclose(file_);
    }
    void write(int64_t frame, double frameMs) {
        if (!file_) return;
        std::fprintf(file_, "%lld,%d,%d,%d,%.9g,%.3f\n", static_cast<long long>(frame), musicClock.order,
                     musicClock.row, musicClock.time, static_cast<double>(musicClock.level), frameMs);
    }

private:
    std::FILE* file_ = nullptr;
};

// Shuts the sound down: stop and free the module, close the library.
void closeSound() {
    sound::FMUSIC_StopSong(songHandle);
    sound::FMUSIC_FreeSong(songHandle);
    songHandle = nullptr;
    sound::FSOUND_Close();
}

}  // namespace

int runPresentation(const Options& options, const FrameObserver& observer, const SoundObserver& soundObserver) {
    // Sound start.
    sound::SoundConfig soundConfig;
    soundConfig.output = options.fps > 0 ? sound::Output::FixedStep
                         : options.headless ? sound::Output::Silent
                                            : sound::Output::Device;
    soundConfig.fps = options.fps;
    soundConfig.startOrder = options.startOrder;
    soundConfig.startRow = options.startRow;
    if (soundObserver) soundConfig.sink = soundObserver;
    sound::configureSound(soundConfig);

    display::DisplayConfig displayConfig;
    displayConfig.headless = options.headless;
    displayConfig.window = options.window;
    displayConfig.showChooser = options.showDialog && !options.headless;
    const std::span<const uint8_t> title = findAsset("raw/title.raw");
    if (title.size() == 768 + 250 * 100) displayConfig.titlePicture = title.data();
    display::configureDisplay(displayConfig);
    display::resolutionChoice = options.resolutionChoice;
    display::depthChoice = options.depthChoice;

    if (sound::FSOUND_GetVersion() < 3.5f)
        display::showMessageBox("fmod version error", soundErrorText(sound::FSOUND_GetError()));
    if (!sound::FSOUND_Init(44100, 32, 2)) {
        display::showMessageBox("fmod init error", soundErrorText(sound::FSOUND_GetError()));
        return 1;
    }
    songHandle = sound::FMUSIC_LoadSong(options.modulePath.c_str());
    if (!songHandle) {
        display::showMessageBox("fmod load error", soundErrorText(sound::FSOUND_GetError()));
        return 1;
    }
    sound::FMUSIC_SetMasterVolume(songHandle, 255);

    // Window and display start.
    display::registerWindowClass();
    if (display::openDisplay() != 0) {
        display::showMessageBox("directx fukfuk error", "cant open");
        closeSound();
        display::closeDisplay();
        return 0;
    }
    screenWidth = display::displayWidth();
    screenHeight = display::displayHeight();
    ScreenBuffer = display::screenBuffer();

    // Loading.
    clearScreenBuffer();
    drawLoadingPicture();
    display::presentFrame();
    EffectObjects effects;
    prepareEverything(effects, [] { display::quitRequested = 0; });

    // Playback.
    instrumentHit33.store(0, std::memory_order_relaxed);
    instrumentHit34.store(0, std::memory_order_relaxed);
    sound::FMUSIC_SetInstCallback(songHandle, instrumentCallback33, 33);
    sound::FMUSIC_SetInstCallback(songHandle, instrumentCallback34, 34);
    sound::FMUSIC_PlaySong(songHandle);
    musicClock.level = 0.0f;

    TraceWriter trace(options.tracePath);
    std::vector<ShotRequest> shots = options.shots;
    const bool fixedStep = options.fps > 0;
    const double stepMs = fixedStep ? 1000.0 / options.fps : 0.0;
    bool observerDone = false;
    using Clock = std::chrono::steady_clock;

    // Frames tile the wall clock: each one starts where the previous one ended.
    Clock::time_point frameStart = Clock::now();
    for (int64_t frame = 0;; ++frame) {
        readMusicClock();
        const double sceneStart = threadCpuMilliseconds();
        runSceneBlocks();
        sceneMilliseconds = threadCpuMilliseconds() - sceneStart;

        const int32_t position = songPosition();
        for (ShotRequest& shot : shots) {
            if (shot.done || position < shot.order * 128 + shot.row) continue;
            shot.done = true;
            std::string error;
            if (!picture::writePngXrgb(shot.path, ScreenBuffer, screenWidth, screenHeight, screenWidth, &error))
                std::fprintf(stderr, "halvora: cannot save %s: %s\n", shot.path.c_str(), error.c_str());
        }
        if (observer && !observer(frame, ScreenBuffer, screenWidth, screenHeight)) observerDone = true;

        display::presentFrame();
        display::pumpMessage();
        clearScreenBuffer();
        if (fixedStep) sound::advanceFixedStep();

        const Clock::time_point frameEnd = Clock::now();
        const double frameMs =
            fixedStep ? stepMs : std::chrono::duration<double, std::milli>(frameEnd - frameStart).count();
        frameStart = frameEnd;
        trace.write(frame, frameMs);

        if (musicClock.order > 40) {
            display::quitRequested = 1;
            break;
        }
        if (display::quitRequested != 0 || observerDone) break;
    }

    // Shutdown.
    releasePictureSlots();
    display::showCursor(true);
    destroyEffectObjects(effects);
    closeSound();
    display::closeDisplay();
    return 0;
}

}  // namespace halvora::core
