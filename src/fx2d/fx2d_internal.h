// Compositing internals exposed to tests and benchmarks: the code paths of crossfadeBuffer and
// the reference forms of the stretched blits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/numeric.h"
#include "common/simd.h"

namespace halvora::fx2d {

// Portable path: four 16-bit lanes in each 64-bit word.
void crossfadeBufferPlain(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#if defined(__SSE2__)
// SSE2 path (the x86-64 baseline): eight 16-bit lanes per 128-bit register.
void crossfadeBufferSse2(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#endif
#ifdef HALVORA_X86_AVX2
// AVX2 path, taken by crossfadeBuffer when the processor has AVX2 (call it only then): sixteen
// 16-bit lanes, one multiply-add per byte pair.
void crossfadeBufferAvx2(int level, const uint32_t* src, uint32_t* dst, size_t byteCount);
#endif

// The forms of the stretched blits, all giving the same words. Plain: one pixel at a time, every
// sample bounds-checked. Fours: per row only the columns inside the source, gathered into a row
// buffer, then four pixels per step with SSE2 (one by one in a portable build). Eights: the same
// with AVX2 gathers (a load and a lane permute where the source is enlarged) and eight pixels per
// step, taken by stretchBlitKeyed and stretchAddBlit when the processor has AVX2 (call it only then).
void stretchBlitKeyedPlain(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                           const uint32_t* src, uint32_t* dst, int w, int h);
void stretchAddBlitPlain(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                         const uint32_t* src256, uint32_t* dst, int w, int h, int level);
void stretchBlitKeyedFours(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                           const uint32_t* src, uint32_t* dst, int w, int h);
void stretchAddBlitFours(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                         const uint32_t* src256, uint32_t* dst, int w, int h, int level);
#ifdef HALVORA_X86_AVX2
void stretchBlitKeyedEights(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                            const uint32_t* src, uint32_t* dst, int w, int h);
void stretchAddBlitEights(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                          const uint32_t* src256, uint32_t* dst, int w, int h, int level);
#endif

using halvora::truncToInt32;

}  // namespace halvora::fx2d
