// The soundtrack's score: instruments, sections and parts (drums, bass, pads, lead, arpeggio, echo,
// hits), written order by order into 128-row patterns of the module.
#include <algorithm>
#include <array>
#include <cmath>

#include "assetgen/music.h"
#include "assetgen/music_internal.h"

namespace halvora::assetgen {

namespace {

using namespace music;

constexpr int kRows = 128;
constexpr int kChannels = 24;
constexpr int kOrders = 42;
constexpr int kNoteOff = 255;

// Channels: the parts 0..9 play on their own channel where their level should drive the visuals and
// on the quiet copy 14..23 (part + kQuietBank, same pan) where it should not; 10..13 the accents,
// which never drive them.
enum Channel : int {
    kChKick, kChSnare, kChHat, kChBass, kChPad1, kChPad2, kChPad3, kChLead, kChArp, kChEcho,
    kChHit33, kChHit34, kChCrash, kChSweep
};
constexpr int kParts = 10;
constexpr int kQuietBank = 14;
constexpr int kAllDrive = (1 << kParts) - 1;
constexpr int bit(int part) { return 1 << part; }

static const int kChannelPan[kChannels] = {32, 30, 42, 32, 14, 50, 32, 26, 44, 12, 28, 36, 32, 32,
                                           32, 30, 42, 32, 14, 50, 32, 26, 44, 12};

// Instruments, 1-based.
enum Instrument : int {
    kKick = 1, kSnare, kClap, kClosedHat, kOpenHat, kCrash, kBassPluck, kBassOpen, kPadSaw, kPadBright,
    kChoir, kLead, kLeadSoft, kPluck, kPluckDark, kBell, kRiser, kDrone, kTom, kChordStab, kBassStab,
    kKickSoft, kHatSoft, kBellEcho, kLeadEcho, kPluckEcho, kSwellPad, kSnareRoll, kShaker, kSubBass,
    kDownlifter, kEndChord, kFlashChord, kFlashImpact, kHeartbeat
};

struct InstrumentDef {
    const char* name;
    int sample;
    int globalVolume;
    int fadeOut;
    int cutoff, resonance;
    int nna;
    std::vector<ItEnvelopePoint> envelope;
    int sustain;
};

// Envelope ticks: 3 a row, a row lasting 1/22 s. Every instrument sets the channel's filter (127 with
// resonance 0 is open), so no note keeps a cut-off left on its channel by the instrument before.
static const InstrumentDef kInstruments[] = {
    {"kick", kSmpKick, 128, 0, 127, 0, 0, {}, -1},
    {"snare", kSmpSnare, 128, 0, 127, 0, 0, {}, -1},
    {"clap", kSmpClap, 128, 0, 127, 0, 0, {}, -1},
    {"closed hat", kSmpClosedHat, 80, 0, 127, 0, 0, {}, -1},
    {"open hat", kSmpOpenHat, 70, 0, 127, 0, 0, {}, -1},
    {"crash", kSmpCrash, 80, 0, 127, 0, 1, {}, -1},
    {"bass pluck", kSmpBass, 128, 256, 52, 48, 0, {{0, 64}, {4, 50}, {24, 34}, {30, 0}}, 2},
    {"bass open", kSmpBass, 120, 128, 78, 24, 0, {{0, 0}, {3, 64}, {20, 52}, {40, 0}}, 2},
    {"saw pad", kSmpSaw, 80, 96, 66, 12, 2, {{0, 0}, {24, 64}, {40, 54}, {100, 0}}, 2},
    {"saw pad bright", kSmpSaw, 80, 128, 96, 16, 2, {{0, 0}, {6, 64}, {30, 50}, {70, 0}}, 2},
    {"choir", kSmpChoir, 96, 64, 127, 0, 2, {{0, 0}, {40, 64}, {60, 58}, {160, 0}}, 2},
    {"lead", kSmpLead, 100, 256, 100, 28, 2, {{0, 0}, {2, 64}, {14, 52}, {40, 0}}, 2},
    {"lead soft", kSmpLead, 90, 128, 68, 20, 2, {{0, 0}, {10, 64}, {30, 56}, {80, 0}}, 2},
    {"pluck", kSmpPluck, 90, 0, 127, 0, 1, {}, -1},
    {"pluck dark", kSmpPluck, 90, 0, 60, 30, 1, {}, -1},
    {"bell", kSmpBell, 90, 0, 127, 0, 1, {}, -1},
    {"riser", kSmpRiser, 100, 0, 127, 0, 0, {}, -1},
    {"drone", kSmpDrone, 110, 64, 50, 10, 2, {{0, 0}, {60, 64}, {90, 60}, {200, 0}}, 2},
    {"tom", kSmpTom, 110, 0, 127, 0, 1, {}, -1},
    {"chord stab", kSmpSaw, 110, 0, 92, 36, 1, {{0, 64}, {6, 30}, {16, 0}}, -1},
    {"bass stab", kSmpBass, 128, 0, 96, 40, 1, {{0, 64}, {8, 40}, {20, 0}}, -1},
    {"kick soft", kSmpKick, 110, 0, 46, 0, 0, {}, -1},
    {"hat soft", kSmpClosedHat, 60, 0, 110, 0, 0, {}, -1},
    {"bell echo", kSmpBell, 60, 0, 80, 0, 1, {}, -1},
    {"lead echo", kSmpLead, 70, 256, 74, 10, 2, {{0, 0}, {3, 64}, {14, 46}, {36, 0}}, 2},
    {"pluck echo", kSmpPluck, 64, 0, 70, 0, 1, {}, -1},
    {"swell pad", kSmpSaw, 80, 64, 58, 20, 2, {{0, 0}, {90, 64}, {120, 60}, {200, 0}}, 2},
    {"snare roll", kSmpSnare, 90, 0, 127, 0, 0, {{0, 64}, {5, 20}, {10, 0}}, -1},
    {"shaker", kSmpClosedHat, 50, 0, 100, 10, 0, {}, -1},
    {"sub bass", kSmpDrone, 128, 128, 40, 0, 2, {{0, 0}, {4, 64}, {60, 60}, {80, 0}}, 2},
    {"downlifter", kSmpDownlifter, 90, 0, 127, 0, 0, {}, -1},
    {"end chord", kSmpChoir, 90, 32, 70, 0, 2, {{0, 0}, {30, 64}, {150, 40}, {330, 0}}, 2},
    {"flash chord", kSmpHitChord, 110, 0, 127, 0, 1, {}, -1},
    {"flash impact", kSmpHitImpact, 110, 0, 127, 0, 1, {}, -1},
    {"heartbeat", kSmpKick, 110, 0, 46, 0, 0, {{0, 64}, {6, 36}, {12, 0}}, -1},
};
static_assert(std::size(kInstruments) == kHeartbeat, "one definition per instrument");

// Pitch classes and note numbers (C-0 = 1, so C-5 = 61 sounds middle C).
enum PitchClass : int { C = 0, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr int note(int pitchClass, int octave) { return 1 + octave * 12 + pitchClass; }

struct Chord {
    int root;
    bool minor;
    bool seventh = false;  // minor seventh on minor chords, major seventh on major ones
    std::vector<int> tones() const {
        std::vector<int> t = {0, minor ? 3 : 4, 7};
        if (seventh) t.push_back(minor ? 10 : 11);
        return t;
    }
};
using Progression = std::array<Chord, 4>;  // one chord a bar

static const Progression kMain = {{{D, true}, {As, false}, {F, false}, {C, false}}};
static const Progression kAlt = {{{D, true}, {G, true}, {As, false}, {A, false}}};
static const Progression kLift = {{{E, true}, {C, false}, {G, false}, {D, false}}};
static const Progression kLiftAlt = {{{E, true}, {A, true}, {C, false}, {B, false}}};
static const Progression kWarp = {{{E, true}, {C, false}, {A, true}, {B, false}}};
static const Progression kMorph = {{{As, false, true}, {A, true, true}, {G, true, true}, {A, false}}};
constexpr double kCloseGain = 0.5;
// Order 40: the cadence's chords start on these rows, all are released on kCloseRelease and ring out.
static const int kCadenceRows[] = {0, 24, 48};
constexpr int kCloseRelease = 72;
static const Progression kCadence = {{{As, false}, {A, false}, {D, true}, {D, true}}};  // the close: VI, V, i

// A melody: step (16th note, 2 rows) within the pattern, semitones above the key's root at octave
// 5, length in steps.
struct MelodyNote {
    int step, pitch, length;
};
using Melody = std::vector<MelodyNote>;

static const Melody kThemeA = {
    {0, 7, 6},   {6, 5, 2},   {8, 3, 4},   {12, 2, 2},  {14, 3, 2},   // i: A G F E F
    {16, 12, 6}, {22, 10, 2}, {24, 8, 4},  {28, 7, 4},                // VI: D C Bb A
    {32, 10, 6}, {38, 7, 2},  {40, 3, 4},  {44, 5, 2},  {46, 7, 2},   // III: C A F G A
    {48, 5, 8},  {56, 2, 4},  {60, 0, 2},  {62, 2, 2},                // VII: G E D E
};
static const Melody kThemeB = {
    {0, 15, 4},  {4, 14, 2},  {6, 12, 2},  {8, 7, 6},   {14, 8, 2},
    {16, 12, 4}, {20, 15, 4}, {24, 12, 2}, {26, 10, 2}, {28, 8, 4},
    {32, 7, 4},  {36, 10, 4}, {40, 15, 8},
    {48, 14, 6}, {54, 12, 2}, {56, 10, 4}, {60, 7, 4},
};
static const Melody kThemeC = {
    {0, 12, 6},  {6, 10, 2},  {8, 7, 8},
    {16, 5, 4},  {20, 7, 2},  {22, 8, 2},  {24, 10, 4}, {28, 8, 4},
    {32, 8, 6},  {38, 7, 2},  {40, 5, 4},  {44, 3, 4},
    {48, 2, 8},  {56, -1, 4}, {60, 2, 4},
};
static const Melody kThemeWarp = {
    {0, 7, 2},   {2, 12, 2},  {4, 10, 2},  {6, 7, 2},   {8, 12, 2},  {10, 14, 2}, {12, 15, 4},
    {16, 15, 2}, {18, 12, 2}, {20, 8, 2},  {22, 12, 2}, {24, 15, 4}, {28, 14, 4},
    {32, 12, 2}, {34, 17, 2}, {36, 15, 2}, {38, 12, 2}, {40, 8, 4},  {44, 5, 4},
    {48, 7, 4},  {52, 11, 4}, {56, 14, 4}, {60, 11, 4},
};
static const Melody kThemeMorph = {
    {0, 12, 8},  {8, 15, 8},  {16, 14, 12}, {28, 12, 4}, {32, 8, 8}, {40, 12, 8}, {48, 11, 8}, {56, 7, 8},
};

// Which theme the lead plays in each order of the sphere (11..19), the lift (20..27) and the fade
// (36..40); none where the lead rests.
static const Melody* const kSphereThemes[] = {&kThemeA, &kThemeB, &kThemeA, &kThemeA, &kThemeB,
                                              &kThemeA, &kThemeC, &kThemeC, &kThemeB};
static const Melody* const kLiftThemes[] = {&kThemeA, &kThemeA, &kThemeB, &kThemeA,
                                            &kThemeB, &kThemeC, nullptr, nullptr};
static const Melody* const kFadeThemes[] = {&kThemeA, &kThemeB, &kThemeA, nullptr, nullptr};

// Figures, in 16th-note steps of a bar (2 rows each).
static const int kFillPitch[] = {note(E, 5), note(D, 5), note(A, 4), note(F, 4)};  // toms, steps 12..15
static const int kBassSteps[] = {0, 3, 6, 10, 11, 14};     // groove bass, after the kick
static const int kBassOffsets[] = {0, 0, 12, 0, 7, 12};    // semitones above the root
static const int kPadStabSteps[] = {0, 3, 6, 10, 12};      // syncopated chords
static const int kArpShape[] = {0, 1, 2, 3, 2, 1, 2, 3};   // chord tone index; 3: root an octave up
static const int kBellPattern[] = {0, 2, 1, 2};            // chord tone index, one a beat
static const double kIntroGain[] = {0.5, 0.3, 0.3, 0.35, 0.4};  // orders 0..4

enum class Drums { None, IntroHats, Pulse, Break, Four, Half, Build };
enum class Bass { None, Pedal, Groove, Offbeat, Sub };

// One pattern's arrangement.
struct Section {
    Progression chords = kMain;
    int key = D;
    Drums drums = Drums::None;
    Bass bass = Bass::None;
    int padInstrument = 0;
    int padVolume = 0;
    int padBars = 0xF;  // bit b: a chord on bar b
    bool padStabs = false;  // short chords on a syncopated rhythm instead of held ones
    int drumBars = 0xF;     // bit b: drums on bar b
    int bassBars = 0xF;     // bit b: bass on bar b
    int releaseRow = -1;    // pads and bass released here (their envelopes ring out), -1: held on
    const Melody* melody = nullptr;
    int leadInstrument = kLead;
    int leadVolume = 0;
    int leadOctave = 0;
    bool echo = false;
    int arp = 0;       // 0 none, 1 eighths, 2 sixteenths
    int arpInstrument = kPluck;
    int arpVolume = 0;
    int arpRise = 0;     // volume the arpeggio gains over the pattern
    int arpAccent = 6;   // volume the notes off the beat lose
    double gain = 1.0;  // the section's fader on every part's volumes
    bool bells = false;
    bool hits = false;
    int accentEvery = 0;  // rows between stab-and-crash accents
    bool riser = false;
    bool roll = false;
    int cutoffFrom = -1, cutoffTo = -1;  // pad filter sweep (Zxx) over the pattern
    int drive = kAllDrive;  // bit c: part c plays on channel c and drives the visuals
    int heartbeat = 0;      // volume of the heartbeat on beats 1 and 3 (2 and 4 at 2/5), 0: none
    bool backbeat = false;  // the heartbeat's strong beats on 2 and 4 instead, 1 and 3 at 3/5
};

class Writer {
public:
    Writer(ItPattern& pattern, int order, Rng& rng) : p_(pattern), order_(order), rng_(rng) {}

