// Small IT modules for the sound layer's tests, written by the IT writer.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "assetgen/itwriter.h"

namespace halvora::sound {

using assetgen::ItCell;
using assetgen::ItModule;

inline constexpr uint8_t kC5 = 61;
inline constexpr uint8_t kNoteCut = 254;
inline constexpr uint8_t kNoteOff = 255;

// One 16-row pattern on four channels, speed 3 at tempo 125 (2646 frames, 60 ms a row), played once
// per entry of `orders`, with 34 instruments on one looped square wave. Instrument 33 strikes on
// rows 2 and 6 of channel 0 (row 6 without an instrument number), instrument 34 on row 4 of
// channel 1; note-off and note-cut cells that carry instrument 33 do not strike.
inline ItModule strikeModule(std::vector<int> orders) {
    ItModule m;
    m.title = "strikes";
    m.initialSpeed = 3;
    m.initialTempo = 125;
    m.orders = std::move(orders);
    assetgen::ItSample square;
    square.name = "square";
    for (int i = 0; i < 100; ++i) square.data.push_back(i < 50 ? 24000 : -24000);
    square.loopStart = 0;
    square.loopEnd = 100;
    m.samples = {square};
    for (int i = 1; i <= 34; ++i) {
        assetgen::ItInstrument instrument;
        instrument.name = std::to_string(i);
        instrument.sample = 1;
        m.instruments.push_back(instrument);
    }
    assetgen::ItPattern p;
    p.rows = 16;
    p.channels = 4;
    p.cells.resize(16 * 4);
    p.at(2, 0) = {kC5, 33, -1, 0, 0};
    p.at(6, 0) = {kC5, 0, -1, 0, 0};
    p.at(8, 0) = {kNoteOff, 33, -1, 0, 0};
    p.at(10, 0) = {kNoteCut, 33, -1, 0, 0};
    p.at(4, 1) = {kC5, 34, -1, 0, 0};
    p.at(12, 2) = {kC5, 5, -1, 0, 0};
    p.at(0, 3) = {kC5, 1, 64, 0, 0};
    m.patterns = {p};
    return m;
}

// Ten channels of the full-volume square wave from row 0.
inline ItModule loudModule() {
    ItModule m = strikeModule({0});
    assetgen::ItPattern p;
    p.rows = 16;
    p.channels = 10;
    p.cells.resize(16 * 10);
    for (int c = 0; c < 10; ++c) p.at(0, c) = {kC5, 1, 64, 0, 0};
    m.patterns = {p};
    return m;
}

}  // namespace halvora::sound
