// The shot schedule: each shot once, at the first frame at or past its position, in request order.
#include <gtest/gtest.h>

#include "show/shots.h"
#include "show/stage.h"

namespace halvora::show {
namespace {

TEST(ShotSchedule, EachShotOnceAtTheFirstFrameAtOrPastItsPosition) {
    // Two requests for one position, one that frames skip over, one never reached.
    ShotSchedule schedule({songPosition(3, 10), songPosition(1, 0), songPosition(3, 10), songPosition(40, 0)});
    std::vector<std::pair<int32_t, size_t>> taken;
    for (int32_t position : {songPosition(0, 5), songPosition(1, 0), songPosition(1, 0), songPosition(3, 9),
                             songPosition(3, 12), songPosition(4, 0)})
        schedule.reach(position, [&](size_t i) {
            taken.push_back({position, i});
            return true;
        });
    const std::vector<std::pair<int32_t, size_t>> expected = {
        {songPosition(1, 0), 1}, {songPosition(3, 12), 0}, {songPosition(3, 12), 2}};
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(schedule.missed(), std::vector<size_t>{3});
}

TEST(ShotSchedule, AShotThatCannotBeKeptStopsTheRestOfThatFrame) {
    ShotSchedule schedule({songPosition(2, 0), songPosition(2, 0), songPosition(2, 0)});
    std::vector<size_t> tried;
    schedule.reach(songPosition(2, 0), [&](size_t i) {
        tried.push_back(i);
        return i != 1;
    });
    EXPECT_EQ(tried, (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(schedule.taken(1));
    EXPECT_EQ(schedule.missed(), std::vector<size_t>{2});
}

}  // namespace
}  // namespace halvora::show
