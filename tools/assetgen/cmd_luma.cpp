// luma CAPTURE.y4m TRACE.csv: the per-order brightness table of a whole-show capture.
#include <cstdio>
#include <fstream>
#include <string>

#include "assetgen/commands.h"
#include "assetgen/luma.h"

namespace halvora::assetgen {

// Orders darker than this mean luma, or whiter than this share, are flagged in the table.
static const double kDimBelow = 0.10;
static const double kWhiteAbove = 0.03;

int runLumaCommand(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: halvora-assets luma CAPTURE.y4m TRACE.csv\n");
        return 2;
    }
    std::ifstream y4m(argv[2], std::ios::binary), trace(argv[3]);
    if (!y4m || !trace) {
        std::fprintf(stderr, "halvora-assets: cannot read %s\n", !y4m ? argv[2] : argv[3]);
        return 1;
    }
    std::vector<OrderLuma> table;
    std::string error;
    if (!measureOrders(y4m, trace, &table, &error)) {
        std::fprintf(stderr, "halvora-assets: %s\n", error.c_str());
        return 1;
    }
    std::fputs(formatLumaTable(table, kDimBelow, kWhiteAbove).c_str(), stdout);
    return 0;
}

}  // namespace halvora::assetgen
