// Per-order brightness of a whole-show capture: mean luma, white and black share of each order.
#pragma once
#include <istream>
#include <string>
#include <vector>

namespace halvora::assetgen {

// One order's figures over every captured frame the trace places in it. Luma is the studio-range
// Y of BT.601 mapped to 0..1 ((Y - 16) / 219, limited to 0..1); white is Y >= 230, black Y <= 16.
struct OrderLuma {
    int order = 0;
    int frames = 0;
    double meanLuma = 0.0;
    double white = 0.0;  // share of pixels, 0..1
    double black = 0.0;  // share of pixels, 0..1
};

// Reads a YUV4MPEG2 stream (4:4:4 or 4:2:0 planes) and the frame trace written beside it (a header
// line, then frame,order,row,...); frame k of the stream belongs to the trace line whose frame is k.
// Frames without a trace line are an error, trace lines past the last frame are ignored. The table
// lists each order that holds a frame, in increasing order. Returns false with a message on failure.
bool measureOrders(std::istream& y4m, std::istream& trace, std::vector<OrderLuma>* table, std::string* error);

// The table as text: one line per order, flagged "dim" below a mean of minLuma and "white" above a
// white share of maxWhite.
std::string formatLumaTable(const std::vector<OrderLuma>& table, double minLuma, double maxWhite);

}  // namespace halvora::assetgen
