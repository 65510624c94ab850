// The executable, run headless with the fixed-step clock: exit codes, messages and traces.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs the executable with `args`; `environment` is prefixed (e.g. "env -u DISPLAY").
Run runHalvora(const std::string& args, const std::string& environment = "") {
    const std::string command = environment + " " + HALVORA_BINARY_DIR + "/halvora " + args + " 2>&1";
    Run run;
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
    EXPECT_EQ(line, "frame,order,row,time_ms,level,frame_ms");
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
        dir = fs::temp_directory_path() /
              ("halvora-program-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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
    Run first = runHalvora(args + a.string());
    ASSERT_EQ(first.exitCode, 0) << first.output;
    Run second = runHalvora(args + b.string());
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(slurp(a), slurp(b));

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
    Run run = runHalvora("--headless --module /no/such/file.it");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("fmod load error: File not found"), std::string::npos) << run.output;
}

TEST_F(Program, TextFileAsModuleIsAnUnknownFormat) {
    const fs::path text = dir / "notes.it";
    std::ofstream(text) << "this is not a module\n";
    Run run = runHalvora("--headless --module " + text.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("fmod load error: Unknown file format"), std::string::npos) << run.output;
}

TEST_F(Program, BadCommandLineExitsTwoWithUsage) {
    for (const char* args : {"--bogus", "--fps", "--mode 1x1", "--capture out.y4m"}) {
        SCOPED_TRACE(args);
        Run run = runHalvora(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find("usage: halvora"), std::string::npos) << run.output;
    }
}

TEST_F(Program, WithoutADisplayTheWindowedRunEndsCleanly) {
    // No --headless and no display: the display cannot open; exit code 0 after the message.
    Run run = runHalvora("--no-dialog --window --fps 50 --start 40", "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("directx fukfuk error: cant open"), std::string::npos) << run.output;
}

TEST_F(Program, WholeModulePlaysToTheEndWithQuietAndLoudStretches) {
    const fs::path trace = dir / "whole.csv";
    Run run = runHalvora("--headless --fps 50 --mode 320x240 --trace " + trace.string());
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
        Run run = runHalvora(std::string("--headless --fps 50 --mode ") + mode + " --start 40:120 --shot 40:124:" +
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
