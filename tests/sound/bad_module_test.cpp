// The executable given a bad module: the start-up message and exit code 1, never an abort.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sound/sound.h"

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

TEST(BadModule, StartUpEndsWithTheLoadMessageAndExitCodeOne) {
    const fs::path dir = fs::temp_directory_path() / ("halvora-bad-module-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.it");
    std::ofstream(dir / "wenmoor.it", std::ios::binary).flush();
    std::ofstream(dir / "noise.it", std::ios::binary) << "\x13\x37 not a module at all \xFF\xFE";
    std::ofstream(dir / "big.it", std::ios::binary) << "IMPM";
    fs::resize_file(dir / "big.it", halvora::sound::kModuleSizeLimit + 1);
    const std::string above = std::to_string(halvora::sound::kModuleSizeLimit + 1);
    const struct {
        const char* what;
        std::string args;
        std::string output;
    } cases[] = {
        {"empty module in the working directory", "", "fmod load error: Unknown file format\n"},
        {"random bytes", "--module noise.it", "fmod load error: Unknown file format\n"},
        {"a directory", "--module folder.it", "fmod load error: File not found\n"},
        {"above the size limit", "--module big.it",
         "big.it: " + above + " bytes, above the 64 MiB limit for a module file\nfmod load error: Error loading file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = runHalvora(dir, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, c.output);
    }
    fs::remove_all(dir);
}

}  // namespace
