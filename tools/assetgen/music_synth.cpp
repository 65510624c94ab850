// The soundtrack's samples: drums, bass, pads, lead, pluck, bell, risers and the two flash hits,
// synthesized at 44100 Hz in double precision and stored as 16-bit PCM normalized to a 0.9 peak.
#include <algorithm>
#include <cmath>
#include <string>

#include "assetgen/music_internal.h"

namespace halvora::assetgen::music {

namespace {

// Six inharmonic square waves (times 2.3) under the hats and the crash.
static const double kMetalHz[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
// The flash chord: D in fifths and octaves.
static const double kHitChordHz[] = {146.83, 293.66, 440.0, 587.33, 880.0};
// The flash impact's ring.
static const double kHitRingHz[] = {1230.0, 1851.0, 2712.0, 3340.0};

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMiddleC = 261.6255653005986;

using Signal = std::vector<double>;

// The rate at which a sample whose fundamental is f0 Hz (at 44100 Hz) plays middle C at C-5.
int c5For(double f0) { return static_cast<int>(std::lround(kRate * kMiddleC / f0)); }

// One-shots pass a DC blocker (a zero at 0 Hz, pole at 0.997), then lose what offset the cut-off
// tail leaves through a ramp that falls to zero at the end; loops are whole cycles of sines and
// carry no offset.
ItSample toSample(const std::string& name, Signal x, int c5Speed, bool loop) {
    if (!loop && !x.empty()) {
        double previousIn = 0.0, previousOut = 0.0, sum = 0.0;
        for (double& v : x) {
            const double out = v - previousIn + 0.997 * previousOut;
            previousIn = v;
            previousOut = out;
            v = out;
            sum += out;
        }
        const double n = static_cast<double>(x.size());
        const double c = 2.0 * sum / (n + 1.0);  // the ramp c x (1 - i/n) sums to c x (n + 1) / 2
        for (size_t i = 0; i < x.size(); ++i) x[i] -= c * (1.0 - static_cast<double>(i) / n);
    }
    double peak = 1e-9;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    ItSample s;
    s.name = name;
    s.c5Speed = c5Speed;
    s.data.reserve(x.size());
    for (double v : x) s.data.push_back(static_cast<int16_t>(std::lround(v / peak * 0.9 * 32767.0)));
    if (loop) {
        s.loopStart = 0;
        s.loopEnd = static_cast<int>(x.size());
    }
    return s;
}

int samplesFor(double seconds) { return static_cast<int>(seconds * kRate); }

// One-pole low pass with its cut-off in Hz.
struct LowPass {
    double a, y = 0.0;
    explicit LowPass(double hz) : a(1.0 - std::exp(-kTwoPi * hz / kRate)) {}
    double operator()(double x) { return y += a * (x - y); }
};

struct HighPass {
    LowPass lp;
    explicit HighPass(double hz) : lp(hz) {}
    double operator()(double x) { return x - lp(x); }
};

// Chamberlin state-variable band pass; cut-off may change every sample.
struct BandPass {
    double low = 0.0, band = 0.0;
    double operator()(double x, double hz, double q) {
        const double f = 2.0 * std::sin(kTwoPi * 0.5 * std::min(hz, 9000.0) / kRate);
        low += f * band;
        const double high = x - low - q * band;
        band += f * high;
        return band;
    }
};

// Sum of detuned band-limited voices over exactly one second, so every partial of every voice
// (whole-hertz frequencies) completes whole cycles and the loop is seamless.
Signal additiveSecond(const std::vector<int>& voicesHz, const std::vector<double>& harmonics, double maxHz,
                      Rng& rng) {
    Signal x(static_cast<size_t>(kRate), 0.0);
    for (int f : voicesHz) {
        for (size_t k = 1; k <= harmonics.size(); ++k) {
            const double hz = static_cast<double>(f) * static_cast<double>(k);
            if (hz > maxHz || harmonics[k - 1] == 0.0) continue;
            const double phase = rng.uniform() * kTwoPi;
            const double step = kTwoPi * hz / kRate;
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += harmonics[k - 1] * std::sin(phase + step * static_cast<double>(i));
        }
    }
    return x;
}

std::vector<double> sawHarmonics(int count) {
    std::vector<double> h;
    for (int k = 1; k <= count; ++k) h.push_back(1.0 / k);
    return h;
}

ItSample kick() {
    Signal x(samplesFor(0.45));
    double phase = 0.0;
    Rng rng(0x6b1c0001u);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        phase += kTwoPi * (46.0 + 120.0 * std::exp(-t / 0.035)) / kRate;
        const double body = std::sin(phase) * std::exp(-t / 0.22) * std::min(1.0, t / 0.001);
        const double click = rng.bipolar() * std::exp(-t / 0.0025) * 0.5;
        x[i] = std::tanh(1.6 * (body + click));
    }
    return toSample("kick", x, 44100, false);
}

ItSample snare() {
    Signal x(samplesFor(0.45));
    Rng rng(0x5a7e0002u);
    HighPass hp(900.0);
    LowPass lp(7000.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        const double tone = 0.7 * std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.05) +
                            0.3 * std::sin(kTwoPi * 330.0 * t) * std::exp(-t / 0.03);
        const double noise = lp(hp(rng.bipolar())) * std::exp(-t / 0.16);
        x[i] = tone + 2.0 * noise;
    }
    return toSample("snare", x, 44100, false);
}

ItSample clap() {
    Signal x(samplesFor(0.35));
    Rng rng(0xc1a90003u);
    HighPass hp(800.0);
    LowPass lp(3200.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        double env = 0.0;
        for (double start : {0.0, 0.011, 0.022})
            if (t >= start) env = std::max(env, std::exp(-(t - start) / 0.004));
        if (t >= 0.033) env = std::max(env, std::exp(-(t - 0.033) / 0.11));
        x[i] = lp(hp(rng.bipolar())) * env;
    }
    return toSample("clap", x, 44100, false);
}

// Six inharmonic square waves and noise, high passed twice: the metal of hats and crash.
Signal metal(double seconds, double decay, uint32_t seed) {
    Signal x(samplesFor(seconds));
    Rng rng(seed);
    HighPass hp1(6000.0), hp2(5000.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        double sq = 0.0;
        for (double p : kMetalHz) sq += std::sin(kTwoPi * p * 2.3 * t) > 0.0 ? 1.0 : -1.0;
        const double v = 0.12 * sq + rng.bipolar();
        x[i] = hp2(hp1(v)) * std::exp(-t / decay) * std::min(1.0, t / 0.0015);
    }
    return x;
}

ItSample bass() {
    // Period 400 samples (110.25 Hz): a saw with extra weight on the fundamental.
    constexpr int kPeriod = 400;
    Signal cycle(kPeriod);
    for (int i = 0; i < kPeriod; ++i) {
        const double ph = kTwoPi * i / kPeriod;
        double v = 0.9 * std::sin(ph);
        for (int k = 1; k <= 36; ++k) v += 0.55 * std::sin(ph * k) / k;
        cycle[i] = v;
    }
    // Start the cycle where its running sum averages zero over a period: short decaying notes then
    // carry no offset.
    int best = 0;
    double bestMean = 1e300;
    for (int start = 0; start < kPeriod; ++start) {
        double sum = 0.0, mean = 0.0;
        for (int i = 0; i < kPeriod; ++i) mean += sum += cycle[(start + i) % kPeriod];
        if (std::fabs(mean) < bestMean) {
            bestMean = std::fabs(mean);
            best = start;
        }
    }
    Signal x(kPeriod * 8);
    for (size_t i = 0; i < x.size(); ++i) x[i] = cycle[(best + i) % kPeriod];
    return toSample("bass", x, c5For(kRate / kPeriod), true);
}

ItSample pad(const char* name, const std::vector<int>& voices, const std::vector<double>& harmonics,
             uint32_t seed) {
    Rng rng(seed);
    return toSample(name, additiveSecond(voices, harmonics, 7500.0, rng), c5For(262.0), true);
}

ItSample pluck() {
    // Karplus-Strong: a 168-sample delay line with a two-point average (168.5 samples a cycle).
    constexpr int kDelay = 168;
    Signal x(samplesFor(1.1));
    Rng rng(0x91c40004u);
    std::vector<double> line(kDelay);
    LowPass lp(5000.0);
    double mean = 0.0;
    for (double& v : line) mean += v = lp(rng.bipolar());
    for (double& v : line) v -= mean / kDelay;
    double previous = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t j = i % kDelay;
        const double out = line[j];
        line[j] = 0.4985 * (out + previous);
        previous = out;
        x[i] = out;
    }
    return toSample("pluck", x, c5For(kRate / (kDelay + 0.5)), false);
}

