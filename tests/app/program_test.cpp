// The executable, run headless with the fixed-step clock: exit codes, messages and traces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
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
    } cases[] = {
        {"--bogus", "halvora: unknown option '--bogus'\n"},
        {"--fps", "halvora: --fps needs a number from 1 to 1000\n"},
        {"--mode 1x1", "halvora: --mode must be 640x480 or 320x240, not '1x1'\n"},
        {"--capture out.y4m", "halvora: --capture needs --fps N\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun run = runHalvora(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, std::string(c.message) + "Try 'halvora --help' for more information.\n");
    }
}

TEST_F(Program, WithoutADisplayTheWindowedRunEndsCleanly) {
    // No --headless and no display: the display cannot open; exit code 0 after the message.
    ProgramRun run = runHalvora("--no-dialog --window --fps 50 --start 40", "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("directx fukfuk error: cant open"), std::string::npos) << run.output;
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
    const fs::path mp4 = dir / "out.mp4";
    ProgramRun run = runHalvora("--fps 30 --mode 320x240 --start 40:64 --capture " + mp4.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out.mp4"});

    const std::string probe = "ffprobe -v error -show_entries stream=codec_type,width,height,r_frame_rate,sample_rate,"
                              "channels,duration -of default=nw=1 " + mp4.string() + " > " + (dir / "probe.txt").string();
    ASSERT_EQ(std::system(probe.c_str()), 0);
    const std::string info = slurp(dir / "probe.txt");
    EXPECT_NE(info.find("codec_type=video"), std::string::npos) << info;
    EXPECT_NE(info.find("width=320"), std::string::npos) << info;
    EXPECT_NE(info.find("height=240"), std::string::npos) << info;
    EXPECT_NE(info.find("r_frame_rate=30/1"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_type=audio"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
    std::vector<double> durations;
    for (size_t at = info.find("duration="); at != std::string::npos; at = info.find("duration=", at + 1))
        durations.push_back(std::atof(info.c_str() + at + 9));
    ASSERT_EQ(durations.size(), 2u) << info;
    EXPECT_NEAR(durations[0], durations[1], 1.0 / 30 + 1e-6);
}

TEST_F(Program, CaptureWithoutFfmpegFailsAndLeavesNothing) {
    const fs::path mp4 = dir / "out.mp4";
    ProgramRun run = runHalvora("--fps 30 --mode 320x240 --start 40:120 --capture " + mp4.string(), "env PATH=/nonexistent");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("ffmpeg"), std::string::npos) << run.output;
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

// Every bad output or position is found before the first frame (or when the write fails), answered with one
// line and an exit code, and leaves behind nothing that the run made, while what was there stays.
TEST_F(Program, BadOutputsAndPositionsFailWithOneLineAndLeaveNothing) {
    fs::create_directories(dir / "d.mp4");
    fs::create_symlink("/dev/full", dir / "full.y4m");
    fs::create_symlink("/dev/full", dir / "fullaudio.wav");
    const struct {
        const char* args;
        int exitCode;
        const char* message;
        std::vector<std::string> left;  // besides the module
    } cases[] = {
        {"--fps 60 --start 40 --capture d.mp4", 1, "halvora: cannot write the capture d.mp4: is a folder\n", {"d.mp4"}},
        {"--fps 60 --capture full.y4m", 1, "halvora: the capture failed: full.y4m: No space left on device\n", {}},
        {"--fps 60 --capture fullaudio.y4m", 1, "halvora: the capture failed: fullaudio.wav: No space left on device\n", {}},
        {"--fps 60 --start 40 --capture no/such/folder/x.y4m", 1,
         "halvora: cannot write the capture no/such/folder/x.y4m: No such file or directory\n", {}},
        {"--contact-sheet no/such/folder/sheet.png", 1,
         "halvora: cannot write the contact sheet no/such/folder/sheet.png: No such file or directory\n", {}},
        {"--headless --fps 60 --start 40 --trace /dev/full", 1,
         "halvora: cannot write the trace /dev/full: No space left on device\n", {}},
        {"--headless --fps 60 --start 40 --trace no/such/folder/t.csv", 1,
         "halvora: cannot write the trace no/such/folder/t.csv: No such file or directory\n", {}},
        {"--headless --fps 60 --start 40 --shot 41:5:n.png", 1,
         "halvora: the show ended before 41:5; n.png was not written\n", {}},
        {"--headless --fps 60 --start 40 --shot 40:5:d.mp4", 1, "halvora: cannot write the shot d.mp4: is a folder\n",
         {"d.mp4"}},
        {"--headless --fps 60 --start 99", 2,
         "halvora: --start 99 is past the end of wenmoor.it, which has 42 orders (0 to 41)\n", {}},
    };
    fs::copy_file(fs::path(HALVORA_BINARY_DIR) / "wenmoor.it", dir / "wenmoor.it");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun run = runHalvora(c.args, "cd " + dir.string() + " &&");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.message);
        std::vector<std::string> expected = c.left;
        for (const char* name : {"d.mp4", "full.y4m", "fullaudio.wav", "wenmoor.it"}) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(filesIn(dir), expected);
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

// SIGINT and SIGTERM stop a capture after the frame in hand: whole Y4M frames, a WAV whose header
// counts exactly the sound of those frames, an MP4 made of what was captured, and 128 + the signal.
TEST_F(Program, InterruptedCaptureKeepsValidFiles) {
    const bool haveFfmpeg = std::system("ffmpeg -version > /dev/null 2>&1") == 0;
    const struct {
        int signal;
        const char* target;
    } cases[] = {{SIGINT, "a.y4m"}, {SIGTERM, "b.y4m"}, {SIGINT, "c.mp4"}};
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
