// Compositing internals exposed to tests and benchmarks: the two code paths of crossfadeBuffer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace halvora::fx2d {

// Portable path: four 16-bit lanes in each 64-bit word.
void crossfadeBufferPlain(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#if defined(__SSE2__)
// SSE2 path: eight 16-bit lanes per 128-bit register.
void crossfadeBufferSse2(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#endif

// Real to 32-bit integer, toward zero; NaN and values outside the int32 range give INT32_MIN
// (what the processor's own conversion gives), so every double is defined.
int32_t truncToInt(double x);

}  // namespace halvora::fx2d
