// generate-music DIR: writes DIR/music/wenmoor.it.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "assetgen/commands.h"
#include "assetgen/music.h"

namespace halvora::assetgen {

int runMusicCommand(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: halvora-assets generate-music DIR\n");
        return 2;
    }
    // The module is written under DIR/music, not DIR itself.
    const std::filesystem::path dir = std::filesystem::path(argv[2]) / "music";
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows up as an open failure in the
    // stream check below.
    std::filesystem::create_directories(dir, ec);
    const std::vector<uint8_t> bytes = wenmoorBytes();
    const std::filesystem::path file = dir / "wenmoor.it";
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check flushes the buffered bytes, so a failed flush also leaves the
    // stream in its fail state.
    out.close();
    if (!out) {
        std::fprintf(stderr, "halvora-assets: cannot write %s\n", file.string().c_str());
        return 1;
    }
    // On success, prints the path and the module's size in bytes.
    std::printf("%s: %zu bytes\n", file.string().c_str(), bytes.size());
    return 0;
}

}  // namespace halvora::assetgen
