// The sound layer on small IT modules: triggers, clocks, end latch, levels, start position, load errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "assetgen/itwriter.h"
#include "test_modules.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

namespace halvora::sound {
namespace {

using assetgen::ItCell;
using assetgen::ItModule;

// A file of this test process (tests may run in parallel), removed at the end of the test.
std::vector<std::string> writtenFiles;
std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + "/halvora-sound-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    writtenFiles.push_back(path);
    return path;
}

std::atomic<int32_t> hit33{0};
std::atomic<int32_t> hit34{0};
void onHit(void* user, int) { static_cast<std::atomic<int32_t>*>(user)->store(255, std::memory_order_relaxed); }

struct Position {
    int order;
    int row;
    bool operator==(const Position&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Position& p) {
        return out << "(" << p.order << ", " << p.row << ")";
    }
};

// What one presentation frame reads.
struct FrameRead {
    int order;
    int row;
    int time;
    float vu[10];
    bool hit33;
    bool hit34;
    int64_t frames;  // frames passed to the sink before this read
    uint64_t soundHash;
    bool operator==(const FrameRead& o) const {
        return order == o.order && row == o.row && time == o.time && std::memcmp(vu, o.vu, sizeof vu) == 0 &&
               hit33 == o.hit33 && hit34 == o.hit34 && frames == o.frames && soundHash == o.soundHash;
    }
};

class SoundTest : public testing::Test {
protected:
    void TearDown() override {
        if (song) freeSong(song);
        closeOutput();
        for (const std::string& path : writtenFiles) std::remove(path.c_str());
        writtenFiles.clear();
    }

    // Initialises the output, loads the module and starts it with both callbacks registered.
    void start(const ItModule& module, SoundConfig config) {
        hit33 = 0;
        hit34 = 0;
        sinkFrames = 0;
        peak = 0;
        soundHash = 1469598103934665603ull;
        config.sink = [this](const int16_t* frames, int count) {
            sinkFrames += count;
            for (int i = 0; i < 2 * count; ++i) {
                soundHash = (soundHash ^ static_cast<uint16_t>(frames[i])) * 1099511628211ull;
                peak = std::max(peak, std::abs(int{frames[i]}));
            }
        };
        
        ASSERT_TRUE(openOutput(config));
        song = loadSong(writeFile("song.it", assetgen::writeIt(module)).c_str());
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(setSongVolume(song, 255));
        ASSERT_TRUE(setInstrumentCallback(song, 33, onHit, &hit33));
        ASSERT_TRUE(setInstrumentCallback(song, 34, onHit, &hit34));
        ASSERT_TRUE(playSong(song));
    }

    // Reads the clock as the frame loop does, consumes the flags, then advances one frame.
    FrameRead step() {
        FrameRead r{};
        const SongReading reading = readSong(song);
        r.row = reading.row;
        r.order = reading.order;
        r.time = reading.time;
        for (int c = 9; c >= 0; --c) r.vu[c] = reading.levels[c];
        r.hit33 = hit33.exchange(0) != 0;
        r.hit34 = hit34.exchange(0) != 0;
        r.frames = sinkFrames;
        r.soundHash = soundHash;
        advanceFixedStep();
        return r;
    }

    std::vector<FrameRead> runFixedStep(const ItModule& module, int fps, int frames, int startOrder = 0,
                                        int startRow = 0) {
        SoundConfig config;
        config.output = Output::FixedStep;
        config.fps = fps;
        config.startOrder = startOrder;
        config.startRow = startRow;
        start(module, config);
        std::vector<FrameRead> trace;
        for (int k = 0; k < frames; ++k) trace.push_back(step());
        return trace;
    }

