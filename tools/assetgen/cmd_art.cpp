#include <cstdio>

#include "assetgen/commands.h"

namespace halvora::assetgen {

int runArtCommand(int, char** argv) {
    std::fprintf(stderr, "halvora-assets: %s is not available yet\n", argv[1]);
    return 1;
}

}  // namespace halvora::assetgen
