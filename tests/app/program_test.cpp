// The executable, run headless with the fixed-step clock: exit codes, messages and traces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs the executable with `args`; `environment` is prefixed (e.g. "env -u DISPLAY").
ProgramRun runHalvora(const std::string& args, const std::string& environment = "") {
    const std::string command = environment + " " + HALVORA_BINARY_DIR + "/halvora " + args + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct TraceLine {
    long frame;
    int order, row, timeMs;
    double level;
};

std::vector<TraceLine> readTrace(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frame,order,row,time_ms,level,frame_ms,wall_ms");
    std::vector<TraceLine> lines;
    while (std::getline(in, line)) {
        TraceLine t{};
        if (std::sscanf(line.c_str(), "%ld,%d,%d,%d,%lf", &t.frame, &t.order, &t.row, &t.timeMs, &t.level) == 5)
            lines.push_back(t);
    }
    return lines;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test and process: runs from other build trees may share the temp folder.
        dir = fs::temp_directory_path() /
              ("halvora-program-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(Program, FixedStepRunFromOrderFortyEndsByItselfWithAnExactTrace) {
    const fs::path a = dir / "a.csv", b = dir / "b.csv";
    const std::string args = "--headless --fps 50 --mode 320x240 --depth 24 --start 40 --trace ";
    ProgramRun first = runHalvora(args + a.string());
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ProgramRun second = runHalvora(args + b.string());
    ASSERT_EQ(second.exitCode, 0) << second.output;
    // Identical but for wall_ms, the last column: when each frame was handed to the display.
    const auto withoutWallTimes = [](const std::string& text) {
        return std::regex_replace(text, std::regex(",[0-9.]+\n"), "\n");
    };
    EXPECT_EQ(withoutWallTimes(slurp(a)), withoutWallTimes(slurp(b)));

    const std::vector<TraceLine> trace = readTrace(a);
    ASSERT_GT(trace.size(), 10u);
    EXPECT_EQ(trace.front().order, 40);
    EXPECT_EQ(trace.front().row, 0);
    for (size_t k = 0; k < trace.size(); ++k) {
        ASSERT_EQ(trace[k].frame, static_cast<long>(k));
        ASSERT_EQ(trace[k].timeMs, trace.front().timeMs + 20 * static_cast<int>(k)) << "frame " << k;
    }
    EXPECT_GE(trace.back().order, 41);
    for (size_t k = 0; k + 1 < trace.size(); ++k) EXPECT_LE(trace[k].order, 40);
}

TEST_F(Program, MissingModuleIsALoadError) {
    ProgramRun run = runHalvora("--headless --module /no/such/file.it");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("fmod load error: File not found"), std::string::npos) << run.output;
}

TEST_F(Program, TextFileAsModuleIsAnUnknownFormat) {
    const fs::path text = dir / "notes.it";
    std::ofstream(text) << "this is not a module\n";
    ProgramRun run = runHalvora("--headless --module " + text.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("fmod load error: Unknown file format"), std::string::npos) << run.output;
}

TEST_F(Program, BadCommandLineExitsTwoWithOneLineAndAHint) {
    const struct {
        const char* args;
        const char* message;
        const char* environment;
    } cases[] = {
        {"--bogus", "halvora: unknown option '--bogus'\n", ""},
        {"--fps", "halvora: --fps needs a number from 1 to 1000\n", ""},
        {"--mode 1x1", "halvora: --mode must be 640x480 or 320x240, not '1x1'\n", ""},
        {"--capture out.y4m", "halvora: --capture needs --fps N\n", ""},
        {"--fps 30 --capture out.y4m --contact-sheet s.png", "halvora: --capture and --contact-sheet cannot be used together\n", ""},
        {"--fps 30 --capture out.y4m --bench", "halvora: --capture and --bench cannot be used together\n", ""},
        {"--bench --contact-sheet s.png", "halvora: --contact-sheet and --bench cannot be used together\n", ""},
        {"--bench --trace t.csv", "halvora: --bench and --trace cannot be used together\n", ""},
        {"--headless --fps 30", "halvora: HALVORA_THREADS must be a number of threads from 1 to 1024, not '0'\n",
         "HALVORA_THREADS=0"},
        {"--headless --fps 30", "halvora: HALVORA_THREADS must be a number of threads from 1 to 1024, not 'two'\n",
         "HALVORA_THREADS=two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun run = runHalvora(c.args, c.environment);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, std::string(c.message) + "Try 'halvora --help' for more information.\n");
    }
}

TEST_F(Program, WithoutADisplayTheWindowedRunEndsCleanly) {
    // No --headless and no display: the display cannot open; exit code 0 after its one line.
    // (A session's XDG_RUNTIME_DIR is set: without it libwayland adds a complaint of its own.)
    ProgramRun run = runHalvora("--no-dialog --window --fps 50 --start 40",
                                "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + dir.string());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "directx fukfuk error: cant open\n");
}

TEST_F(Program, WholeModulePlaysToTheEndWithQuietAndLoudStretches) {
    const fs::path trace = dir / "whole.csv";
    ProgramRun run = runHalvora("--headless --fps 50 --mode 320x240 --trace " + trace.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<TraceLine> lines = readTrace(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(lines.back().order, 41);
    int quiet = 0, loud = 0;
    for (const TraceLine& t : lines) {
        quiet += t.level < 0.05;
        loud += t.level > 1.0;
    }
    EXPECT_GT(quiet, 50);
    EXPECT_GT(loud, 50);
}

TEST_F(Program, ShotsAreSavedAtBothResolutions) {
    for (const char* mode : {"320x240", "640x480"}) {
        SCOPED_TRACE(mode);
        const fs::path shot = dir / (std::string("shot-") + mode + ".png");
        ProgramRun run = runHalvora(std::string("--headless --fps 50 --mode ") + mode + " --start 40:120 --shot 40:124:" +
                             shot.string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string png = slurp(shot);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        // IHDR width and height, big-endian at bytes 16..23.
        auto be32 = [&](size_t at) {
            return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                   (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), std::string(mode) == "320x240" ? 320u : 640u);
        EXPECT_EQ(be32(20), std::string(mode) == "320x240" ? 240u : 480u);
    }
}

namespace {

// Frames in a 4:4:4 Y4M file of w x h: its size after the header line, divided by the frame size.
long y4mFrames(const std::string& y4m, int w, int h) {
    const size_t header = y4m.find('\n');
    if (header == std::string::npos) return -1;
    const size_t frame = 6 + static_cast<size_t>(w) * h * 3;
    const size_t body = y4m.size() - header - 1;
    return body % frame == 0 ? static_cast<long>(body / frame) : -1;
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8) | (uint32_t(uint8_t(s[at + 2])) << 16) |
           (uint32_t(uint8_t(s[at + 3])) << 24);
}

}  // namespace

TEST_F(Program, CaptureToY4mAndWavMatchesTheRunExactlyAndRepeats) {
    const std::string args = "--fps 30 --mode 320x240 --start 40:64 --trace ";
    ProgramRun first = runHalvora(args + (dir / "t.csv").string() + " --capture " + (dir / "a.y4m").string());
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ProgramRun second = runHalvora(args + (dir / "u.csv").string() + " --capture " + (dir / "b.y4m").string());
    ASSERT_EQ(second.exitCode, 0) << second.output;

    const std::string y4m = slurp(dir / "a.y4m"), wav = slurp(dir / "a.wav");
    EXPECT_EQ(y4m.rfind("YUV4MPEG2 W320 H240 F30:1", 0), 0u);
    const long frames = y4mFrames(y4m, 320, 240);
    EXPECT_EQ(frames, static_cast<long>(readTrace(dir / "t.csv").size()));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    const long audioFrames = static_cast<long>(le32(wav, 40) / 4);
    EXPECT_EQ(audioFrames, frames * 44100 / 30);
    EXPECT_EQ(y4m, slurp(dir / "b.y4m"));
    EXPECT_EQ(wav, slurp(dir / "b.wav"));
}

TEST_F(Program, CaptureScaleEnlargesEveryFrame) {
    ProgramRun run = runHalvora("--fps 30 --mode 320x240 --start 40:120 --capture-scale 2 --capture " + (dir / "s.y4m").string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string y4m = slurp(dir / "s.y4m");
    EXPECT_EQ(y4m.rfind("YUV4MPEG2 W640 H480 F30:1", 0), 0u);
    EXPECT_GT(y4mFrames(y4m, 640, 480), 0);
}

TEST_F(Program, CaptureThroughFfmpegHasMatchingStreams) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0 || std::system("ffprobe -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // The extension is matched whatever its case.
    const fs::path mp4 = dir / "out.MP4";
    ProgramRun run = runHalvora("--fps 60 --mode 320x240 --start 40:64 --capture " + mp4.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out.MP4"});

    // An exact constant rate: frame k stamped k/60, every packet as long as the others.
    const std::string packets = "ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 " +
                                mp4.string() + " | sort -u > " + (dir / "packets.txt").string();
    ASSERT_EQ(std::system(packets.c_str()), 0);
    const std::string packetDurations = slurp(dir / "packets.txt");
    EXPECT_EQ(std::count(packetDurations.begin(), packetDurations.end(), '\n'), 1) << packetDurations;

    const std::string probe = "ffprobe -v error -show_entries stream=codec_type,width,height,r_frame_rate,avg_frame_rate,"
                              "sample_rate,channels,duration -of default=nw=1 " + mp4.string() + " > " +
                              (dir / "probe.txt").string();
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string info = slurp(dir / "probe.txt");
    EXPECT_NE(info.find("codec_type=video"), std::string::npos) << info;
    EXPECT_NE(info.find("width=320"), std::string::npos) << info;
    EXPECT_NE(info.find("height=240"), std::string::npos) << info;
    EXPECT_NE(info.find("r_frame_rate=60/1"), std::string::npos) << info;
    EXPECT_NE(info.find("avg_frame_rate=60/1"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_type=audio"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
    std::vector<double> durations;
    for (size_t at = info.find("duration="); at != std::string::npos; at = info.find("duration=", at + 1))
        durations.push_back(std::atof(info.c_str() + at + 9));
    ASSERT_EQ(durations.size(), 2u) << info;
    EXPECT_NEAR(durations[0], durations[1], 1.0 / 60 + 1e-6);
}

TEST_F(Program, CaptureWithoutFfmpegFailsAndLeavesNothing) {
    const fs::path mp4 = dir / "out.mp4";
    ProgramRun run = runHalvora("--fps 30 --mode 320x240 --start 40:120 --capture " + mp4.string(), "env PATH=/nonexistent");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output,
              "halvora: cannot write the capture " + mp4.string() + ": ffmpeg cannot be started (No such file or directory)\n");
    EXPECT_TRUE(fs::is_empty(dir)) << run.output;
}

TEST_F(Program, RealTimeSongClockFollowsTheWallClock) {
    // Without --fps the headless run plays in real time through the silent output, one frame per
    // display tick; orders 39 and 40 last about 11.6 s. The song time between the first and the
    // last frame must match the wall time the frames took (the sum of their frame_ms) within 50 ms.
    const fs::path trace = dir / "realtime.csv";
    ProgramRun run = runHalvora("--headless --mode 320x240 --start 39 --trace " + trace.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(trace);
    std::string line;
    std::getline(in, line);
    std::vector<std::pair<int, double>> frames;  // time_ms, frame_ms
    while (std::getline(in, line)) {
        long frame;
        int order, row, timeMs;
        double level, frameMs;
        if (std::sscanf(line.c_str(), "%ld,%d,%d,%d,%lf,%lf", &frame, &order, &row, &timeMs, &level, &frameMs) == 6)
            frames.emplace_back(timeMs, frameMs);
    }
    ASSERT_GT(frames.size(), 100u);
    double wallMs = 0;
    for (size_t k = 0; k + 1 < frames.size(); ++k) wallMs += frames[k].second;
    const double songMs = frames.back().first - frames.front().first;
    EXPECT_GT(wallMs, 10000.0);
    EXPECT_NEAR(songMs, wallMs, 50.0);
    // Paced at the display rate, 60 frames a second, rather than as fast as the CPU allows.
    const double framesPerSecond = (frames.size() - 1) / (wallMs / 1000.0);
    EXPECT_LE(framesPerSecond, 61.0);
    EXPECT_GE(framesPerSecond, 30.0);
}

namespace {

// Names of the files in `dir`, sorted.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

namespace {

// A fake "ffmpeg" in `folder`: a shell script with `body`.
void fakeFfmpeg(const fs::path& folder, const std::string& body) {
    fs::create_directories(folder);
    std::ofstream(folder / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
    fs::permissions(folder / "ffmpeg", fs::perms::owner_all);
}

bool haveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

}  // namespace

// Each way a run can fail is answered with one line and an exit code, before the first frame where it
// can be told then; every file that was there stays byte for byte, and the run leaves nothing new.
TEST_F(Program, EveryFailureLeavesExistingFilesAsTheyWereAndNothingNew) {
    fs::copy_file(fs::path(HALVORA_BINARY_DIR) / "wenmoor.it", dir / "wenmoor.it");
    fs::create_directories(dir / "d.mp4");
    for (const char* name : {"keep.y4m", "keep.wav", "keep.csv", "keep.png", "keep.mp4", "sheet.png"})
        std::ofstream(dir / name) << "precious " << name << "\n";
    ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.y4m").c_str(), 0666), 0);
    fakeFfmpeg(dir / "stops", "exit 1");
    const std::vector<std::string> before = filesIn(dir);
    std::map<std::string, std::string> contents;
    for (const std::string& name : before)
        if (fs::is_regular_file(dir / name)) contents[name] = slurp(dir / name);

    const std::string stops = "PATH=" + (dir / "stops").string() + ":$PATH";
    const struct {
        const char* args;
        int exitCode;
        const char* message;
        std::string environment;  // before the command: variables, or shell limits ending in "&&"
    } cases[] = {
        {"--fps 60 --start 40 --capture d.mp4", 1, "halvora: cannot write the capture d.mp4: is a folder\n", ""},
        {"--fps 60 --start 40 --capture pipe.y4m", 1, "halvora: cannot write the capture pipe.y4m: not a regular file\n", ""},
        {"--fps 60 --start 40 --capture no/such/folder/x.y4m", 1,
         "halvora: cannot write the capture no/such/folder/x.y4m: No such file or directory\n", ""},
        // A full disk, as a file size limit: the write error is reported, not a signal's death.
        {"--fps 60 --start 40 --capture keep.y4m", 1, "halvora: the capture failed: keep.y4m: File too large\n",
         "ulimit -f 200 &&"},
        {"--fps 60 --start 40 --mode 320x240 --capture keep.mp4", 1,
         "halvora: the capture failed: ffmpeg stopped taking frames\n", stops},
        {"--fps 60 --start 40 --capture keep.y4m --module nope.it", 1, "fmod load error: File not found\n", ""},
        {"--fps 60 --start 99 --capture keep.y4m", 2,
         "halvora: --start 99 is past the end of wenmoor.it, which has 42 orders (0 to 41)\n", ""},
        {"--contact-sheet no/such/folder/sheet.png", 1,
         "halvora: cannot write the contact sheet no/such/folder/sheet.png: No such file or directory\n", ""},
        {"--contact-sheet sheet.png --module nope.it", 1, "fmod load error: File not found\n", ""},
        {"--headless --fps 60 --trace keep.csv --module nope.it", 1, "fmod load error: File not found\n", ""},
        {"--headless --fps 60 --start 99 --trace keep.csv", 2,
         "halvora: --start 99 is past the end of wenmoor.it, which has 42 orders (0 to 41)\n", ""},
        {"--headless --fps 60 --start 40 --trace pipe.csv", 1, "halvora: cannot write the trace pipe.csv: not a regular file\n", ""},
        {"--headless --fps 60 --start 40 --trace no/such/folder/t.csv", 1,
         "halvora: cannot write the trace no/such/folder/t.csv: No such file or directory\n", ""},
        {"--headless --fps 60 --start 40 --trace keep.csv", 1, "halvora: cannot write the trace keep.csv: File too large\n",
         "ulimit -f 4 &&"},
        {"--headless --fps 60 --start 40 --trace keep.csv --shot 41:5:keep.png", 1,
         "halvora: the show ended before 41:5; keep.png was not written\n", ""},
        {"--headless --fps 60 --start 40 --shot 40:5:d.mp4", 1, "halvora: cannot write the shot d.mp4: is a folder\n", ""},
        {"--headless --fps 60 --start 40 --shot 40:5:keep.png --module nope.it", 1, "fmod load error: File not found\n", ""},
        {"--headless --fps 60 --start 40 --shot 40:5:keep.png --trace pipe.csv", 1,
         "halvora: cannot write the trace pipe.csv: not a regular file\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        if (c.environment == stops && !haveFfmpeg()) continue;
        ProgramRun run = runHalvora(c.args, "cd " + dir.string() + " && " + c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.message);
        EXPECT_EQ(filesIn(dir), before);
        for (const auto& [name, text] : contents) EXPECT_EQ(slurp(dir / name), text) << name;
    }
}

// Memory exhaustion on whichever thread meets it (the start-up preparation's own thread, the frame loop):
// one line, exit code 1, and the trace's temporary gone. A limit on the address space in a child.
TEST_F(Program, MemoryExhaustionIsOneLineAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    std::ofstream(dir / "keep.csv") << "precious\n";
    for (const char* threads : {"2", "1"})
        for (const int kilobytes : {50000, 65000}) {
            SCOPED_TRACE(std::string("HALVORA_THREADS=") + threads + ", ulimit -v " + std::to_string(kilobytes));
            ProgramRun run = runHalvora(
                "--headless --fps 1000 --mode 320x240 --start 40 --trace " + (dir / "keep.csv").string(),
                "ulimit -v " + std::to_string(kilobytes) + " && HALVORA_THREADS=" + threads);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.output, "halvora: out of memory\n");
            EXPECT_EQ(filesIn(dir), std::vector<std::string>{"keep.csv"});
            EXPECT_EQ(slurp(dir / "keep.csv"), "precious\n");
        }
}

// Two captures to one name at once, in different modes: each completes, and the files at the name are
// whole (each a valid Y4M of its own header's size), never a mix of the two.
TEST_F(Program, TwoCapturesToOneNameBothComplete) {
    const std::string name = (dir / "same.y4m").string();
    const std::string common = " --fps 30 --start 40:64 --module " + std::string(HALVORA_BINARY_DIR) + "/wenmoor.it --capture " + name;
    std::thread other([&] {
        ProgramRun big = runHalvora("--mode 640x480" + common);
        EXPECT_EQ(big.exitCode, 0) << big.output;
    });
    ProgramRun small = runHalvora("--mode 320x240" + common);
    other.join();
    EXPECT_EQ(small.exitCode, 0) << small.output;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"same.wav", "same.y4m"}));
    const std::string y4m = slurp(name);
    const bool isSmall = y4m.rfind("YUV4MPEG2 W320 H240", 0) == 0;
    EXPECT_GT(isSmall ? y4mFrames(y4m, 320, 240) : y4mFrames(y4m, 640, 480), 0);
    const std::string wav = slurp(dir / "same.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

// Targets out of the ordinary are taken: /dev/null (kept nowhere), a name as long as a name may be
// (its temporary's name is shortened), and a symbolic link (the file it names is replaced, the link kept).
TEST_F(Program, UnusualTargetsAreTaken) {
    const std::string longName(255 - 4, 'n');
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "t.csv") << "old\n";
    fs::create_symlink("real/t.csv", dir / "link.csv");
    const std::string common = "--headless --fps 60 --mode 320x240 --start 40:100 --module " +
                               std::string(HALVORA_BINARY_DIR) + "/wenmoor.it ";
    ProgramRun run = runHalvora(common + "--trace /dev/null --shot 40:110:/dev/null", "cd " + dir.string() + " &&");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"link.csv", "real"}));
    run = runHalvora(common + "--shot 40:110:" + longName + ".png --trace link.csv", "cd " + dir.string() + " &&");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"link.csv", longName + ".png", "real"}));
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_GT(readTrace(dir / "real" / "t.csv").size(), 5u);
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{"t.csv"});
}

namespace {

struct Spawned {
    pid_t pid = -1;
    std::string log;  // file holding its stderr
};

// Starts the executable with `args` in `cwd` (its stderr to `log`), `path` prepended to PATH when given.
Spawned spawnHalvora(const std::vector<std::string>& args, const fs::path& log, const std::string& path = "") {
    Spawned s;
    s.log = log.string();
    s.pid = fork();
    if (s.pid == 0) {
        const std::string binary = std::string(HALVORA_BINARY_DIR) + "/halvora";
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 2);
        if (!path.empty()) setenv("PATH", (path + ":" + std::getenv("PATH")).c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return s;
}

// Sends `signal` and waits; the exit code, or -1 when the process did not end by itself within 2 s.
int stopWithin2Seconds(pid_t pid, int signal) {
    kill(pid, signal);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Waits up to 60 s for `ready`; false if it never held.
template <typename F>
bool waitFor(F ready) {
    for (int i = 0; i < 6000; ++i) {
        if (ready()) return true;
        usleep(10000);
    }
    return false;
}

// The bytes of the hidden temporaries in `dir` whose names start with `prefix`; -1 when there is none.
intmax_t temporaryBytes(const fs::path& dir, const std::string& prefix) {
    intmax_t bytes = -1;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            bytes = std::max<intmax_t>(bytes, 0) + static_cast<intmax_t>(entry.file_size(error));
    return bytes;
}

}  // namespace

// SIGINT, SIGTERM, SIGHUP and SIGQUIT at each phase of a run without a window: start-up (nothing kept),
// the show (the trace of the frames so far kept, whole lines), a capture whose encoder has stopped
// taking frames (the encoder stopped; nothing kept), a capture's start-up with its encoder starting
// (nothing kept, not even what the encoder makes as it ends). Each ends within 2 s with 128 + the signal.
TEST_F(Program, StopSignalsEndEveryPhaseWithinTwoSeconds) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    const std::string module = std::string(HALVORA_BINARY_DIR) + "/wenmoor.it";
    fakeFfmpeg(dir / "sleeps", "exec sleep 100");
    // An encoder that, asked to end, makes its output file (the last argument) first, as one still
    // starting may: the run must not leave that temporary behind.
    fakeFfmpeg(dir / "late", "trap 'for last; do :; done; : > \"${last#file:}\"; exit 1' TERM\nsleep 100 &\nwait");
    fs::create_directories(dir / "out");
    const fs::path out = dir / "out", trace = out / "t.csv";
    enum Phase { StartUp, Show, EncoderBlocked, EncoderStarting };
    for (const Phase phase : {StartUp, Show, EncoderBlocked, EncoderStarting})
        for (const int signal : signals) {
            SCOPED_TRACE("phase " + std::to_string(phase) + ", signal " + std::to_string(signal));
            Spawned run;
            if (phase == StartUp || phase == Show) {
                run = spawnHalvora({"--headless", "--mode", "320x240", "--start", "39", "--module", module, "--trace",
                                    trace.string()},
                                   dir / "log");
                // Start-up: the trace's temporary is made before anything else. Show: lines are being traced.
                ASSERT_TRUE(waitFor([&] { return temporaryBytes(out, ".t.csv.") >= (phase == Show ? 8192 : 0); }));
            } else if (phase == EncoderBlocked) {
                run = spawnHalvora({"--fps", "30", "--mode", "320x240", "--module", module, "--capture",
                                    (out / "c.mp4").string()},
                                   dir / "log", (dir / "sleeps").string());
                // Blocked once the pipe is full: no more frames are taken.
                ASSERT_TRUE(waitFor([&] { return temporaryBytes(out, ".c.mp4.") >= 0; }));
                usleep(1500000);
            } else {
                // Start-up: the encoder is there, the first frame not yet drawn.
                run = spawnHalvora({"--fps", "30", "--mode", "640x480", "--module", module, "--capture",
                                    (out / "c.mp4").string()},
                                   dir / "log", (dir / "late").string());
                ASSERT_TRUE(waitFor([&] { return temporaryBytes(out, ".c.mp4.") >= 0; }));
            }
            EXPECT_EQ(stopWithin2Seconds(run.pid, signal), 128 + signal) << slurp(run.log);
            if (phase == Show) {
                EXPECT_EQ(filesIn(out), std::vector<std::string>{"t.csv"});
                const std::string text = slurp(trace);
                EXPECT_GT(readTrace(trace).size(), 50u);
                EXPECT_EQ(text.back(), '\n');
            } else {
                EXPECT_TRUE(fs::is_empty(out)) << filesIn(out).size();
            }
            fs::remove_all(out);
            fs::create_directories(out);
        }
}

// An encoder that stops reading ends the capture with a message instead of a broken pipe, and its
// intermediate files are gone; a target whose name starts with '-' is a file name, not an option.
TEST_F(Program, CaptureSurvivesAnEncoderThatStopsAndTakesAnyFileName) {
    fs::create_directories(dir / "fake");
    std::ofstream(dir / "fake" / "ffmpeg") << "#!/bin/sh\nexit 1\n";
    fs::permissions(dir / "fake" / "ffmpeg", fs::perms::owner_all);
    ProgramRun stopped = runHalvora("--fps 60 --start 39 --capture " + (dir / "out.mp4").string(),
                                    "env PATH=" + (dir / "fake").string() + ":$PATH");
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_EQ(stopped.output, "halvora: the capture failed: ffmpeg stopped taking frames\n");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"fake"});

    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    fs::remove_all(dir / "fake");
    ProgramRun dash = runHalvora("--fps 30 --mode 320x240 --start 40:120 --module " + std::string(HALVORA_BINARY_DIR) +
                                     "/wenmoor.it --capture -dash.mp4",
                                 "cd " + dir.string() + " &&");
    EXPECT_EQ(dash.exitCode, 0) << dash.output;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"-dash.mp4"});
    EXPECT_GT(fs::file_size(dir / "-dash.mp4"), 1000u);
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT stop a capture after the frame in hand: whole Y4M frames, a WAV whose header
// counts exactly the sound of those frames, an MP4 made of what was captured, and 128 + the signal.
TEST_F(Program, InterruptedCaptureKeepsValidFiles) {
    const bool haveFfmpeg = std::system("ffmpeg -version > /dev/null 2>&1") == 0;
    const struct {
        int signal;
        const char* target;
    } cases[] = {{SIGINT, "a.y4m"}, {SIGTERM, "b.y4m"}, {SIGHUP, "c.y4m"}, {SIGQUIT, "d.y4m"}, {SIGINT, "e.mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const bool mp4 = std::string(c.target).ends_with(".mp4");
        if (mp4 && !haveFfmpeg) continue;
        const fs::path target = dir / c.target;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string binary = std::string(HALVORA_BINARY_DIR) + "/halvora";
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execl(binary.c_str(), binary.c_str(), "--fps", "30", "--mode", "320x240", "--module",
                  (std::string(HALVORA_BINARY_DIR) + "/wenmoor.it").c_str(), "--capture", target.c_str(), nullptr);
            _exit(127);
        }
        // Interrupt once some frames are on disk (the intermediate files are hidden beside the target).
        for (int i = 0; i < 500; ++i) {
            usleep(10000);
            uintmax_t bytes = 0;
            for (const auto& entry : fs::directory_iterator(dir)) bytes += entry.file_size();
            if (bytes > 4'000'000) break;
        }
        kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);

        if (mp4) {
            EXPECT_EQ(filesIn(dir), std::vector<std::string>{c.target});
            const std::string probe = "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                                      target.string() + " > " + (dir / "probe.txt").string();
            ASSERT_EQ(std::system(probe.c_str()), 0);
            EXPECT_GT(std::atoi(slurp(dir / "probe.txt").c_str()), 10);
        } else {
            const std::string y4m = slurp(target), wav = slurp(fs::path(target).replace_extension(".wav"));
            const long frames = y4mFrames(y4m, 320, 240);
            EXPECT_GT(frames, 10);
            ASSERT_GE(wav.size(), 44u);
            EXPECT_EQ(wav.substr(0, 4), "RIFF");
            EXPECT_EQ(le32(wav, 4), wav.size() - 8);
            EXPECT_EQ(le32(wav, 40), wav.size() - 44);
            EXPECT_EQ(static_cast<long>(le32(wav, 40) / 4), frames * 44100 / 30);
        }
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    }
}

TEST_F(Program, CalmShowTakesShotsAndCaptures) {
    const fs::path shot = dir / "calm.png", y4m = dir / "calm.y4m", trace = dir / "calm.csv";
    ProgramRun run = runHalvora("--calm --fps 30 --mode 320x240 --start 40:64 --shot 40:100:" + shot.string() +
                                " --capture " + y4m.string() + " --trace " + trace.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(slurp(shot).substr(1, 3), "PNG");
    const long frames = y4mFrames(slurp(y4m), 320, 240);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(frames, static_cast<long>(readTrace(trace).size()));
}
