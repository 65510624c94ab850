// Compositing internals: the forms of crossfadeBuffer, which crossfadeBuffer picks by the kernel
// choice (tests and benchmarks pick one with KernelFormOverride and call crossfadeBuffer).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/numeric.h"
#include "common/simd.h"

namespace halvora::fx2d {

// crossfadeBuffer's reference form: four 16-bit lanes in each 64-bit word. Its sse2 form takes eight
// 16-bit lanes per 128-bit register, its avx2 form sixteen, one multiply-add per byte pair.
void crossfadeBufferPortable(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#if defined(__SSE2__)
void crossfadeBufferSse2(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#endif
#ifdef HALVORA_X86_AVX2
void crossfadeBufferAvx2(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);  // with AVX2 only
#endif

using halvora::truncToInt32;

}  // namespace halvora::fx2d
