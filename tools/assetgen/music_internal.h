// The soundtrack's building blocks: the synthesized samples, shared by the score and the tests.
#pragma once
#include <cstdint>
#include <vector>

#include "assetgen/itwriter.h"

namespace halvora::assetgen::music {

// 1-based sample numbers, in the order synthesizeSamples returns them.
enum Sample : int {
    kSmpKick = 1, kSmpSnare, kSmpClap, kSmpClosedHat, kSmpOpenHat, kSmpCrash, kSmpBass, kSmpSaw,
    kSmpChoir, kSmpLead, kSmpPluck, kSmpBell, kSmpRiser, kSmpHitChord, kSmpHitImpact, kSmpDrone,
    kSmpTom, kSmpDownlifter, kSampleCount = kSmpDownlifter
};

// Every sample, 16-bit mono; tonal samples are tuned so that C-5 sounds middle C (261.63 Hz) and
// sustained ones loop seamlessly (a whole number of cycles of every partial in the loop).
std::vector<ItSample> synthesizeSamples();

// xorshift32 with a fixed seed: the only source of randomness in the soundtrack.
class Rng {
public:
    explicit Rng(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    double uniform() { return (next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
    double bipolar() { return uniform() * 2.0 - 1.0; }               // [-1, 1)

private:
    uint32_t state_;
};

}  // namespace halvora::assetgen::music