    // The channel a part plays on under the current routing; accent channels stay as they are.
    int channelOf(int part) const { return part < kParts && (drive >> part & 1) == 0 ? part + kQuietBank : part; }

    // Volume scaled by the section's gain and the fade of orders 36 to 39; order 40, the closing
    // cadence, plays at kCloseGain.
    void put(int row, int channel, int noteValue, int instrument, int volume) {
        if (row < 0 || row >= kRows) return;
        ItCell& c = p_.at(row, channelOf(channel));
        c.note = static_cast<uint8_t>(noteValue);
        c.instrument = static_cast<uint8_t>(instrument);
        c.volume = volume < 0 ? -1 : std::clamp(static_cast<int>(std::lround(volume * gain * fade(row))), 0, 64);
    }
    void effect(int row, int channel, char letter, int param) { rawEffect(row, channelOf(channel), letter, param); }
    void rawEffect(int row, int channel, char letter, int param) {
        ItCell& c = p_.at(row, channel);
        c.effect = static_cast<uint8_t>(letter - 'A' + 1);
        c.effectParam = static_cast<uint8_t>(param);
    }
    double fade(int row) const {
        if (order_ < 36 || order_ > 40) return 1.0;
        if (order_ == 40) return kCloseGain;
        const double u = ((order_ - 36) * kRows + row) / (5.0 * kRows);
        return (1.0 - 0.95 * u) * (1.0 - 0.95 * u);
    }
    int jitter(int amount) { return static_cast<int>(rng_.next() % static_cast<uint32_t>(amount + 1)); }
    int order() const { return order_; }

