// halvora-assets: makes, converts and checks the presentation's asset files.
#include <cstdio>
#include <cstring>
#include <string>

#include "assetgen/commands.h"

using namespace halvora::assetgen;

static void usage() {
    std::fprintf(stderr,
                 "usage: halvora-assets COMMAND ...\n"
                 "  generate DIR                         every asset file into DIR (assets/)\n"
                 "  generate-art DIR | generate-music DIR   one kind of asset\n"
                 "  encode-picture IN.png OUT.m1v [--qscale N]\n"
                 "  decode-picture IN.m1v OUT.png\n"
                 "  encode-grey IN.png OUT.pcx\n"
                 "  decode-grey IN.pcx OUT.png\n"
                 "  sheet OUT.png                        contact sheet of the embedded pictures\n"
                 "  luma CAPTURE.y4m TRACE.csv           mean luma and white share of each order of a capture\n"
                 "  flashes CAPTURE.y4m TRACE.csv        general and red flashes a second per order (exit 1 above 3)\n"
                 "  icons DIR                            the program's icon: DIR/NxN/apps/halvora.png, from the emblem\n");
}

int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string command = argv[1];
    if (command == "generate") {
        if (argc != 3) {
            usage();
            return 2;
        }
        std::string art = "generate-art", music = "generate-music";
        char* artArgs[] = {argv[0], art.data(), argv[2], nullptr};
        char* musicArgs[] = {argv[0], music.data(), argv[2], nullptr};
        const int rc = runArtCommand(3, artArgs);
        return rc != 0 ? rc : runMusicCommand(3, musicArgs);
    }
    if (command.starts_with("encode-") || command.starts_with("decode-")) return runCodecCommand(argc, argv);
    if (command == "generate-art" || command == "sheet") return runArtCommand(argc, argv);
    if (command == "generate-music") return runMusicCommand(argc, argv);
    if (command == "luma") return runLumaCommand(argc, argv);
    if (command == "flashes") return runFlashesCommand(argc, argv);
    if (command == "icons") return runIconCommand(argc, argv);
    usage();
    return 2;
}
