// Pseudo-random numbers of the scenes: the C library's rand() sequence as glibc defines it, never
// seeded, compiled into every build so that native and web builds draw the same frames.
#pragma once
#include <array>
#include <cstdint>

namespace halvora::core {

// An additive generator: r[i] = r[i-3] + r[i-31] (mod 2^32), giving r[i] >> 1.
struct RandomState {
    std::array<uint32_t, 31> r{};
    int front = 3;  // index of r[i-3]'s successor slot, updated in place
    int rear = 0;
};

// The state rand() starts from without srand (seed 1).
RandomState seededRandom();
// The next value, 0 to 2^31 - 1.
int32_t nextRandom(RandomState& state);
// The program-wide sequence the scenes draw from.
int32_t nextRandom();

}  // namespace halvora::core
