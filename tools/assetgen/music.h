// The soundtrack "wenmoor.it": composed and synthesized in code, the same bytes on every run.
#pragma once
#include <cstdint>
#include <vector>

#include "assetgen/itwriter.h"

namespace halvora::assetgen {

// Speed 3 at tempo 165 (22 rows a second, 128-row patterns, a beat every 8 rows, a bar every 32);
// orders 0..41, one pattern each; instruments 33 and 34 are the flash hits, struck on every beat of
// orders 14 to 17. Channels 0..9 carry, section by section, only the parts whose level should drive
// the visuals (the intro's heartbeat, the light rays' accents, kick and bass under the sphere, the
// kick under the crossfades, the arpeggio under the arrows; everything from the warp on); 14..23
// play the same parts where they should not (same pans, so the mix is unchanged); 10..13 the hits,
// crashes and risers, which never drive them.
ItModule composeWenmoor();

// writeIt(composeWenmoor()).
std::vector<uint8_t> wenmoorBytes();

}  // namespace halvora::assetgen