    double gain = 1.0;
    int drive = kAllDrive;

private:
    ItPattern& p_;
    int order_;
    Rng& rng_;
};

void writeDrums(Writer& w, const Section& s) {
    const int o = w.order();
    for (int bar = 0; bar < 4; ++bar) {
        if ((s.drumBars >> bar & 1) == 0) continue;
        const bool lastBar = bar == 3;
        const bool fill = lastBar && (o % 2 == 1) && s.drums == Drums::Break;
        for (int step = 0; step < 16; ++step) {
            const int row = bar * 32 + step * 2;
            const bool inFill = fill && step >= 12;
            switch (s.drums) {
                case Drums::None:
                    break;
                case Drums::IntroHats:
                    if (step % 2 == 0) w.put(row, kChHat, note(C, 5), kHatSoft, 18 + w.jitter(8) + (step % 4 == 2 ? 6 : 0));
                    if (o >= 4 && (step == 0 || step == 8)) w.put(row, kChKick, note(C, 5), kKickSoft, 40);
                    break;
                case Drums::Pulse:
                    if (step % 4 == 0) w.put(row, kChKick, note(C, 5), kKickSoft, 48);
                    if (step % 2 == 0) w.put(row, kChHat, note(C, 5), kHatSoft, 22 + w.jitter(10));
                    break;
                case Drums::Break:
                    if (!inFill) {
                        if (step == 0 || step == 10 || (bar % 2 == 1 && step == 7)) w.put(row, kChKick, note(C, 5), kKick, 64);
                        if (step == 4 || step == 12) w.put(row, kChSnare, note(C, 5), kSnare, 62);
                        if (step == 15 && bar % 2 == 0) w.put(row, kChSnare, note(C, 5), kSnare, 14);
                        if (step == 14 && bar % 2 == 1) w.put(row, kChHat, note(C, 5), kOpenHat, 36);
                        else if (step % 2 == 0 || o >= 22) w.put(row, kChHat, note(C, 5), kClosedHat, (step % 2 == 0 ? 34 : 18) + w.jitter(8));
                    } else {
                        w.put(row, kChSnare, kFillPitch[step - 12], kTom, 52);
                        if (step == 12) w.put(row, kChKick, note(C, 5), kKick, 60);
                    }
                    break;
                case Drums::Four:
                    if (step % 4 == 0) w.put(row, kChKick, note(C, 5), kKick, 64);
                    if (step == 4 || step == 12) w.put(row, kChSnare, note(C, 5), kClap, 56);
                    if (step % 4 == 2) w.put(row, kChHat, note(C, 5), kOpenHat, 34);
                    else w.put(row, kChHat, note(C, 5), kClosedHat, 24 + w.jitter(10));
                    break;
                case Drums::Half:
                    if (step == 0 || step == 11) w.put(row, kChKick, note(C, 5), kKick, 56);
                    if (step == 8) w.put(row, kChSnare, note(C, 5), kSnare, 48);
                    if (step % 2 == 0) w.put(row, kChHat, note(C, 5), kShaker, 20 + w.jitter(12));
                    break;
                case Drums::Build:
                    if (step % 4 == 0) w.put(row, kChKick, note(C, 5), kKick, 60);
                    if (step % 2 == 0) w.put(row, kChHat, note(C, 5), kClosedHat, 22 + w.jitter(8));
                    break;
            }
        }
    }
    if (s.roll) {
        // Snare roll over the last two bars: eighths, then sixteenths, then thirty-seconds, rising.
        for (int row = 64; row < kRows; ++row) {
            const int every = row < 96 ? 4 : row < 112 ? 2 : 1;
            if (row % every != 0) continue;
            w.put(row, kChSnare, note(C, 5), kSnareRoll, 20 + (row - 64) * 40 / 64);
        }
    }
}

void writeBass(Writer& w, const Section& s) {
    for (int bar = 0; bar < 4; ++bar) {
        if ((s.bassBars >> bar & 1) == 0) continue;
        const int root = s.chords[bar].root;
        const int low = note(root, root >= G ? 2 : 3);
        const int row0 = bar * 32;
        switch (s.bass) {
            case Bass::None:
                break;
            case Bass::Pedal:
                w.put(row0, kChBass, low, kBassOpen, 44);
                w.put(row0 + 28, kChBass, kNoteOff, 0, -1);
                break;
            case Bass::Sub:
                w.put(row0, kChBass, note(root, 4), kSubBass, 52);
                w.put(row0 + 30, kChBass, kNoteOff, 0, -1);
                break;
            case Bass::Groove: {
                for (size_t i = 0; i < std::size(kBassSteps); ++i)
                    w.put(row0 + kBassSteps[i] * 2, kChBass, low + kBassOffsets[i], kBassPluck, i == 0 ? 50 : 42);
                break;
            }
            case Bass::Offbeat:
                for (int step = 0; step < 16; ++step) {
                    if (step % 4 == 2) w.put(row0 + step * 2, kChBass, low + (step == 14 ? 12 : 0), kBassPluck, 50);
                    if (step % 4 == 0) w.put(row0 + step * 2, kChBass, low, kBassPluck, 30);
                }
                break;
        }
    }
}

// Three pad voices per chord, each chord tone placed nearest the middle of the pad range.
void writePads(Writer& w, const Section& s) {
    if (s.padInstrument == 0) return;
    for (int bar = 0; bar < 4; ++bar) {
        if ((s.padBars >> bar & 1) == 0) continue;
        std::vector<int> tones = s.chords[bar].tones();
        if (tones.size() > 3) tones.erase(tones.begin());  // seventh chords drop the root
        for (int v = 0; v < 3; ++v) {
            int n = note(s.chords[bar].root, 4) + tones[v];
            while (n < note(A, 4)) n += 12;
            while (n > note(Gs, 5)) n -= 12;
            if (!s.padStabs) {
                w.put(bar * 32, kChPad1 + v, n, s.padInstrument, s.padVolume - v * 4);
                continue;
            }
            for (int step : kPadStabSteps) w.put(bar * 32 + step * 2, kChPad1 + v, n, kChordStab, s.padVolume - 8 - v * 4);
        }
    }
    if (s.cutoffFrom >= 0) {
        for (int row = 0; row < kRows; row += 4) {
            const int cutoff = s.cutoffFrom + (s.cutoffTo - s.cutoffFrom) * row / kRows;
            for (int v = 0; v < 3; ++v) w.effect(row, kChPad1 + v, 'Z', std::clamp(cutoff, 0, 127));
        }
    }
}

void writeLead(Writer& w, const Section& s) {
    if (s.melody == nullptr) return;
    const int base = note(s.key, 5) + 12 * s.leadOctave;
    for (const MelodyNote& m : *s.melody) {
        const int row = m.step * 2;
        w.put(row, kChLead, base + m.pitch, s.leadInstrument, s.leadVolume);
        const int end = (m.step + m.length) * 2 - 1;
        if (end < kRows) w.put(end, kChLead, kNoteOff, 0, -1);
        if (s.echo) {
            w.put(row + 6, kChEcho, base + m.pitch, kLeadEcho, s.leadVolume * 9 / 20);
            if (end + 6 < kRows) w.put(end + 6, kChEcho, kNoteOff, 0, -1);
        }
    }
}

void writeArp(Writer& w, const Section& s) {
    if (s.arp == 0) return;
    for (int bar = 0; bar < 4; ++bar) {
        const std::vector<int> t = s.chords[bar].tones();
        const int base = note(s.chords[bar].root, 5);
        const int stride = s.arp == 2 ? 1 : 2;
        for (int step = 0; step < 16; step += stride) {
            const int k = kArpShape[(step / stride) % 8];
            const int pitch = k == 3 ? base + 12 : base + t[k];
            const int row = bar * 32 + step * 2;
            w.put(row, kChArp, pitch, s.arpInstrument, s.arpVolume + s.arpRise * row / kRows - (step % 4 == 0 ? 0 : s.arpAccent));
        }
    }
}

void writeBells(Writer& w, const Section& s) {
    if (!s.bells) return;
    for (int bar = 0; bar < 4; ++bar) {
        const std::vector<int> t = s.chords[bar].tones();
        for (int beat = 0; beat < 4; ++beat) {
            const int pitch = note(s.chords[bar].root, 6) + t[kBellPattern[beat]];
            w.put(bar * 32 + beat * 8, kChEcho, pitch, kBell, beat == 0 ? 26 : 18);
        }
    }
}

void writeAccents(Writer& w, const Section& s) {
    if (s.hits) {
        // Flash hits on every beat: the chord (its sample is on D, moved to the bar's root) on
        // beats 1 and 3, the impact on 2 and 4.
        for (int beat = 0; beat < 16; ++beat) {
            const int shift = (s.chords[beat / 4].root - D + 18) % 12 - 6;
            if (beat % 2 == 0) w.put(beat * 8, kChHit33, note(C, 5) + shift, kFlashChord, 40);
            else w.put(beat * 8, kChHit34, note(C, 5), kFlashImpact, 44);
        }
    }
    if (s.accentEvery > 0) {
        for (int row = 0; row < kRows; row += s.accentEvery) {
            const Chord& c = s.chords[row / 32];
            w.put(row, kChCrash, note(C, 5), kCrash, row % 32 == 0 ? 48 : 34);
            w.put(row, kChEcho, note(c.root, 4) + (c.minor ? 3 : 4), kChordStab, 50);
        }
    }
    if (s.riser) w.put(64, kChSweep, note(C, 5), kRiser, 44);
    if (s.heartbeat > 0) {
        // The intro's heartbeat, strong on beats 1 and 3, out of silence in order 0.
        for (int row = w.order() == 0 ? 64 : 0; row < kRows; row += 8)
            w.put(row, kChKick, note(C, 5), kHeartbeat,
                  (row % 16 == 0) != s.backbeat ? s.heartbeat : s.heartbeat * (s.backbeat ? 3 : 2) / 5);
    }
}

// The arrangement, order by order.
Section sectionFor(int o) {
    Section s;
    if (o <= 4) {  // intro: drone, choir, bells, then a soft pulse
        s.gain = kIntroGain[o];
        s.padInstrument = o == 0 ? 0 : kChoir;
        s.padVolume = 20 + o * 3;
        s.bells = o >= 1;
        s.drums = o >= 3 ? Drums::IntroHats : Drums::None;
        s.arp = o >= 2 ? 1 : 0;
        s.arpInstrument = kPluckDark;
        s.arpVolume = 20 + o * 3;
        s.drive = bit(kChKick) | bit(kChBass);
        s.heartbeat = o == 2 ? 36 : 64;  // order 2 holds the dolmen, order 4's choir opens the lane
        // Order 3 turns the heartbeat over as the hats come in: the lane shows clear on beats 2 and
        // 4, and on 1 and 3 the dolmen glows through it, where order 1 shows the lane alone.
        s.backbeat = o == 3;
        if (o == 4) {
            s.drive |= bit(kChPad1) | bit(kChPad2) | bit(kChPad3);
            s.padVolume = 40;
        }
    } else if (o == 5) {  // the emblem rises over the lantern lane: a swell that drives the picture,
                          // released before the first caption
        s.gain = 0.5;
        s.padInstrument = kSwellPad;
        s.padVolume = 96;  // one chord, held: the lane shows through from about row 16 to row 96
        s.padBars = 0x1;
        s.releaseRow = 72;
        s.bass = Bass::Pedal;
        s.bassBars = 0x7;
        s.arp = 1;
        s.arpInstrument = kPluckDark;
        s.arpVolume = 24;
        s.drive = bit(kChPad1) | bit(kChPad2) | bit(kChPad3);
    } else if (o <= 7) {  // the captions: choir and drone heard, the heartbeat moves the picture
        s.gain = o == 6 ? 0.45 : 0.5;
        s.padInstrument = kChoir;
        s.padVolume = 30;
        s.bells = true;
        s.arp = o == 7 ? 1 : 0;
        s.arpInstrument = kPluckDark;
        s.arpVolume = 22;
        s.drive = bit(kChKick);
        s.heartbeat = 30;
    } else if (o == 8) {  // the square slides in: the build starts
        s.gain = 0.4;
        s.bass = Bass::Pedal;
        s.padInstrument = kSwellPad;
        s.padVolume = 36;
        s.arp = 2;
        s.arpInstrument = kPluckDark;
        s.arpVolume = 8;
        s.arpRise = 88;
        s.drums = Drums::Pulse;
        s.riser = true;
        s.drive = bit(kChKick) | bit(kChArp);
    } else if (o <= 10) {  // light rays: accents on the downbeats
        s.gain = o == 9 ? 0.45 : 0.55;
        s.bass = Bass::Pedal;
        s.padInstrument = kPadSaw;
        s.padVolume = 40;
        s.cutoffFrom = o == 9 ? 30 : 70;
        s.cutoffTo = o == 9 ? 70 : 110;
        s.arp = 2;
        s.arpInstrument = kPluck;
        s.arpVolume = 30;
        s.drums = o == 9 ? Drums::Pulse : Drums::Build;
        s.roll = o == 10;
        s.riser = o == 10;
        s.drive = bit(kChKick) | bit(kChSnare);
    } else if (o <= 19) {  // the sphere: the full groove and the theme
        s.drums = Drums::Break;
        s.bass = Bass::Groove;
        s.padInstrument = kPadSaw;
        s.padVolume = 38;
        s.leadVolume = 46;
        s.echo = true;
        s.melody = kSphereThemes[o - 11];
        s.chords = s.melody == &kThemeC ? kAlt : kMain;
        s.arp = (o == 13 || o >= 16) ? 2 : 0;
        s.arpVolume = 26;
        s.hits = o >= 14 && o <= 17;
        s.drive = bit(kChKick) | bit(kChBass);
        if (o == 19) {
            s.drums = Drums::Half;
            s.padInstrument = kChoir;
            s.padVolume = 34;
            s.roll = true;
        }
    } else if (o <= 27) {  // the lift: a tone higher, brighter pads
        s.key = E;
        s.drums = Drums::Break;
        s.bass = Bass::Groove;
        s.padInstrument = kPadBright;
        s.padVolume = 36;
        s.leadVolume = 48;
        s.echo = true;
        s.melody = kLiftThemes[o - 20];
        s.chords = s.melody == &kThemeC ? kLiftAlt : kLift;
        s.leadOctave = o == 24 ? 1 : 0;
        s.padStabs = o == 23;
        s.arp = o >= 21 ? 2 : 1;
        s.arpVolume = 28;
        s.drive = o <= 24 ? bit(kChKick) : bit(kChArp);
        if (o >= 25) {  // the arrows: the arpeggio's beat moves them
            s.arpVolume = 36;
            s.arpAccent = 16;
        }
        if (o >= 26) {  // the arrows grow: build to the warp
            s.drums = Drums::Build;
            s.bass = Bass::Pedal;
            s.roll = o == 27;
            s.riser = o == 27;
            s.cutoffFrom = o == 26 ? 40 : 70;
            s.cutoffTo = o == 26 ? 70 : 120;
            s.padInstrument = kPadSaw;
            s.padVolume = 44;
            s.arpVolume = 34;
        }
    } else if (o <= 32) {  // the warp: four to the floor, stabs with the flashes
        s.key = E;
        s.drums = Drums::Four;
        s.bass = Bass::Offbeat;
        s.padInstrument = kPadBright;
        s.padVolume = 34;
        s.melody = o == 32 ? &kThemeB : &kThemeWarp;
        s.chords = o == 32 ? kLift : kWarp;
        s.leadVolume = 46;
        s.leadOctave = o == 31 ? 1 : 0;
        s.padStabs = o == 30;
        s.arp = o >= 29 ? 2 : 0;
        s.arpVolume = 26;
        s.accentEvery = o == 28 ? 32 : 16;
        if (o == 28) {  // the warp opens dim: the drums join for its second half
            s.drumBars = 0xC;
            s.gain = 0.6;
        }
    } else if (o <= 35) {  // the morph: half time, soft lead, bells
        s.chords = kMorph;
        s.drums = Drums::Half;
        s.bass = Bass::Sub;
        s.padInstrument = kChoir;
        s.padVolume = 34;
        s.melody = &kThemeMorph;
        s.leadInstrument = kLeadSoft;
        s.leadVolume = 44;
        s.echo = true;
        s.arp = o == 35 ? 2 : 1;
        s.arpInstrument = kPluckDark;
        s.arpVolume = 28;
        if (o == 34) {  // the picture dims over the second half: the drums step aside, bells answer
            s.drumBars = 0x3;
            s.echo = false;
            s.bells = true;
        }
        if (o == 35) s.roll = true;
    } else if (o <= 40) {  // the fade: the theme once more, thinning out
        s.melody = kFadeThemes[o - 36];
        s.leadVolume = 46;
        s.echo = true;
        s.drums = o <= 37 ? Drums::Break : o == 38 ? Drums::IntroHats : Drums::None;
        s.bass = o <= 38 ? Bass::Groove : Bass::Pedal;
        s.padInstrument = o <= 38 ? kPadSaw : kChoir;
        s.padVolume = 40;
        s.arp = o <= 39 ? 2 : 0;
        s.arpInstrument = o <= 37 ? kPluck : kPluckDark;
        s.arpVolume = 28;
        s.bells = o >= 39;
        if (o == 40) {  // the close (writeClose): a cadence onto D minor that dies away before the end
            s.padInstrument = 0;
            s.bass = Bass::None;
            s.bells = false;
            s.drive = 0;  // heard, not seen: the level has nothing left to drive
        }
    }
    return s;
}

// The close: VI, V, i on the choir over the bass, the last chord under a bell on the tonic; every
// voice is released on kCloseRelease, so the sound has died away well before the order ends.
void writeClose(Writer& w) {
    for (int k = 0; k < 3; ++k) {
        const Chord& c = kCadence[k];
        const std::vector<int> tones = c.tones();
        for (int v = 0; v < 3; ++v) {
            int n = note(c.root, 4) + tones[v];
            while (n < note(A, 4)) n += 12;
            while (n > note(Gs, 5)) n -= 12;
            w.put(kCadenceRows[k], kChPad1 + v, n, kChoir, 48 - v * 4);
        }
        w.put(kCadenceRows[k], kChBass, note(c.root, c.root >= G ? 2 : 3), k == 2 ? kSubBass : kBassOpen, 44);
    }
    w.put(kCadenceRows[2], kChEcho, note(D, 6), kBell, 40);
    for (int v = 0; v < 3; ++v) w.put(kCloseRelease, kChPad1 + v, kNoteOff, 0, -1);
    w.put(kCloseRelease, kChBass, kNoteOff, 0, -1);
}

void writeOrder(ItPattern& p, int o, Rng& rng) {
    Writer w(p, o, rng);
    if (o == kOrders - 1) return;  // the end: silence; the show closes as this order begins
    const Section s = sectionFor(o);
    w.gain = s.gain;
    w.drive = s.drive;
    writeDrums(w, s);
    writeBass(w, s);
    writePads(w, s);
    writeLead(w, s);
    writeArp(w, s);
    writeBells(w, s);
    w.gain = 1.0;
    writeAccents(w, s);
    w.gain = s.gain;
    if (o == 4) w.put(120, kChBass, kNoteOff, 0, -1);
    if (o == 0) {
        // Out of silence: the drone swells in after the first bar and holds through the intro.
        w.put(32, kChBass, note(D, 4), kDrone, 24);
        w.put(64, kChEcho, note(A, 5), kBell, 14);
        w.put(96, kChEcho, note(D, 6), kBell, 14);
    }
    if (o == 6) w.put(64, kChBass, note(D, 4), kDrone, 30);  // the drone under the second caption
    if (o == 40) writeClose(w);
    if (o == 34) {
        // The picture goes dark over the second half: every part's channel volume (Mxx) falls with
        // it, held notes included, to nothing by the order's end; order 35 restores them.
        for (int row = 64; row < kRows; row += 4) {
            const double u = (kRows - row) / 64.0;
            for (int ch = 0; ch < kChannels; ++ch)
                if (ch < kParts || ch >= kQuietBank) w.rawEffect(row, ch, 'M', static_cast<int>(std::lround(64 * u * u)));
        }
    }
    if (o == 35)
        for (int ch = 0; ch < kChannels; ++ch)
            if (ch < kParts || ch >= kQuietBank) w.rawEffect(0, ch, 'M', 64);
    if (s.releaseRow >= 0) {
        for (int v = 0; v < 3; ++v) w.put(s.releaseRow, kChPad1 + v, kNoteOff, 0, -1);
        w.put(s.releaseRow, kChBass, kNoteOff, 0, -1);
    }
    if (o == 7) {  // a bell in the silence, then drone and choir return
        w.put(16, kChEcho, note(D, 6), kBell, 10);
        w.put(64, kChBass, note(D, 4), kDrone, 36);
    }
    w.gain = 1.0;
    if (o == 8 || o == 20 || o == 28 || o == 36) w.put(0, kChCrash, note(C, 5), kCrash, 50);
    if (o == 19 || o == 35) w.put(64, kChSweep, note(C, 5), kRiser, 40);
    if (o == 11 || o == 20 || o == 33) w.put(0, kChSweep, note(C, 5), kDownlifter, 36);
    if (o == 9 || o == 10) {
        // Light rays: a stab, kick and crash on row 0 of every bar, the clap answering on row 1.
        for (int bar = 0; bar < 4; ++bar) {
            const Chord& c = s.chords[bar];
            w.put(bar * 32, kChKick, note(C, 5), kKick, 64);
            w.put(bar * 32, kChCrash, note(C, 5), kCrash, 40);
            w.put(bar * 32, kChEcho, note(c.root, 4) + (c.minor ? 3 : 4), kChordStab, 54);
            w.put(bar * 32 + 1, kChSnare, note(C, 5), kClap, 52);
            w.put(bar * 32 + 1, kChLead, note(c.root, 3), kBassStab, 56);
        }
    }
    // A part that moved to the other channel releases what it still holds on the one it left.
    const int before = o == 0 ? kAllDrive : sectionFor(o - 1).drive;
    for (int part = 0; part < kParts; ++part) {
        if (((before ^ s.drive) >> part & 1) == 0) continue;
        ItCell& c = p.at(0, (before >> part & 1) != 0 ? part : part + kQuietBank);
        if (c.note == 0) c.note = kNoteOff;
    }
}

}  // namespace

ItModule composeWenmoor() {
    ItModule m;
    m.title = "wenmoor";
    m.initialSpeed = 3;
    m.initialTempo = 165;
    m.globalVolume = 128;
    m.mixVolume = 80;
    m.highlightBeat = 8;
    m.highlightBar = 32;
    m.channelPan.assign(std::begin(kChannelPan), std::end(kChannelPan));
    m.samples = synthesizeSamples();
    for (const InstrumentDef& d : kInstruments) {
        ItInstrument ins;
        ins.name = d.name;
        ins.sample = d.sample;
        ins.globalVolume = d.globalVolume;
        ins.fadeOut = d.fadeOut;
        ins.filterCutoff = d.cutoff;
        ins.filterResonance = d.resonance;
        ins.newNoteAction = d.nna;
        ins.volumeEnvelope = d.envelope;
        ins.volumeSustain = d.sustain;
        m.instruments.push_back(ins);
    }
    Rng rng(0x57e2b00bu);
    for (int o = 0; o < kOrders; ++o) {
        ItPattern p;
        p.rows = kRows;
        p.channels = kChannels;
        p.cells.resize(static_cast<size_t>(kRows) * kChannels);
        writeOrder(p, o, rng);
        m.patterns.push_back(std::move(p));
        m.orders.push_back(o);
    }
    return m;
}

std::vector<uint8_t> wenmoorBytes() { return writeIt(composeWenmoor()); }

}  // namespace halvora::assetgen
