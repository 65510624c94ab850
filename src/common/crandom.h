// The C library's rand as glibc computes it (additive feedback, seed 1, never reseeded), written out so
// that every build, whatever its C library, draws the same sequence.
#pragma once
#include <array>
#include <cstdint>

namespace halvora {

class CRandom {
public:
    // The state of srand(1): 31 words from 16807 x r mod (2^31 - 1), then 310 draws discarded.
    CRandom() {
        int32_t r = 1;
        for (int i = 0; i < kDegree; ++i) {
            state_[i] = static_cast<uint32_t>(r);
            // Schrage's method: 16807 x r mod (2^31 - 1) without overflow.
            const int32_t hi = r / 127773, lo = r % 127773;
            r = 16807 * lo - 2836 * hi;
            if (r < 0) r += 2147483647;
        }
        front_ = kSeparation;
        rear_ = 0;
        for (int i = 0; i < 10 * kDegree; ++i) next();
    }
    // The next value, 0 .. 2^31 - 1.
    int32_t next() {
        state_[front_] += state_[rear_];
        const int32_t result = static_cast<int32_t>(state_[front_] >> 1);
        front_ = front_ + 1 == kDegree ? 0 : front_ + 1;
        rear_ = rear_ + 1 == kDegree ? 0 : rear_ + 1;
        return result;
    }

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    std::array<uint32_t, kDegree> state_{};
    int front_ = 0, rear_ = 0;
};

}  // namespace halvora
