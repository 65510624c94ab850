// The program entry: sound and display start-up, preparation, the frame loop, shutdown.
#include "core/entry.h"

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/core.h"
#include "core/output_file.h"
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

// Writes the per-frame trace: frame,order,row,time_ms,level,frame_ms. A write error is reported once,
// when it happens, and ends the run.
class TraceWriter {
public:
    // False (message given) when the file cannot be created.
    bool open(const std::string& path) {
        path_ = path;
        if (path.empty()) return true;
        file_ = std::fopen(path.c_str(), "w");
        if (!file_) return fail(errno);
        return check(std::fputs("frame,order,row,time_ms,level,frame_ms\n", file_) >= 0);
    }
    ~TraceWriter() { close(); }
    bool write(int64_t frame, double frameMs) {
        if (!file_) return ok_;
        return check(std::fprintf(file_, "%lld,%d,%d,%d,%.9g,%.3f\n", static_cast<long long>(frame), musicClock.order,
                                  musicClock.row, musicClock.time, static_cast<double>(musicClock.level), frameMs) > 0);
    }
    // Flushes and closes; false when anything could not be written.
    bool close() {
        if (!file_) return ok_;
        const bool flushed = std::fflush(file_) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (ok_ && !flushed) fail(flushError);
        else if (ok_ && !closed) fail(errno);
        return ok_;
    }

private:
    bool check(bool written) {
        if (!written && ok_) fail(errno);
        return ok_;
    }
    bool fail(int error) {
        std::fprintf(stderr, "halvora: cannot write the trace %s\n", systemError(path_, error).c_str());
        ok_ = false;
        return false;
    }
    std::string path_;
    std::FILE* file_ = nullptr;
    bool ok_ = true;
};

// The --shot files: probed before the show, written at their positions, reported when never reached.
class ShotTaker {
public:
    explicit ShotTaker(const std::vector<ShotRequest>& shots) : shots_(shots) {
        for (const ShotRequest& shot : shots_) files_.emplace_back(shot.path);
    }
    bool probe() {
        for (OutputFile& file : files_) {
            std::string error;
            if (!file.probe(&error)) {
                std::fprintf(stderr, "halvora: cannot write the shot %s\n", error.c_str());
                return false;
            }
        }
        return true;
    }
    // Saves every shot whose position the frame has reached; false once one could not be saved.
    bool take(int32_t position, const uint32_t* screen, int w, int h) {
        for (ShotRequest& shot : shots_) {
            if (shot.done || position < songPosition(shot.order, shot.row)) continue;
            shot.done = true;
            std::string error;
            if (!picture::writePngXrgb(shot.path, screen, w, h, w, &error)) {
                std::fprintf(stderr, "halvora: cannot save %s: %s\n", shot.path.c_str(), error.c_str());
                ok_ = false;
            }
        }
        return ok_;
    }
    // After the show: every shot taken, or a message for each one that was not (and its probe file removed).
    bool finish() {
        for (size_t i = 0; i < shots_.size(); ++i) {
            if (shots_[i].done) continue;
            std::fprintf(stderr, "halvora: the show ended before %d:%d; %s was not written\n", shots_[i].order,
                         shots_[i].row, shots_[i].path.c_str());
            files_[i].discard();
            ok_ = false;
        }
        return ok_;
    }

private:
    std::vector<ShotRequest> shots_;
    std::vector<OutputFile> files_;
    bool ok_ = true;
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
    // Output files first: nothing is played or drawn for a run whose results cannot be kept.
    TraceWriter trace;
    ShotTaker shots(options.shots);
    if (!trace.open(options.tracePath) || !shots.probe()) return 1;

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
        sound::FSOUND_Close();
        return 1;
    }
    const int orders = sound::FMUSIC_GetNumOrders(songHandle);
    if (options.startOrder >= orders) {
        std::fprintf(stderr, "halvora: --start %d is past the end of %s, which has %d orders (0 to %d)\n",
                     options.startOrder, options.modulePath.c_str(), orders, orders - 1);
        closeSound();
        return 2;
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

    const bool fixedStep = options.fps > 0;
    const double stepMs = fixedStep ? 1000.0 / options.fps : 0.0;
    bool observerDone = false;
    bool outputsOk = true;
    using Clock = std::chrono::steady_clock;

    // Frames tile the wall clock: each one starts where the previous one ended.
    Clock::time_point frameStart = Clock::now();
    for (int64_t frame = 0;; ++frame) {
        readMusicClock();
        const double sceneStart = threadCpuMilliseconds();
        runSceneBlocks();
        sceneMilliseconds = threadCpuMilliseconds() - sceneStart;

        outputsOk &= shots.take(songPosition(), ScreenBuffer, screenWidth, screenHeight);
        if (observer && !observer(frame, ScreenBuffer, screenWidth, screenHeight)) observerDone = true;

        display::presentFrame();
        display::pumpMessage();
        clearScreenBuffer();
        if (fixedStep) sound::advanceFixedStep();

        const Clock::time_point frameEnd = Clock::now();
        const double frameMs =
            fixedStep ? stepMs : std::chrono::duration<double, std::milli>(frameEnd - frameStart).count();
        frameStart = frameEnd;
        outputsOk &= trace.write(frame, frameMs);

        if (musicClock.order > 40) {
            display::quitRequested = 1;
            break;
        }
        if (display::quitRequested != 0 || observerDone || !outputsOk) break;
    }

    // Shutdown.
    releasePictureSlots();
    display::showCursor(true);
    destroyEffectObjects(effects);
    closeSound();
    display::closeDisplay();
    outputsOk &= trace.close();
    outputsOk &= shots.finish();
    return outputsOk ? 0 : 1;
}

}  // namespace halvora::core