    Song* song = nullptr;
    int64_t sinkFrames = 0;
    uint64_t soundHash = 0;
    int peak = 0;
};

std::vector<Position> hitsOf(const std::vector<FrameRead>& trace, bool FrameRead::*flag) {
    std::vector<Position> hits;
    for (const FrameRead& r : trace)
        if (r.*flag) hits.push_back({r.order, r.row});
    return hits;
}

TEST_F(SoundTest, InstrumentStrikesSetTheFlagOncePerStrike) {
    const std::vector<FrameRead> trace = runFixedStep(strikeModule({0, 0}), 50, 120);
    EXPECT_EQ(hitsOf(trace, &FrameRead::hit33), (std::vector<Position>{{0, 2}, {0, 6}, {1, 2}, {1, 6}}));
    EXPECT_EQ(hitsOf(trace, &FrameRead::hit34), (std::vector<Position>{{0, 4}, {1, 4}}));
}

TEST_F(SoundTest, StartPositionBeginsAtThatRowAndItsSongTime) {
    const std::vector<FrameRead> trace = runFixedStep(strikeModule({0, 0}), 50, 30, 1, 4);
    EXPECT_EQ(trace[0].order, 1);
    EXPECT_EQ(trace[0].row, 4);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(trace[k].time, 1200 + 20 * k) << "frame " << k;
    // Row 2 is never played; the note without an instrument number on row 6 still plays instrument 33.
    EXPECT_EQ(hitsOf(trace, &FrameRead::hit33), (std::vector<Position>{{1, 6}}));
    EXPECT_EQ(hitsOf(trace, &FrameRead::hit34), (std::vector<Position>{{1, 4}}));
}

class FixedStepClockTest : public SoundTest, public testing::WithParamInterface<int> {};

TEST_P(FixedStepClockTest, FrameKReadsAfterExactlyItsShareOfFrames) {
    const int fps = GetParam();
    const std::vector<FrameRead> trace = runFixedStep(strikeModule({0, 0}), fps, 3 * fps);
    for (int k = 0; k < static_cast<int>(trace.size()); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const int64_t frames = int64_t{k} * 44100 / fps;
        EXPECT_EQ(trace[k].frames, frames);
        EXPECT_EQ(trace[k].time, frames * 1000 / 44100);
        if (fps == 50) {
            EXPECT_EQ(trace[k].time, 20 * k);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FixedStepClockTest, testing::Values(50, 60, 23));

TEST_F(SoundTest, FixedStepRunsAreIdentical) {
    const std::vector<FrameRead> first = runFixedStep(strikeModule({0, 0}), 60, 150);
    TearDown();
    song = nullptr;
    const std::vector<FrameRead> second = runFixedStep(strikeModule({0, 0}), 60, 150);
    EXPECT_TRUE(first == second);
    EXPECT_NE(first.back().soundHash, first.front().soundHash);
}

// The next step rendered ahead on another thread, as the frame loop does while it draws: every
// reading and the sink stay as they were until the step advances, and the run is the plain run.
TEST_F(SoundTest, RenderingAheadShowsNothingUntilTheStepAdvances) {
    const std::vector<FrameRead> plain = runFixedStep(strikeModule({0, 0}), 60, 150);
    TearDown();
    song = nullptr;
    SoundConfig config;
    config.output = Output::FixedStep;
    config.fps = 60;
    start(strikeModule({0, 0}), config);
    const auto peek = [&] {
        const SongReading reading = readSong(song);
        FrameRead r{reading.order, reading.row, reading.time, {}, hit33 != 0, hit34 != 0, sinkFrames, soundHash};
        for (int c = 0; c < 10; ++c) r.vu[c] = reading.levels[c];
        return r;
    };
    std::vector<FrameRead> ahead;
    for (int k = 0; k < 150; ++k) {
        const FrameRead before = peek();
        std::thread(renderFixedStepAhead).join();
        ASSERT_TRUE(peek() == before) << "frame " << k;
        ahead.push_back(step());
    }
    EXPECT_TRUE(ahead == plain);
}

TEST_F(SoundTest, EndOfSongLatchesPastTheLastOrderWithSilentLevels) {
    // Two orders of 16 rows end after 84672 frames, during frame 96 at 50 fps.
    const std::vector<FrameRead> trace = runFixedStep(strikeModule({0, 0}), 50, 130);
    size_t end = 0;
    while (end < trace.size() && trace[end].order < 41) ++end;
    ASSERT_GE(end, 96u);
    ASSERT_LE(end, 98u);
    for (size_t k = 0; k < end; ++k) EXPECT_LE(trace[k].order, 1);
    for (size_t k = end; k < trace.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_GE(trace[k].order, 41);
        for (float v : trace[k].vu) EXPECT_EQ(v, 0.0f);
        EXPECT_FALSE(trace[k].hit33 || trace[k].hit34);
    }
    EXPECT_GT(trace.back().time, trace[end].time);
}

TEST_F(SoundTest, ChannelLevelsStayWithinZeroToOne) {
    const std::vector<FrameRead> trace = runFixedStep(loudModule(), 50, 40);
    float loudest = 0.0f;
    for (const FrameRead& r : trace) {
        for (float v : r.vu) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
            loudest = std::max(loudest, v);
        }
    }
    EXPECT_GT(loudest, 0.9f);
}

TEST_F(SoundTest, MasterVolumeScalesTheOutput) {
    const struct {
        int volume;
        double lo, hi;  // peak relative to full volume
    } cases[] = {{255, 1.0, 1.0}, {128, 0.45, 0.55}, {0, 0.0, 0.0}};
    int full = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume));
        SoundConfig config;
        config.output = Output::FixedStep;
        config.fps = 50;
        start(strikeModule({0}), config);
        ASSERT_TRUE(setSongVolume(song, c.volume));
        for (int k = 0; k < 20; ++k) step();
        if (c.volume == 255) full = peak;
        ASSERT_GT(full, 0);
        EXPECT_GE(peak, c.lo * full);
        EXPECT_LE(peak, c.hi * full);
        TearDown();
        song = nullptr;
    }
}

