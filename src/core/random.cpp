// The scenes' pseudo-random sequence: glibc's rand() (TYPE_3 additive generator, seed 1).
#include "core/random.h"

namespace halvora::core {

namespace {

constexpr int kDegree = 31;
constexpr int kWarmUp = 310;  // steps taken and discarded after seeding

RandomState programRandom = seededRandom();

}  // namespace

RandomState seededRandom() {
    // Seeding: a Lehmer sequence r[k] = 16807 * r[k-1] mod (2^31 - 1) from r[0] = 1.
    RandomState state;
    int64_t value = 1;
    state.r[0] = 1;
    for (int k = 1; k < kDegree; ++k) {
        value = value * 16807 % 2147483647;
        state.r[k] = static_cast<uint32_t>(value);
    }
    for (int k = 0; k < kWarmUp; ++k) nextRandom(state);
    return state;
}

int32_t nextRandom(RandomState& state) {
    state.r[state.front] += state.r[state.rear];
    const int32_t result = static_cast<int32_t>(state.r[state.front] >> 1);
    state.front = (state.front + 1) % kDegree;
    state.rear = (state.rear + 1) % kDegree;
    return result;
}

int32_t nextRandom() { return nextRandom(programRandom); }

}  // namespace halvora::core
