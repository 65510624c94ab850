// The executable given a bad module: the start-up message and exit code 1, never an abort.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "sound/test_modules.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs the executable headless with the fixed-step clock in `dir`, with `args` added.
ProgramRun runHalvora(const fs::path& dir, const std::string& args) {
    const fs::path out = dir / "output.txt";
    const int status = std::system(("cd '" + dir.string() + "' && " + HALVORA_BINARY_DIR +
                                    "/halvora --headless --fps 60 --mode 320x240 " + args + " >output.txt 2>&1")
                                       .c_str());
    std::ifstream in(out, std::ios::binary);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// Every load failure is one line, exit code 1; a file that is there but cannot be read is an
// "Error loading file" whose second sentence names it and why (a FIFO is never opened: it would block).
TEST(BadModule, StartUpEndsWithTheLoadMessageAndExitCodeOne) {
    const fs::path dir = fs::temp_directory_path() / ("halvora-bad-module-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.it");
    std::ofstream(dir / "wenmoor.it", std::ios::binary).flush();
    std::ofstream(dir / "noise.it", std::ios::binary) << "\x13\x37 not a module at all \xFF\xFE";
    std::ofstream(dir / "big.it", std::ios::binary) << "IMPM";
    fs::resize_file(dir / "big.it", halvora::sound::kModuleSizeLimit + 1);
    ASSERT_EQ(mkfifo((dir / "fifo.it").c_str(), 0644), 0);
    fs::create_symlink("loop.it", dir / "loop.it");
    std::ofstream(dir / "locked.it", std::ios::binary) << "IMPM";
    fs::permissions(dir / "locked.it", fs::perms::none);
    const std::string above = std::to_string(halvora::sound::kModuleSizeLimit + 1);
    const struct {
        const char* what;
        std::string args;
        std::string output;
    } cases[] = {
        {"empty module in the working directory", "", "fmod load error: Unknown file format\n"},
        {"random bytes", "--module noise.it", "fmod load error: Unknown file format\n"},
        {"missing", "--module gone.it", "fmod load error: File not found\n"},
        {"a directory", "--module folder.it", "fmod load error: Error loading file. folder.it: is a folder\n"},
        {"a FIFO", "--module fifo.it", "fmod load error: Error loading file. fifo.it: not a regular file\n"},
        {"a device", "--module /dev/zero", "fmod load error: Error loading file. /dev/zero: not a regular file\n"},
        {"a symbolic link to itself", "--module loop.it",
         "fmod load error: Error loading file. loop.it: Too many levels of symbolic links\n"},
        {"above the size limit", "--module big.it",
         "fmod load error: Error loading file. big.it: " + above + " bytes, above the 64 MiB limit for a module file\n"},
        {"unreadable", "--module locked.it", "fmod load error: Error loading file. locked.it: Permission denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.args == "--module locked.it" && geteuid() == 0) continue;  // root reads it all the same
        const ProgramRun run = runHalvora(dir, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, c.output);
    }
    fs::remove_all(dir);
}

// A start past the real end of the order list is refused (exit 2), never played from 0:0: a list
// that ends in skip markers ("+++", 254) or names missing patterns counts up to its last playable
// order, and a row past the end of the start order's pattern is refused too. A marker or a missing
// pattern inside the list starts at the next playable order (the trace's first line says so).
TEST(BadModule, StartPastThePlayableEndIsRefused) {
    const fs::path dir = fs::temp_directory_path() / ("halvora-start-past-end-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto write = [&](const char* name, std::vector<int> orders) {
        const std::vector<uint8_t> bytes = halvora::assetgen::writeIt(halvora::sound::strikeModule(std::move(orders)));
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("skip-end.it", {0, 0, 254});
    write("skips.it", {0, 254, 254});
    write("missing-end.it", {0, 0, 7});
    write("missing-inside.it", {0, 7, 254, 0});
    write("none.it", {254, 7});
    const struct {
        const char* args;
        int exitCode;
        std::string output;
        const char* firstTraceLine;  // of a run that plays: its first frame's order and row
    } cases[] = {
        {"--module skip-end.it --start 2", 2, "halvora: --start 2 is past the end of skip-end.it, which has 2 orders (0 to 1)\n", ""},
        {"--module skip-end.it --start 1:15", 0, "", "0,1,15,"},
        {"--module skip-end.it --start 1:16", 2,
         "halvora: --start 1:16 is past the end of order 1 of skip-end.it, which has 16 rows (0 to 15)\n", ""},
        {"--module skips.it --start 1", 2, "halvora: --start 1 is past the end of skips.it, which has 1 order (0)\n", ""},
        {"--module missing-end.it --start 2", 2,
         "halvora: --start 2 is past the end of missing-end.it, which has 2 orders (0 to 1)\n", ""},
        {"--module missing-inside.it --start 1:5", 0, "", "0,3,0,"},
        {"--module none.it", 1, "halvora: none.it has no orders to play\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(dir / "t.csv");
        const ProgramRun run = runHalvora(dir, std::string(c.args) + " --trace t.csv");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(dir / "t.csv"));
            continue;
        }
        std::ifstream trace(dir / "t.csv");
        std::string header, first;
        std::getline(trace, header);
        std::getline(trace, first);
        EXPECT_EQ(first.rfind(c.firstTraceLine, 0), 0u) << first;
    }
    fs::remove_all(dir);
}

}  // namespace
