// The soundtrack's samples: in tune at C-5, seamless loops, no offset, full-scale but unclipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "assetgen/music_internal.h"

using namespace halvora::assetgen;
using namespace halvora::assetgen::music;

namespace {

const std::vector<ItSample>& samples() {
    static const std::vector<ItSample> s = synthesizeSamples();
    return s;
}

// The fundamental period in samples: the first local peak of the normalized autocorrelation
// (lags minLag..maxLag) that reaches 85 % of the strongest, so a lag of two periods does not win.
int periodOf(const std::vector<int16_t>& x, int minLag, int maxLag, int window) {
    std::vector<double> score(maxLag + 2, 0.0);
    double best = 0.0;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double dot = 0.0, energy = 0.0;
        for (int i = 0; i < window; ++i) {
            dot += static_cast<double>(x[i]) * x[i + lag];
            energy += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        score[lag] = dot / std::sqrt(energy + 1.0);
        if (lag >= minLag && lag <= maxLag) best = std::max(best, score[lag]);
    }
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (score[lag] >= 0.85 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) return lag;
    return maxLag;
}

}  // namespace

TEST(MusicSynth, OneSamplePerNumber) {
    ASSERT_EQ(static_cast<int>(samples().size()), kSampleCount);
    for (const ItSample& s : samples()) EXPECT_FALSE(s.data.empty()) << s.name;
}

// Middle C is 261.63 Hz: a fundamental of f0 at 44100 Hz is played at C-5 with c5Speed = 44100 x 261.63 / f0,
// so c5Speed / period (samples) is middle C for every pitched sample.
TEST(MusicSynth, PitchedSamplesSoundMiddleCAtC5) {
    for (int number : {kSmpBass, kSmpSaw, kSmpChoir, kSmpLead, kSmpPluck}) {
        const ItSample& s = samples()[number - 1];
        SCOPED_TRACE(s.name);
        const int lag = periodOf(s.data, 60, 840, 2000);
        const double pitch = s.c5Speed / static_cast<double>(lag);
        // Within a third of a semitone: the fundamental's period is found to a whole sample.
        const double cents = 1200.0 * std::log2(pitch / 261.6255653005986);
        const double octaves = std::round(cents / 1200.0);
        EXPECT_NEAR(cents - 1200.0 * octaves, 0.0, 33.0);
        EXPECT_EQ(octaves, 0.0);
    }
}

TEST(MusicSynth, LoopsAreSeamlessAndOneShotsCarryNoOffset) {
    for (const ItSample& s : samples()) {
        SCOPED_TRACE(s.name);
        int maxStep = 0;
        double sum = 0.0;
        int peak = 0;
        for (size_t i = 0; i < s.data.size(); ++i) {
            if (i > 0) maxStep = std::max(maxStep, std::abs(s.data[i] - s.data[i - 1]));
            sum += s.data[i];
            peak = std::max(peak, std::abs(static_cast<int>(s.data[i])));
        }
        EXPECT_NEAR(peak, 29490, 2);  // normalized to 0.9 of full scale
        EXPECT_LT(std::fabs(sum / static_cast<double>(s.data.size())), 32768 * 0.002);
        if (s.loopStart >= 0) {
            EXPECT_EQ(s.loopStart, 0);
            EXPECT_EQ(s.loopEnd, static_cast<int>(s.data.size()));
            // The jump from the loop's end back to its start is no larger than a step inside it.
            EXPECT_LE(std::abs(s.data.back() - s.data.front()), maxStep);
        }
    }
}

TEST(MusicSynth, RngIsFixed) {
    Rng a(12345), b(12345);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
    Rng c(1);
    EXPECT_EQ(c.next(), 270369u);  // xorshift32 of 1
}
