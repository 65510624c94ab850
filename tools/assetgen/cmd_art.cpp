// generate-art DIR [--png-dir D] and sheet OUT.png [--assets DIR]: the art generators' commands.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assetgen/art.h"
#include "assetgen/commands.h"

namespace halvora::assetgen {

// The assets folder of the source tree this tool was built from, or ./assets when run there.
static std::string defaultAssetsDir() {
    if (std::filesystem::is_directory("assets/pictures")) return "assets";
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets").string();
}

int runArtCommand(int argc, char** argv) {
    const std::string command = argv[1];
    if (argc < 3) {
        std::fprintf(stderr, "usage: halvora-assets generate-art DIR [--png-dir D] | sheet OUT.png [--assets DIR]\n");
        return 2;
    }
    std::string option;
    if (argc == 5) {
        const char* want = command == "sheet" ? "--assets" : "--png-dir";
        if (std::strcmp(argv[3], want) != 0) {
            std::fprintf(stderr, "halvora-assets: %s: unknown option %s\n", command.c_str(), argv[3]);
            return 2;
        }
        option = argv[4];
    } else if (argc != 3) {
        std::fprintf(stderr, "halvora-assets: %s: wrong number of arguments\n", command.c_str());
        return 2;
    }
    std::string error;
    const bool ok = command == "sheet"
                        ? art::writeContactSheet(option.empty() ? defaultAssetsDir() : option, argv[2], &error)
                        : art::generateArt(argv[2], option, &error);
    if (ok) return 0;
    std::fprintf(stderr, "halvora-assets: %s\n", error.c_str());
    return 1;
}

}  // namespace halvora::assetgen
