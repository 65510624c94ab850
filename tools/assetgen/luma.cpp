// Per-order brightness of a whole-show capture, from its YUV4MPEG2 frames and its frame trace.
#include "assetgen/luma.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>

namespace halvora::assetgen {

namespace {

struct Sums {
    int frames = 0;
    double luma = 0.0;
    uint64_t pixels = 0, white = 0, black = 0;
};

// The bytes of one frame after its FRAME line, for a header's chroma layout; 0 when unsupported.
size_t frameBytes(const std::string& header, int* width, int* height) {
    std::istringstream in(header);
    std::string tag, chroma = "420";
    in >> tag;
    if (tag != "YUV4MPEG2") return 0;
    *width = *height = 0;
    while (in >> tag) {
        if (tag[0] == 'W') *width = std::atoi(tag.c_str() + 1);
        if (tag[0] == 'H') *height = std::atoi(tag.c_str() + 1);
        if (tag[0] == 'C') chroma = tag.substr(1);
    }
    if (*width <= 0 || *height <= 0) return 0;
    const size_t luma = static_cast<size_t>(*width) * *height;
    if (chroma == "444") return luma * 3;
    if (chroma.starts_with("420"))
        return luma + 2 * (static_cast<size_t>(*width + 1) / 2) * (static_cast<size_t>(*height + 1) / 2);
    if (chroma == "mono") return luma;
    return 0;
}

// Trace lines: the order of each frame number.
bool readTrace(std::istream& trace, std::map<long long, int>* orders, std::string* error) {
    std::string line;
    if (!std::getline(trace, line) || !line.starts_with("frame,order")) {
        *error = "trace: no header line frame,order,...";
        return false;
    }
    for (int lineNo = 2; std::getline(trace, line); ++lineNo) {
        if (line.empty()) continue;
        long long frame = 0;
        int order = 0;
        if (std::sscanf(line.c_str(), "%lld,%d", &frame, &order) != 2) {
            *error = "trace: line " + std::to_string(lineNo) + " is not frame,order,...";
            return false;
        }
        (*orders)[frame] = order;
    }
    return true;
}

}  // namespace

bool measureOrders(std::istream& y4m, std::istream& trace, std::vector<OrderLuma>* table, std::string* error) {
    std::map<long long, int> orders;
    if (!readTrace(trace, &orders, error)) return false;
    std::string header;
    int width = 0, height = 0;
    size_t size = 0;
    if (!std::getline(y4m, header) || (size = frameBytes(header, &width, &height)) == 0) {
        *error = "capture: not a YUV4MPEG2 stream with 4:4:4, 4:2:0 or mono planes";
        return false;
    }
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    std::vector<uint8_t> frame(size);
    std::map<int, Sums> sums;
    std::string marker;
    for (long long k = 0; std::getline(y4m, marker); ++k) {
        if (!marker.starts_with("FRAME") ||
            !y4m.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size))) {
            *error = "capture: frame " + std::to_string(k) + " is cut short";
            return false;
        }
        const auto at = orders.find(k);
        if (at == orders.end()) {
            *error = "trace: no line for frame " + std::to_string(k);
            return false;
        }
        Sums& s = sums[at->second];
        ++s.frames;
        s.pixels += lumaBytes;
        for (size_t i = 0; i < lumaBytes; ++i) {
            const int y = frame[i];
            s.luma += y <= 16 ? 0.0 : y >= 235 ? 1.0 : (y - 16) / 219.0;
            s.white += y >= 230;
            s.black += y <= 16;
        }
    }
    table->clear();
    for (const auto& [order, s] : sums) {
        const double n = static_cast<double>(s.pixels);
        table->push_back({order, s.frames, s.luma / n, static_cast<double>(s.white) / n, static_cast<double>(s.black) / n});
    }
    return true;
}

std::string formatLumaTable(const std::vector<OrderLuma>& table, double minLuma, double maxWhite) {
    std::string out = "order  frames  luma   white%  black%\n";
    char line[96];
    for (const OrderLuma& o : table) {
        std::snprintf(line, sizeof line, "%5d  %6d  %.3f  %6.2f  %6.2f%s%s\n", o.order, o.frames, o.meanLuma,
                      100.0 * o.white, 100.0 * o.black, o.meanLuma < minLuma ? "  dim" : "",
                      o.white > maxWhite ? "  white" : "");
        out += line;
    }
    return out;
}

}  // namespace halvora::assetgen
