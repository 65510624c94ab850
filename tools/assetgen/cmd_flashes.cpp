// flashes CAPTURE.y4m TRACE.csv: general and red flashes per order of a capture.
#include <cstdio>
#include <fstream>
#include <string>

#include "assetgen/commands.h"
#include "assetgen/flashes.h"

namespace halvora::assetgen {

// Exit 2 means bad usage, an unreadable input or an analysis error. Exit 1 means the report marked
// a frame above three flashes a second, and 0 means none did.
int runFlashesCommand(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: halvora-assets flashes CAPTURE.y4m TRACE.csv\n");
        return 2;
    }
    // The capture is opened in binary because its frames are raw planes; the trace is read as text
    // lines.
    std::ifstream y4m(argv[2], std::ios::binary), trace(argv[3]);
    if (!y4m || !trace) {
        std::fprintf(stderr, "halvora-assets: cannot read %s\n", !y4m ? argv[2] : argv[3]);
        return 2;
    }
    FlashReport report;
    std::string error;
    if (!analyseFlashes(y4m, trace, &report, &error)) {
        std::fprintf(stderr, "halvora-assets: %s\n", error.c_str());
        return 2;
    }
    bool failed = false;
    // formatFlashReport sets `failed` while it builds the text.
    std::fputs(formatFlashReport(report, &failed).c_str(), stdout);
    return failed ? 1 : 0;
}

}  // namespace halvora::assetgen
