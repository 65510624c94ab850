// Screenshots at song positions: which of the requested positions a frame has reached. One schedule
// serves every host (the command line's --shot files, the web page's shot requests): the host keeps
// the picture, the schedule decides when.
//
//   ShotSchedule schedule({songPosition(12, 0), songPosition(30, 64)});
//   every frame:   schedule.reach(songPosition(clock), [&](size_t i) { keep shot i; return kept; });
//   after the show: for (size_t i : schedule.missed()) say that shot i was never reached;
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace halvora::show {

class ShotSchedule {
public:
    ShotSchedule() = default;
    explicit ShotSchedule(std::vector<int32_t> positions)
        : positions_(std::move(positions)), taken_(positions_.size(), false) {}

    // Calls take(i) for every shot i not yet taken whose position the frame at `position` has reached
    // (at or past it: a frame that skips rows still takes it), in request order, each shot once.
    // take returns false to stop there (a shot that could not be kept): the rest wait.
    template <typename Take>
    void reach(int32_t position, Take&& take) {
        for (size_t i = 0; i < positions_.size(); ++i) {
            if (taken_[i] || position < positions_[i]) continue;
            taken_[i] = true;
            if (!take(i)) return;
        }
    }

    bool taken(size_t i) const { return taken_[i]; }

    // The shots never reached, in request order.
    std::vector<size_t> missed() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < positions_.size(); ++i)
            if (!taken_[i]) out.push_back(i);
        return out;
    }

private:
    std::vector<int32_t> positions_;
    std::vector<bool> taken_;
};

}  // namespace halvora::show