ItSample bell() {
    Signal x(samplesFor(2.0));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        const double index = 2.6 * std::exp(-t / 0.35) + 0.3;
        const double mod = std::sin(kTwoPi * 262.0 * 3.5 * t);
        const double body = std::sin(kTwoPi * 262.0 * t + index * mod);
        const double shimmer = 0.25 * std::sin(kTwoPi * 262.0 * 2.76 * t) * std::exp(-t / 0.25);
        x[i] = (body * std::exp(-t / 0.8) + shimmer) * std::min(1.0, t / 0.002);
    }
    return toSample("bell", x, c5For(262.0), false);
}

// Filtered noise whose band sweeps from `fromHz` to `toHz` (exponentially) with a rising or
// falling loudness; a sine follows the sweep an octave below the band.
ItSample sweep(const char* name, double seconds, double fromHz, double toHz, bool rising, uint32_t seed) {
    Signal x(samplesFor(seconds));
    Rng rng(seed);
    BandPass bp;
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(x.size());
        const double hz = fromHz * std::pow(toHz / fromHz, u);
        const double env = rising ? u * u * std::min(1.0, (1.0 - u) * 200.0) : (1.0 - u) * (1.0 - u) *
                                                                                   std::min(1.0, u * 400.0);
        phase += kTwoPi * hz * 0.25 / kRate;
        x[i] = env * (bp(rng.bipolar(), hz, 0.35) + 0.15 * std::sin(phase));
    }
    return toSample(name, x, 44100, false);
}