TEST_F(SoundTest, SilentOutputFollowsTheWallClock) {
    SoundConfig config;
    config.output = Output::Silent;
    start(strikeModule({0, 0, 0}), config);
    const auto begin = std::chrono::steady_clock::now();
    int lastTime = -1;
    while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
        const SongReading reading = readSong(song);
        const int time = reading.time;
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        EXPECT_NEAR(time, static_cast<double>(wall.count()), 50.0);
        EXPECT_GE(time, lastTime);
        // The position of the same reading: the row of that time, or the next one.
        const int rows = reading.row + 16 * reading.order;
        EXPECT_GE(rows, time / 60);
        EXPECT_LE(rows, time / 60 + 1);
        lastTime = time;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A clock that moves on by 50 ms at every look the test's thread takes at it, and stands still
// for the renderer's thread in between.
std::atomic<int64_t> movingMicroseconds{0};
std::thread::id readerThread;
std::chrono::steady_clock::time_point movingClock() {
    const int64_t t = std::this_thread::get_id() == readerThread ? movingMicroseconds.fetch_add(50000)
                                                                 : movingMicroseconds.load();
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(t));
}

// Order, row and time of a reading belong together even when the clock moves at every look: the
// position is the row of the time (or the next, a row that starts where the slice ends). The same
// check on three separate readings, as three getters would take them, fails.
TEST_F(SoundTest, AReadingTakesOrderRowAndTimeFromOneSnapshot) {
    readerThread = std::this_thread::get_id();
    movingMicroseconds = int64_t{1000} * 1000000;
    useTimeSource(movingClock);
    setClockLead(2000000);  // the renderer stays 2 s ahead of what is read
    start(strikeModule(std::vector<int>(12, 0)), SoundConfig{.output = Output::Silent, .sink = {}});
    const auto together = [](int order, int row, int time) {
        const int rowsAhead = order * 16 + row - time / 60;
        return rowsAhead == 0 || rowsAhead == 1;
    };
    // Before each look the renderer (it wakes every 2 ms) catches up with the clock; a renderer held
    // back by a busy machine leaves the three looks at what it rendered, which the check cannot tell.
    const auto look = [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readSong(song);
    };
    int apart = 0;
    for (int k = 0; k < 20; ++k) {
        const SongReading r = look();
        EXPECT_TRUE(together(r.order, r.row, r.time)) << r.order << ":" << r.row << " at " << r.time << " ms";
        const int row = look().row;
        const int order = look().order;
        const int time = look().time;
        apart += together(order, row, time) ? 0 : 1;
    }
    EXPECT_GE(apart, 10);
    setClockLead(0);
    useTimeSource(nullptr);
}

// A clock that moves only when the test moves it.
std::atomic<int64_t> heldMicroseconds{0};
std::chrono::steady_clock::time_point heldClock() {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(heldMicroseconds.load()));
}

