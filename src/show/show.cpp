// The presentation's phases: start-up in order, one frame per step, shutdown in order.
#include "show/show.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>
#include <ctime>
#include <span>
#include <string>
#include <thread>

#include "assets/embedded.h"
#include "show/calm.h"
#include "show/module_lookup.h"
#include "show/stop.h"
#include "show/prepare.h"
#include "show/timeline.h"
#include "common/worker.h"
#include "display/display.h"
#include "raster/raster.h"

namespace halvora::show {

namespace {

using Clock = std::chrono::steady_clock;

// A real-time run without a display still shows its clock at a display's rate.
constexpr Clock::duration kDisplayPeriod = std::chrono::microseconds(16667);
// Clock read to presentation before any frame was measured: about one frame's drawing and present.
constexpr Clock::duration kDefaultPresentDelay = std::chrono::milliseconds(8);

// CPU time of the calling thread in milliseconds: steady under a loaded machine.
double threadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}


}  // namespace

struct Show::State {
    State(const Options& o, FrameObserver f, SoundObserver a, FrameEndObserver e)
        : options(o), observer(std::move(f)), soundObserver(std::move(a)), endObserver(std::move(e)) {}

    Options options;
    FrameObserver observer;
    SoundObserver soundObserver;
    FrameEndObserver endObserver;
    Stage stage;
    sound::Song* song = nullptr;  // the playing module
    MusicClock clock;
    bool calm = false;           // the calm show: the limiter runs on every finished frame
    CalmLimiter calmLimiter;
    uint32_t* screen = nullptr;
    int width = 0;
    int height = 0;

    bool soundOpen = false;
    bool displayOpen = false;
    bool playing = false;
    bool finished = false;
    int exitCode = 0;

    int64_t frameIndex = 0;
    // The first frame is drawn over the loading picture; every later one starts from black.
    bool clearBeforeDrawing = false;
    Clock::time_point frameStart;
    Clock::time_point nextFrameDue;                 // headless real time: when the next frame may start
    Clock::duration presentDelay = kDefaultPresentDelay;  // clock read to presentation, smoothed