// Instrument 33's stab: a detuned saw chord of D in fifths and octaves (neither major nor minor, so
// it can be transposed onto any chord), a noise attack and a low boom.
ItSample hitChord() {
    Signal x(samplesFor(0.8));
    Rng rng(0x417c0005u);
    LowPass lp(2500.0);
    std::vector<double> phases;
    for (size_t n = 0; n < std::size(kHitChordHz) * 2; ++n) phases.push_back(rng.uniform());
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        double chord = 0.0;
        for (size_t n = 0; n < std::size(kHitChordHz); ++n) {
            for (int d = 0; d < 2; ++d) {
                const double hz = kHitChordHz[n] * (d == 0 ? 0.997 : 1.003);
                const double ph = std::fmod(phases[n * 2 + d] + hz * t, 1.0);
                chord += 0.5 - ph;
            }
        }
        const double env = std::min(1.0, t / 0.003) * std::exp(-t / 0.22);
        const double boom = std::sin(kTwoPi * 73.42 * t) * std::exp(-t / 0.3);
        const double noise = lp(rng.bipolar()) * std::exp(-t / 0.03);
        x[i] = 0.35 * chord * env + 0.8 * boom + 1.5 * noise;
    }
    return toSample("hit chord", x, 44100, false);
}

// Instrument 34's impact: a falling boom and a metallic ring.
ItSample hitImpact() {
    Signal x(samplesFor(0.9));
    Rng rng(0x1e9a0006u);
    HighPass hp(1500.0);
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        phase += kTwoPi * (50.0 + 70.0 * std::exp(-t / 0.05)) / kRate;
        double ring = 0.0;
        for (double hz : kHitRingHz) ring += std::sin(kTwoPi * hz * t);
        x[i] = std::sin(phase) * std::exp(-t / 0.3) + 0.18 * ring * std::exp(-t / 0.25) +
               0.8 * hp(rng.bipolar()) * std::exp(-t / 0.04);
    }
    return toSample("hit impact", x, 44100, false);
}

ItSample tom() {
    Signal x(samplesFor(0.5));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / kRate;
        phase += kTwoPi * (105.0 + 95.0 * std::exp(-t / 0.06)) / kRate;
        x[i] = std::sin(phase) * std::exp(-t / 0.16) * std::min(1.0, t / 0.001);
    }
    return toSample("tom", x, 44100, false);
}

}  // namespace

std::vector<ItSample> synthesizeSamples() {
    std::vector<ItSample> s;
    s.push_back(kick());
    s.push_back(snare());
    s.push_back(clap());
    s.push_back(toSample("closed hat", metal(0.12, 0.022, 0x4a700007u), 44100, false));
    s.push_back(toSample("open hat", metal(0.6, 0.2, 0x4a700008u), 44100, false));
    s.push_back(toSample("crash", metal(1.8, 0.55, 0x4a700009u), 44100, false));
    s.push_back(bass());
    s.push_back(pad("saw pad", {259, 261, 262, 263, 265}, sawHarmonics(30), 0x9ad0000au));
    s.push_back(pad("choir", {261, 262, 263}, {1.0, 0.55, 0.3, 0.45, 0.32, 0.12, 0.08, 0.05, 0.03}, 0xc401000bu));
    ItSample lead = pad("lead", {262, 263}, {1.0, 0.25, 0.33, 0.12, 0.2, 0.08, 0.14, 0.06, 0.11, 0.05, 0.09, 0.04,
                                            0.07, 0.03, 0.06, 0.02, 0.05},
                        0x1ead000cu);
    lead.vibratoSpeed = 9;
    lead.vibratoDepth = 4;
    lead.vibratoRate = 24;
    s.push_back(lead);
    s.push_back(pluck());
    s.push_back(bell());
    s.push_back(sweep("riser", 2.9, 250.0, 7000.0, true, 0x215e000du));
    s.push_back(hitChord());
    s.push_back(hitImpact());
    s.push_back(pad("drone", {131, 262, 263, 393}, {1.0, 0.2, 0.1}, 0xd20e000eu));
    s.push_back(tom());
    s.push_back(sweep("downlifter", 2.0, 6000.0, 200.0, false, 0xd0e1000fu));
    return s;
}

}  // namespace halvora::assetgen::music