// A stop of the process (SIGSTOP, a suspended machine) is not played through: the first readings
// after it step by no more than the slice rendered ahead, and the song goes on from where it was.
TEST_F(SoundTest, AStopOfTheProcessIsNotPlayedThrough) {
    heldMicroseconds = int64_t{1000} * 1000000;
    useTimeSource(heldClock);
    start(strikeModule(std::vector<int>(40, 0)), SoundConfig{.output = Output::Silent, .sink = {}});
    // The clock moves in 2 ms steps, the renderer (it wakes every 2 ms) following each; then it stands
    // still while the renderer catches up, as a busy machine may hold it back.
    const auto runFor = [](int ms) {
        for (int t = 0; t < ms; t += 2) {
            heldMicroseconds += 2000;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    runFor(400);
    const int before = readSong(song).time;
    EXPECT_NEAR(before, 400, 12);
    heldMicroseconds += 5000000;  // five seconds stopped
    const int resumed = readSong(song).time;  // the reader first: at most what was rendered ahead
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int afterRenderer = readSong(song).time;  // the renderer woke: the gap is left out
    EXPECT_GE(resumed, before);
    EXPECT_LE(resumed, before + 12);
    EXPECT_LE(afterRenderer, before + 12);
    runFor(400);
    EXPECT_NEAR(readSong(song).time, before + 400, 20);
    useTimeSource(nullptr);
}

// The clock reads the song as it will be heard `lead` from now: ahead by a positive lead at once, and
// held at the start position until a negative one has passed.
TEST_F(SoundTest, ClockLeadShiftsTheRealTimeClock) {
    const struct {
        int leadMs;
        int soonest, latest;  // song time right after the start, ms
    } cases[] = {{0, 0, 6}, {200, 194, 206}, {-200, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leadMs);
        setClockLead(c.leadMs * 1000);
        start(strikeModule({0, 0, 0}), SoundConfig{.output = Output::Silent, .sink = {}});
        const int time = readSong(song).time;
        setClockLead(0);
        EXPECT_GE(time, c.soonest);
        EXPECT_LE(time, c.latest);
        freeSong(song);
        song = nullptr;
        closeOutput();
    }
}

TEST_F(SoundTest, DeviceWithoutASoundCardFallsBackToSilent) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SoundConfig config;
    config.output = Output::Device;
    const auto begin = std::chrono::steady_clock::now();
    start(strikeModule({0}), config);
    EXPECT_EQ(activeOutput(), Output::Silent);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int time = readSong(song).time;
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_GE(time, 100 - 6);  // whole slices of 5.8 ms
    EXPECT_LE(time, wall.count());
}

TEST_F(SoundTest, DeviceCallbackRendersTriggersAndKeepsTimeMonotonic) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    allowDummyAudioDriver(true);
    SoundConfig config;
    config.output = Output::Device;
    start(strikeModule({0, 0}), config);
    const auto begin = std::chrono::steady_clock::now();
    allowDummyAudioDriver(false);
    ASSERT_EQ(activeOutput(), Output::Device);
    int lastTime = 0;
    bool struck33 = false;
    bool struck34 = false;
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(600)) {
        const int time = readSong(song).time;
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        EXPECT_GE(time, lastTime);
        EXPECT_LE(time, wall.count());
        lastTime = time;
        struck33 = struck33 || hit33.exchange(0) != 0;
        struck34 = struck34 || hit34.exchange(0) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(lastTime, 300);
    EXPECT_TRUE(struck33);
    EXPECT_TRUE(struck34);
    ASSERT_TRUE(stopSong(song));
    const int stopped = readSong(song).time;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readSong(song).time, stopped);
    EXPECT_EQ(readSong(song).levels[0], 0.0f);
}