    // How far ahead of now the clock reads the song: the frame is seen presentDelay after the read,
    // less what the user says the sound output adds beyond what it reports.
    int clockLeadMicroseconds() const {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(presentDelay).count()) -
               options.audioLatencyMs * 1000;
    }
    // Smooths the delay over about eight frames; a single stall moves it little.
    void notePresentDelay(Clock::duration measured) {
        presentDelay += (measured - presentDelay) / 8;
    }
    // Waits until the next display-rate tick; a run that fell behind by more than a frame starts anew.
    void pace() {
        nextFrameDue += kDisplayPeriod;
        const Clock::time_point now = Clock::now();
        if (nextFrameDue < now - kDisplayPeriod) nextFrameDue = now;
        std::this_thread::sleep_until(nextFrameDue);
    }

    // The preparation as the worker's background task while the window opens (started and not yet
    // joined), and what it threw (memory exhaustion), thrown again on this thread once it is joined.
    struct Preparing {
        State* state = nullptr;
        int width = 0, height = 0;
        std::exception_ptr failure;
        void operator()() {
            try {
                state->prepareStage(width, height);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    } preparingTask;
    bool preparing = false;
    void joinPreparing() {
        if (!preparing) return;
        finishBackground();
        preparing = false;
        if (preparingTask.failure) std::rethrow_exception(std::exchange(preparingTask.failure, nullptr));
    }

    // Start-up phases; each returns false (exitCode set, messages given) when the show cannot run.
    void configureDisplay();
    bool startSound();
    bool chooseMode();
    void startPreparing();
    void prepareStage(int w, int h);
    bool openDisplay();
    void prepare();
    void startPlayback();
    void closeSound();
    void shutdown();
};

bool Show::State::startSound() {
    sound::SoundConfig soundConfig;
    soundConfig.output = options.fps > 0 ? sound::Output::FixedStep
                         : options.headless ? sound::Output::Silent
                                            : sound::Output::Device;
    soundConfig.fps = options.fps;
    soundConfig.startOrder = options.startOrder;
    soundConfig.startRow = options.startRow;
    if (soundObserver) soundConfig.sink = soundObserver;

    if (sound::layerVersion() < 3.5f)
        display::showMessageBox(sound::kVersionErrorCaption, sound::errorText(sound::soundError()));
    if (!sound::openOutput(soundConfig)) {
        display::showMessageBox(sound::kInitErrorCaption, sound::errorText(sound::soundError()));
        exitCode = 1;
        return false;
    }
    soundOpen = true;
    const ModuleChoice module = chooseModule(options);
    if (module.path.empty()) {
        display::showMessageBox(sound::kLoadErrorCaption, module.failure.c_str());
        exitCode = 1;
        return false;
    }
    song = sound::loadSong(module.path.c_str());
    if (!song) {
        // A file that is there but cannot be read names itself and why in a second sentence.
        std::string text = sound::errorText(sound::soundError());
        if (*sound::soundErrorReason() != '\0') text += std::string(". ") + sound::soundErrorReason();
        display::showMessageBox(sound::kLoadErrorCaption, text.c_str());
        exitCode = 1;
        return false;
    }
    const int orders = sound::songOrderCount(song);
    if (orders == 0) {
        std::fprintf(stderr, "halvora: %s has no orders to play\n", options.modulePath.c_str());
        exitCode = 1;
        return false;
    }
    if (options.startOrder >= orders) {
        if (orders == 1)
            std::fprintf(stderr, "halvora: --start %d is past the end of %s, which has 1 order (0)\n", options.startOrder,
                         options.modulePath.c_str());
        else
            std::fprintf(stderr, "halvora: --start %d is past the end of %s, which has %d orders (0 to %d)\n",
                         options.startOrder, options.modulePath.c_str(), orders, orders - 1);
        exitCode = 2;
        return false;
    }
    // An order that is a marker or names a missing pattern starts at the next playable one, row 0.
    const int rows = sound::songOrderRows(song, options.startOrder);
    if (rows > 0 && options.startRow >= rows) {
        std::fprintf(stderr, "halvora: --start %d:%d is past the end of order %d of %s, which has %d rows (0 to %d)\n",
                     options.startOrder, options.startRow, options.startOrder, options.modulePath.c_str(), rows, rows - 1);
        exitCode = 2;
        return false;
    }
    sound::setSongVolume(song, 255);
    return true;
}

// Before anything can fail: message boxes need to know whether a display may be used.
void Show::State::configureDisplay() {
    display::DisplayConfig displayConfig;
    displayConfig.headless = options.headless;
    displayConfig.window = options.window;
    displayConfig.showChooser = options.showDialog && !options.headless;
    displayConfig.vsync = options.fps == 0;
    if (!options.presenter.empty()) display::parsePresenter(options.presenter.c_str(), &displayConfig.presenter);
    const std::span<const uint8_t> title = assets::findAsset("raw/title.raw");
    if (title.size() == 768 + 250 * 100) displayConfig.titlePicture = title.data();
    display::configureDisplay(displayConfig);
    display::presetChoice(options.resolutionChoice, options.depthChoice);
    display::presetCalm(options.calm);
}

// The display's failure path: its message box, and exit code 0 (a display that cannot open is not an error of the run).
static bool displayFailed(int& exitCode) {
    display::showMessageBox(display::kOpenErrorCaption, display::kOpenErrorText);
    exitCode = 0;
    return false;
}

bool Show::State::chooseMode() {
    display::startWindowEvents();
    displayOpen = true;
    return display::chooseDisplayMode() == 0 || displayFailed(exitCode);
}

// Everything the show needs before its first frame depends only on the chosen size, so it is
// prepared as the worker's background task while the main thread opens the window (tens to hundreds
// of milliseconds on a desktop); on one thread it is prepared after the loading picture is shown.
void Show::State::startPreparing() {
    const int w = display::chosenWidth(), h = display::chosenHeight();
    if (w == 0 || !workerEnabled()) return;
    preparingTask = Preparing{this, w, h, nullptr};
    preparing = true;
    startBackground(preparingTask);
}

// Everything before the first frame; a quit asked for before the mask is built is forgotten.
void Show::State::prepareStage(int w, int h) {
    prepareEverything(stage, w, h, [] { display::setQuitRequested(false); });
}

bool Show::State::openDisplay() {
    if (display::openDisplay() != 0) {
        joinPreparing();
        return displayFailed(exitCode);
    }
    width = display::displayWidth();
    height = display::displayHeight();
    screen = display::screenBuffer();
    return true;
}

void Show::State::prepare() {
    const auto drawLoadingScreen = [this] {
        std::fill(screen, screen + static_cast<size_t>(width) * height, 0u);
        drawLoadingPicture(screen, width, height);
    };
    drawLoadingScreen();
    display::presentFrame();
    // The first frame is drawn over the loading picture, in whichever buffer the display hands out now.
    screen = display::screenBuffer();
    drawLoadingScreen();
    if (preparing) {
        joinPreparing();
        // The preparation emptied the worker's EdgeTable; the frame loop draws with this one's.
        raster::resetEdgeTable();
    } else {
        prepareStage(width, height);
    }
}

void Show::State::startPlayback() {
    stage.hits.hit33.store(0, std::memory_order_relaxed);
    stage.hits.hit34.store(0, std::memory_order_relaxed);
    sound::setInstrumentCallback(song, 33, noteInstrumentHit, &stage.hits);
    sound::setInstrumentCallback(song, 34, noteInstrumentHit, &stage.hits);
    sound::playSong(song);
    // The preparation's thread has finished with the worker: presenting may share rows with it now.
    display::setRowSharer(shareRowsThrough);
    clock.level = 0.0f;
    playing = true;
    // From the first frame on, a stop signal ends the show after the frame in hand.
    setStopGraceful(true);
    frameStart = Clock::now();
    nextFrameDue = frameStart;
}

// Stops and frees the module, closes the sound library.
void Show::State::closeSound() {
    if (song) {
        sound::stopSong(song);
        sound::freeSong(song);
        song = nullptr;
    }
    if (soundOpen) sound::closeOutput();
    soundOpen = false;
}

void Show::State::shutdown() {
    if (playing) {
        releasePictureSlots(stage);
        display::showCursor(true);
        destroyEffectObjects(stage);
        playing = false;
    }
    closeSound();
    if (displayOpen) display::closeDisplay();
    displayOpen = false;
}

Show::Show(const Options& options, FrameObserver observer, SoundObserver sound, FrameEndObserver ended)
    : state_(std::make_unique<State>(options, std::move(observer), std::move(sound), std::move(ended))) {}

Show::~Show() { finish(); }

bool Show::start() {
    State& s = *state_;
    s.configureDisplay();
    if (!s.startSound() || !s.chooseMode()) return false;
    s.calm = display::calmChoice();
    s.startPreparing();
    if (!s.openDisplay()) return false;
    s.prepare();
    s.startPlayback();
    return true;
}

bool Show::step() {
    State& s = *state_;
    if (!s.playing) return false;
    const bool fixedStep = s.options.fps > 0;
    const Clock::time_point clockRead = Clock::now();
    if (!fixedStep) sound::setClockLead(s.clockLeadMicroseconds());
    readMusicClock(sound::readSong(s.song), s.clock);
    // A fixed-step run renders the sound of the next step while this frame is drawn.
    if (fixedStep) startBackground(sound::renderFixedStepAhead);
    const Frame frame{s.clock, s.screen, s.width, s.height, sound::readSong(s.song).time};
    // A presented buffer comes back black, unless the frame's first block overwrites all of it.
    if (s.clearBeforeDrawing && !firstBlockCoversScreen(frame, s.stage)) {
        shareRows(s.height, 64, [&](int first, int end) {
            std::fill(s.screen + static_cast<size_t>(first) * s.width, s.screen + static_cast<size_t>(end) * s.width, 0u);
        });
    }
    const double sceneStart = threadCpuMilliseconds();
    const Clock::time_point sceneWallStart = Clock::now();
    runSceneBlocks(frame, s.stage);
    if (s.calm) s.calmLimiter.apply(frame.canvas(), s.clock.time);
    const double sceneMs = threadCpuMilliseconds() - sceneStart;
    const double sceneWallMs = std::chrono::duration<double, std::milli>(Clock::now() - sceneWallStart).count();

    const bool observerDone =
        s.observer && !s.observer(PresentedFrame{s.frameIndex, s.screen, s.width, s.height, s.clock, sceneMs, sceneWallMs});

    display::presentFrame();
    s.screen = display::screenBuffer();
    const Clock::time_point presented = display::presentedAt();
    s.notePresentDelay(presented - clockRead);
    s.clearBeforeDrawing = true;
    display::pumpMessage();
    if (fixedStep) {
        finishBackground();
        sound::advanceFixedStep();
    }
    else if (s.options.headless) s.pace();

    // Frames tile the wall clock: each one starts where the previous one ended.
    const Clock::time_point frameEnd = Clock::now();
    const double frameMs = fixedStep ? 1000.0 / s.options.fps
                                     : std::chrono::duration<double, std::milli>(frameEnd - s.frameStart).count();
    s.frameStart = frameEnd;
    const double wallMs = std::chrono::duration<double, std::milli>(presented.time_since_epoch()).count();
    const bool endObserverDone =
        s.endObserver && !s.endObserver(FrameTiming{s.frameIndex, s.clock, frameMs, wallMs});
    ++s.frameIndex;

    if (s.clock.order > kLastOrder) {
        display::setQuitRequested(true);
        return false;
    }
    return !display::quitRequested() && !observerDone && !endObserverDone && stopSignal() == 0;
}

int Show::finish() {
    State& s = *state_;
    if (s.finished) return s.exitCode;
    s.finished = true;
    const bool ran = s.playing;
    s.shutdown();
    if (ran && stopSignal() != 0) s.exitCode = stopExitCode(stopSignal());
    return s.exitCode;
}

const MusicClock& Show::clock() const { return state_->clock; }

int runPresentation(const Options& options, const FrameObserver& observer, const SoundObserver& sound,
                    const FrameEndObserver& ended) {
    Show show(options, observer, sound, ended);
    if (show.start())
        while (show.step()) {
        }
    return show.finish();
}

}  // namespace halvora::show
