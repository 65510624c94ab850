// The bench: every order's scene drawing time (thread CPU time) at both resolutions, as a table.
#include <algorithm>
#include <cstdio>
#include <map>

#include "core/headless.h"
#include "core/review.h"

namespace halvora::core {

int runBench(const Options& options) {
    std::printf("%-10s %-8s %8s %10s %10s\n", "mode", "orders", "frames", "mean_ms", "worst_ms");
    for (int choice : {2, 1}) {
        Options run = options;
        run.resolutionChoice = choice;
        run.fps = options.fps > 0 ? options.fps : 30;
        struct Stat {
            int frames = 0;
            double total = 0, worst = 0;
        };
        std::map<int, Stat> perOrder;
        Progress progress(choice == 2 ? "bench 320x240" : "bench 640x480", songPosition(run.startOrder, run.startRow));
        const int rc = runHeadless(run, [&](const PresentedFrame& f) {
            Stat& s = perOrder[f.clock.order];
            const double ms = f.sceneMilliseconds;
            ++s.frames;
            s.total += ms;
            s.worst = std::max(s.worst, ms);
            progress.update(f.index + 1, songPosition(f.clock));
            return true;
        });
        progress.finish("");
        if (rc != 0) return rc;
        Stat all;
        for (const auto& [order, s] : perOrder) {
            std::printf("%-10s %-8d %8d %10.3f %10.3f\n", choice == 2 ? "320x240" : "640x480", order, s.frames,
                        s.total / std::max(1, s.frames), s.worst);
            all.frames += s.frames;
            all.total += s.total;
            all.worst = std::max(all.worst, s.worst);
        }
        std::printf("%-10s %-8s %8d %10.3f %10.3f\n", choice == 2 ? "320x240" : "640x480", "all", all.frames,
                    all.total / std::max(1, all.frames), all.worst);
    }
    return 0;
}

}  // namespace halvora::core