// The first `size` bytes of our module (all of it when longer).
std::vector<uint8_t> realModule(size_t size) {
    std::ifstream in(std::string(HALVORA_SOURCE_DIR) + "/assets/music/wenmoor.it", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

// A file of `size` bytes that starts with `head` and is a hole after it (takes no disk space).
std::string sparseFile(const std::string& name, const std::vector<uint8_t>& head, uintmax_t size) {
    const std::string path = writeFile(name, head);
    std::filesystem::resize_file(path, size);
    return path;
}

TEST_F(SoundTest, LoadErrors) {
    
    ASSERT_TRUE(openOutput(SoundConfig{.output = Output::FixedStep, .fps = 50, .sink = {}}));
    const std::vector<uint8_t> valid = assetgen::writeIt(strikeModule({0}));
    const std::string text = "This is a text file, not a module.\nIt has two lines.\n";
    std::vector<uint8_t> noise(4096);
    uint32_t state = 7;
    for (uint8_t& b : noise) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    const size_t realSize = realModule(SIZE_MAX).size();
    ASSERT_GT(realSize, 100000u);
    const struct {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"missing file", testing::TempDir() + "/no-such-module.it", kErrorFileNotFound},
        {"a directory", testing::TempDir(), kErrorFileBad},
        {"empty file", writeFile("empty.it", {}), kErrorFileFormat},
        {"four bytes of a module header", writeFile("impm.it", {'I', 'M', 'P', 'M'}), kErrorFileFormat},
        {"text file", writeFile("notes.txt", std::vector<uint8_t>(text.begin(), text.end())), kErrorFileFormat},
        {"random bytes", writeFile("noise.it", noise), kErrorFileFormat},
        {"truncated IT", writeFile("truncated.it", std::vector<uint8_t>(valid.begin(), valid.begin() + 250)),
         kErrorFileBad},
        {"real module cut inside its header", writeFile("cut150.it", realModule(150)), kErrorFileFormat},
        {"real module cut inside its order list", writeFile("cut500.it", realModule(500)), kErrorFileBad},
        {"real module cut in half: what is there plays", writeFile("half.it", realModule(realSize / 2)),
         kErrorNone},
        {"zeros up to the size limit", sparseFile("limit.it", {}, kModuleSizeLimit), kErrorFileFormat},
        {"real module header, one byte above the limit", sparseFile("above.it", realModule(4096), kModuleSizeLimit + 1),
         kErrorFileBad},
        {"zeros, 1 GiB", sparseFile("huge.it", {}, uintmax_t{1} << 30), kErrorFileBad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Song* loaded = loadSong(c.path.c_str());
        EXPECT_EQ(soundError(), c.error);
        EXPECT_EQ(loaded != nullptr, c.error == kErrorNone);
        if (!loaded) continue;
        ASSERT_TRUE(playSong(loaded));
        for (int k = 0; k < 10; ++k) advanceFixedStep();
        EXPECT_EQ(readSong(loaded).time, 200);
        EXPECT_TRUE(freeSong(loaded));
    }
    song = loadSong(writeFile("valid.it", valid).c_str());
    EXPECT_NE(song, nullptr);
    EXPECT_EQ(soundError(), kErrorNone);
}

// The web page's arrangement: one instance renders (reporting every instrument it strikes), another
// follows its snapshots and strikes; the follower reads and strikes exactly as a module that renders
// itself, from a start position with rows before it.
TEST(ModuleFollowTest, AFollowerReadsAndStrikesAsTheRenderer) {
    const std::vector<uint8_t> bytes = assetgen::writeIt(strikeModule({0, 0}));
    std::unique_ptr<Module> renderer, follower, direct;
    ASSERT_EQ(Module::loadMemory(bytes.data(), bytes.size(), renderer), kErrorNone);
    ASSERT_EQ(Module::loadMemory(bytes.data(), bytes.size(), follower), kErrorNone);
    ASSERT_EQ(Module::loadMemory(bytes.data(), bytes.size(), direct), kErrorNone);
    using Strikes = std::vector<std::pair<int, int64_t>>;  // instrument, frames rendered when struck
    struct Side {
        Module* module;
        Strikes strikes;
    } followed{follower.get(), {}}, rendered{direct.get(), {}};
    const auto note = [](void* user, int instrument) {
        auto* side = static_cast<Side*>(user);
        side->strikes.emplace_back(instrument, side->module->rendered());
    };
    std::vector<int32_t> struck;
    for (int i = 1; i < kInstrumentSlots; ++i)
        renderer->setTrigger(i, [](void* u, int n) { static_cast<std::vector<int32_t>*>(u)->push_back(n); }, &struck);
    for (const int i : {33, 34}) {
        follower->setTrigger(i, note, &followed);
        direct->setTrigger(i, note, &rendered);
    }
    for (Module* m : {renderer.get(), follower.get(), direct.get()}) ASSERT_EQ(m->startAt(1, 4), kErrorNone);
    int16_t slice[2 * kSliceFrames];
    for (int k = 0; k < 160; ++k) {  // past the end of the song
        SCOPED_TRACE("slice " + std::to_string(k));
        struck.clear();
        renderer->render(slice, kSliceFrames);
        follower->follow(renderer->newest(), struck.data(), static_cast<int>(struck.size()));
        direct->render(slice, kSliceFrames);
        const Snapshot a = follower->newest(), b = direct->newest();
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.order, b.order);
        EXPECT_EQ(a.row, b.row);
        EXPECT_EQ(a.levels, b.levels);
        EXPECT_EQ(a.ended, b.ended);
        EXPECT_EQ(follower->rendered(), direct->rendered());
        EXPECT_EQ(follower->ended(), direct->ended());
    }
    EXPECT_TRUE(direct->ended());
    EXPECT_EQ(follower->snapshotAt(100 * kSliceFrames + 7).row, direct->snapshotAt(100 * kSliceFrames + 7).row);
    EXPECT_FALSE(rendered.strikes.empty());
    EXPECT_EQ(followed.strikes, rendered.strikes);
    // Numbers outside 1..255 are ignored.
    const int32_t outside[] = {0, -3, 256, 1000};
    follower->follow(renderer->newest(), outside, 4);
    EXPECT_EQ(followed.strikes, rendered.strikes);
}

TEST_F(SoundTest, LoadingFromMemory) {
    
    ASSERT_TRUE(openOutput(SoundConfig{.output = Output::FixedStep, .fps = 50, .sink = {}}));
    const std::vector<uint8_t> header = realModule(500);
    const struct {
        const char* what;
        const void* data;
        size_t size;
        int error;
    } cases[] = {
        {"nothing", nullptr, 0, kErrorFileFormat},
        {"no bytes", header.data(), 0, kErrorFileFormat},
        {"null with a size", nullptr, 16, kErrorInvalidParam},
        {"a few bytes", header.data(), 4, kErrorFileFormat},
        {"cut inside the order list", header.data(), header.size(), kErrorFileBad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadSongFromMemory(c.data, c.size), nullptr);
        EXPECT_EQ(soundError(), c.error);
    }
    // The module keeps no reference to the bytes it was loaded from.
    auto bytes = std::make_unique<std::vector<uint8_t>>(assetgen::writeIt(strikeModule({0, 0})));
    song = loadSongFromMemory(bytes->data(), bytes->size());
    ASSERT_NE(song, nullptr);
    bytes.reset();
    ASSERT_TRUE(setInstrumentCallback(song, 34, onHit, &hit34));
    hit34 = 0;
    ASSERT_TRUE(playSong(song));
    for (int k = 0; k < 20; ++k) advanceFixedStep();
    EXPECT_EQ(readSong(song).row, 6);  // 20 frames of 20 ms, rows of 60 ms
    EXPECT_EQ(hit34.load(), 255);
}

TEST_F(SoundTest, LifecycleErrors) {
    EXPECT_GE(layerVersion(), 3.5f);
    song = loadSong(writeFile("song.it", assetgen::writeIt(strikeModule({0}))).c_str());
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(playSong(song));
    EXPECT_EQ(soundError(), kErrorUninitialized);
    ASSERT_TRUE(openOutput(SoundConfig{.output = Output::Silent, .sink = {}}));
    EXPECT_FALSE(openOutput(SoundConfig{.output = Output::Silent, .sink = {}}));
    EXPECT_EQ(soundError(), kErrorBusy);
    EXPECT_FALSE(setInstrumentCallback(song, 0, onHit, &hit33));
    EXPECT_EQ(soundError(), kErrorInvalidParam);
    EXPECT_EQ(readSong(nullptr).order, 0);
    closeOutput();
    EXPECT_FALSE(openOutput(SoundConfig{.output = Output::FixedStep, .fps = 0, .sink = {}}));
    EXPECT_EQ(soundError(), kErrorInvalidParam);
}

}  // namespace
}  // namespace halvora::sound
