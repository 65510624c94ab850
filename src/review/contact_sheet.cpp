// The contact sheet: one labelled thumbnail per order from one deterministic run.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "review/headless.h"
#include "show/output_file.h"
#include "show/stop.h"
#include "review/review.h"
#include "picture/picture.h"

namespace halvora::review {

using namespace show;

namespace {

// 3 x 5 glyphs for the labels: digits and ':', one row of 3 bits per line, top to bottom.
const uint8_t kDigitFont[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0},
};

// Draws `text` (digits and ':') at (x, y) in `colour`, each font pixel as a 2 x 2 block.
void drawLabel(std::vector<uint32_t>& sheet, int sheetWidth, int x, int y, const std::string& text, uint32_t colour) {
    // Every character moves the pen 8 pixels right: the glyph is 3 columns of 2 pixels, plus a
    // 2-pixel gap. A character that is neither a digit nor ':' leaves a blank cell.
    for (char c : text) {
        // ':' comes just after '9' in ASCII, so it would give 10 anyway; any other non-digit falls
        // outside 0..10.
        const int glyph = c == ':' ? 10 : c - '0';
        if (glyph < 0 || glyph > 10) {
            x += 8;
            continue;
        }
        // The mask 4 >> b picks the columns from the left. Row value 5 (binary 101) lights columns
        // 0 and 2, and each lit bit fills a 2 x 2 block, so a glyph is 6 x 10 pixels.
        for (int r = 0; r < 5; ++r)
            for (int b = 0; b < 3; ++b)
                if (kDigitFont[glyph][r] & (4 >> b))
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            sheet[static_cast<size_t>(y + 2 * r + dy) * sheetWidth + x + 2 * b + dx] = colour;
        x += 8;
    }
}

// The row of each order that shows its scenes best.
int contactRow(int order) {
    // Indexed directly by order; the caller checks that the order is in range before calling.
    static const int rows[kLastOrder + 2] = {64, 100, 64,  100, 64, 126, 64, 100, 64, 1,  33, 100, 100, 100,
                                             100, 100, 100, 50, 64, 64,  64, 64,  100, 110, 64, 87, 79,  109,
                                             1,  64,  64,  64, 64, 64,  64, 64,  8,   8,   8,  8,  8,   0};
    return rows[order];
}

}  // namespace

int runContactSheet(const Options& options) {
    // A grid of 7 columns by 6 rows. The sheet is 7 * 168 + 8 = 1184 pixels wide and 6 * (120 + 8
    // + 14) + 8 = 860 high, and each cell has a 14-pixel band under it for the label.
    constexpr int kColumns = 7, kThumbW = 160, kThumbH = 120, kGap = 8, kLabel = 14;
    constexpr int kSheetW = kColumns * (kThumbW + kGap) + kGap;
    constexpr int kSheetH = 6 * (kThumbH + kGap + kLabel) + kGap;
    std::vector<uint32_t> sheet(static_cast<size_t>(kSheetW) * kSheetH, 0x101014u);

    Options run = options;
    // At 320x240 the 2 x 2 box filter below yields exactly a 160 x 120 thumbnail. Starting at 0:0
    // lets the run pass through every order.
    run.resolutionChoice = 2;
    run.fps = options.fps > 0 ? options.fps : 25;
    run.startOrder = 0;
    run.startRow = 0;
    ShowOutputs outputs(run);
    if (!outputs.begin()) return 1;
    OutputFile sheetFile(options.contactSheetPath);
    std::string error;
    if (!sheetFile.begin(&error)) {
        std::fprintf(stderr, "halvora: cannot write the contact sheet %s\n", error.c_str());
        return 1;
    }
    // Each order gets a single thumbnail: the first frame of that order whose row is at or past
    // its contact row.
    bool taken[kLastOrder + 2] = {};
    Progress progress("contact sheet", 0);
    const int rc = runHeadless(run, outputs, [&](const PresentedFrame& f) {
        progress.update(f.index + 1, songPosition(f.clock));
        const int order = f.clock.order;
        // The range check comes before taken and contactRow are indexed. Returning true keeps the
        // run going for the orders still to come.
        if (order < 0 || order > kLastOrder + 1 || taken[order] || f.clock.row < contactRow(order)) return true;
        taken[order] = true;
        // For example, order 9 goes in column 2 of grid row 1: x0 = 8 + 2 * 168 = 344 and y0 = 8 +
        // 142 = 150.
        const int x0 = kGap + (order % kColumns) * (kThumbW + kGap);
        const int y0 = kGap + (order / kColumns) * (kThumbH + kGap + kLabel);
        for (int y = 0; y < kThumbH; ++y)
            for (int x = 0; x < kThumbW; ++x) {
                // Box filter of the 2 x 2 source pixels, per channel.
                const int w = f.width;
                const uint32_t* s = f.screen + (2 * y) * w + 2 * x;
                uint32_t p = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t sum = ((s[0] >> shift) & 255) + ((s[1] >> shift) & 255) +
                                         ((s[w] >> shift) & 255) + ((s[w + 1] >> shift) & 255);
                    // The +2 rounds the mean to nearest: a sum of 5 gives 1 and a sum of 6 gives
                    // 2.
                    p |= ((sum + 2) / 4) << shift;
                }
                sheet[static_cast<size_t>(y0 + y) * kSheetW + x0 + x] = p;
            }
        // The label starts 3 pixels under the thumbnail, and its 10-pixel glyphs end inside the
        // 14-pixel label band.
        drawLabel(sheet, kSheetW, x0, y0 + kThumbH + 3, std::to_string(order) + ":" + std::to_string(f.clock.row),
                  0xC8D2E6u);
        return true;
    });
    // A stop signal keeps the sheet of the orders seen so far.
    const int stopped = stopSignal();
    // Nothing is kept after a failure that no stop signal explains, after a run with no frames, or
    // once the trace or a shot failed.
    if ((rc != 0 && stopped == 0) || outputs.frames() == 0 || outputs.failed()) {
        progress.abandon();
        return rc != 0 ? rc : 1;
    }
    // Cleared so that a failure which leaves errno unset is reported as EIO.
    errno = 0;
    if (!picture::writePngXrgb(sheetFile.path(), sheet.data(), kSheetW, kSheetH, kSheetW, &error)) {
        progress.abandon();
        std::fprintf(stderr, "halvora: cannot write the contact sheet %s\n",
                     systemError(options.contactSheetPath, errno != 0 ? errno : EIO).c_str());
        return 1;
    }
    // The outputs are finished before anything is committed, and the sheet is put in place before
    // the trace and shots.
    if (!outputs.finish(stopped != 0)) return 1;
    if (!sheetFile.commit(&error)) {
        std::fprintf(stderr, "halvora: cannot write the contact sheet %s\n", error.c_str());
        return 1;
    }
    if (!outputs.commit()) return 1;
    progress.finish(options.contactSheetPath);
    return stopped != 0 ? stopExitCode(stopped) : 0;
}

}  // namespace halvora::review
