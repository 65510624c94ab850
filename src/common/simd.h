// The run-time check that picks the AVX2 forms of the pixel kernels, and the ShadeTable lookup
// that the textured fills share.
#pragma once
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define HALVORA_X86_AVX2 1
#endif

namespace halvora {

// A colour's three channels each looked up in one 256-byte ShadeTable row; the fourth byte is 0.
inline uint32_t shadeColour(const uint8_t* shadeRow, uint32_t colour) {
    return (uint32_t(shadeRow[(colour >> 16) & 255]) << 16) | (uint32_t(shadeRow[(colour >> 8) & 255]) << 8) |
           shadeRow[colour & 255];
}

#ifdef HALVORA_X86_AVX2

// True where the processor runs AVX2; the answer is taken once.
inline bool cpuHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

#endif

}  // namespace halvora
