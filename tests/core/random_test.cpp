// The scenes' generator gives the C library's rand() sequence (glibc's, never seeded).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/random.h"

namespace halvora::core {
namespace {

TEST(Random, StartsWithRandsFirstValues) {
    // rand() without srand on glibc.
    static const int32_t kFirst[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793,
                                     424238335,  719885386, 1649760492, 596516649,  1189641421};
    RandomState state = seededRandom();
    for (int32_t want : kFirst) EXPECT_EQ(nextRandom(state), want);
}

#ifdef __GLIBC__
TEST(Random, FollowsTheCLibrarysRand) {
    RandomState state = seededRandom();
    std::srand(1);
    for (int k = 0; k < 200000; ++k) {
        const int32_t want = std::rand();
        ASSERT_EQ(nextRandom(state), want) << "value " << k;
    }
}
#endif

}  // namespace
}  // namespace halvora::core
