// Steps of the effect objects' updates, exposed for tests.
#pragma once
#include <cstdint>

#include "objects/objects.h"

namespace halvora::objects {

// One ray of the light burst from (lightX, lightY) along direction d (0..255) into the
// intensity buffer: values min(n, 255) for n = startValue down to 1, hidden and cut off by the
// mask within nearDistance steps, ended at the buffer border.
void castLightRay(LightRayEffect& effect, int32_t d, int32_t nearDistance, int32_t startValue);

// One in-place smoothing pass over w x h bytes (w, h >= 2); with decay every result above 0
// is stored minus 1. Its portable form goes one pixel at a time, each reading its left neighbour
// back; the others two pixels a step (the same bytes).
void smoothIntensity(uint8_t* p, int32_t w, int32_t h, bool decay);
// Rows [firstRow, endRow) of that pass, once rows 0 .. firstRow - 1 have had it: a pass done in any
// sequence of consecutive bands gives the bytes of the whole pass.
void smoothIntensityRows(uint8_t* p, int32_t w, int32_t h, bool decay, int32_t firstRow, int32_t endRow);

// The drops of one warp update: n values written at flat element indices 123..3597 of grid.
void dropIntoGrid(int32_t* grid, int32_t phase, int32_t brightness);


}  // namespace halvora::objects
