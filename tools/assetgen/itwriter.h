// An Impulse Tracker module writer: the composition in code becomes a real .it file that
// trackers and players (openmpt123, xmp) load.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace halvora::assetgen {

struct ItSample {
    std::string name;
    std::vector<int16_t> data;   // mono 16-bit
    int bits = 16;               // 16, or 8: the top byte of each value is stored
    int c5Speed = 44100;         // playback rate of C-5
    int loopStart = -1;          // -1: no loop
    int loopEnd = -1;
    int defaultVolume = 64;      // 0..64
    int globalVolume = 64;       // 0..64
    int vibratoSpeed = 0;        // auto-vibrato 0..64
    int vibratoDepth = 0;        // 0..64
    int vibratoRate = 0;         // sweep 0..64
};

struct ItEnvelopePoint {
    int tick;
    int value;  // volume 0..64, panning/pitch -32..32
};

struct ItInstrument {
    std::string name;
    int sample = 0;              // 1-based sample number used for every note; 0: none
    int fadeOut = 256;
    int globalVolume = 128;      // 0..128
    int defaultPan = -1;         // 0..64, -1: none
    int filterCutoff = -1;       // 0..127, -1: off
    int filterResonance = -1;    // 0..127, -1: off
    std::vector<ItEnvelopePoint> volumeEnvelope;  // empty: no envelope
    int volumeSustain = -1;      // index of the sustain point, -1: none
    int newNoteAction = 0;       // 0 cut, 1 continue, 2 note off, 3 note fade
};

// One cell. note: 0 empty, 1..120 (C-0 = 1, IT note + 1 as players report it), 255 note off,
// 254 note cut. instrument: 0 none, else 1-based. volume: -1 none, else 0..64.
struct ItCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    int volume = -1;
    uint8_t effect = 0;          // 0 none, 1 = 'A' ... 26 = 'Z'
    uint8_t effectParam = 0;
};

struct ItPattern {
    int rows = 128;
    int channels = 16;
    std::vector<ItCell> cells;   // rows x channels
    ItCell& at(int row, int channel) { return cells[static_cast<size_t>(row) * channels + channel]; }
};

// How sample data is stored. Raw: plain signed PCM. Delta and DoubleDelta: IT's compressed form
// (blocks of 32 KB of decoded data, each a bit-width-switching code of the differences, or of the
// differences of the differences). Smallest: per sample, whichever of the three is fewest bytes.
enum class ItPacking { Raw, Delta, DoubleDelta, Smallest };

struct ItModule {
    std::string title;
    int initialSpeed = 6;
    int initialTempo = 125;
    int globalVolume = 128;      // 0..128
    int mixVolume = 48;          // 0..128
    int highlightBeat = 4;       // editor row highlights: rows a beat, rows a bar
    int highlightBar = 16;
    std::vector<int> channelPan; // per channel 0..64, default 32
    std::vector<int> orders;     // pattern numbers; the writer appends the end marker 255
    std::vector<ItPattern> patterns;
    std::vector<ItInstrument> instruments;
    std::vector<ItSample> samples;
    ItPacking packing = ItPacking::Smallest;
};

// One sample's data in IT's compressed form: 8- or 16-bit values (for 8 bits, the top byte of each),
// delta or double-delta coded. Players decode it to exactly these values.
std::vector<uint8_t> packItSample(const std::vector<int16_t>& data, int bits, bool doubleDelta);

// The file's bytes. Deterministic.
std::vector<uint8_t> writeIt(const ItModule& module);

}  // namespace halvora::assetgen
