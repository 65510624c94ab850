// The bench: every order's scene drawing time at both resolutions, as a table: CPU time of the frame
// loop's thread (steady on a busy machine) and wall time (what a frame takes, the worker's share included).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "review/headless.h"
#include "review/review.h"

namespace halvora::review {

using namespace show;

// For each resolution, one headless run collects its frame times per order, then prints a row for
// each order and an "all" row. A failed run returns its code at once, so a failure at 640x480
// comes after the 320x240 rows are already printed.
int runBench(const Options& options) {
    std::printf("%-10s %-8s %8s %10s %10s %10s %10s\n", "mode", "orders", "frames", "mean_ms", "worst_ms", "wall_mean",
                "wall_worst");
    // Choice 2 is 320x240 and 1 is 640x480, going by the labels below, so the smaller resolution
    // is measured first.
    for (int choice : {2, 1}) {
        Options run = options;
        run.resolutionChoice = choice;
        // Without a positive --fps the bench steps at 30 frames per second.
        run.fps = options.fps > 0 ? options.fps : 30;
        struct Stat {
            int frames = 0;
            double total = 0, worst = 0, wallTotal = 0, wallWorst = 0;
            // Merges two stats: frame counts and totals add up, and the worsts keep the larger
            // value. For example, {2 frames, 10 ms, worst 6} plus {1, 4, 4} gives {3, 14, 6}.
            void add(const Stat& o) {
                frames += o.frames;
                total += o.total;
                worst = std::max(worst, o.worst);
                wallTotal += o.wallTotal;
                wallWorst = std::max(wallWorst, o.wallWorst);
            }
            void print(const char* mode, const char* orders) const {
                // The divisor is at least 1, so an empty "all" row prints zero means instead of
                // dividing by zero.
                const int n = std::max(1, frames);
                std::printf("%-10s %-8s %8d %10.3f %10.3f %10.3f %10.3f\n", mode, orders, frames, total / n, worst,
                            wallTotal / n, wallWorst);
            }
        };
        std::map<int, Stat> perOrder;
        Progress progress(choice == 2 ? "bench 320x240" : "bench 640x480", songPosition(run.startOrder, run.startRow));
        // These outputs come from default Options rather than the given ones, so the requested
        // trace and shots are not written by the bench.
        ShowOutputs none(Options{});
        const int rc = runHeadless(run, none, [&](const PresentedFrame& f) {
            const double ms = f.sceneMilliseconds, wallMs = f.sceneWallMilliseconds;
            // Each frame counts as a one-frame Stat under its order; the ordered map prints the
            // orders in increasing order.
            perOrder[f.clock.order].add(Stat{1, ms, ms, wallMs, wallMs});
            progress.update(f.index + 1, songPosition(f.clock));
            return true;
        });
        progress.finish("");
        if (rc != 0) return rc;
        const char* mode = choice == 2 ? "320x240" : "640x480";
        Stat all;
        for (const auto& [order, s] : perOrder) {
            s.print(mode, std::to_string(order).c_str());
            all.add(s);
        }
        all.print(mode, "all");
    }
    return 0;
}

}  // namespace halvora::review
