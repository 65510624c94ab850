// The one kernel choice: every pixel kernel with fast forms (portable, SSE2, AVX2) takes the form
// kernelForm() names, chosen once, at the first call, as the fastest this processor runs. Every
// fast form gives exactly its portable form's results (each is tested against it), so the choice
// changes speed only. Tests and benchmarks lower it for a while with KernelFormOverride:
//
//   { KernelFormOverride portable(KernelForm::portable); drawEverything(); }   // the reference forms
//
// A kernel with fast forms names its reference form `...Portable` (where it is a function of its own)
// and picks with a switch on kernelForm(); nothing else (no flags, no sibling entry points) chooses.
// Also here: the ShadeTable lookup that the textured fills share.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Where AVX2 forms can be compiled; each AVX2 function is marked HALVORA_AVX2 and runs only when
// useAvx2() says so.
#define HALVORA_X86_AVX2 1
#define HALVORA_AVX2 [[gnu::target("avx2")]]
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

enum class KernelForm : uint8_t { portable, sse2, avx2 };

// avx2 only where the processor has AVX2, sse2 on every x86-64 and on WebAssembly SIMD (its SSE2
// intrinsics), portable everywhere.
inline bool kernelFormAvailable(KernelForm form) {
#if defined(__x86_64__)
    return form != KernelForm::avx2 || cpuHasAvx2();
#elif defined(__wasm_simd128__)
    return form != KernelForm::avx2;
#else
    return form == KernelForm::portable;
#endif
}

// Every form this processor runs, the portable one first; and each form's name (for tests and
// benchmarks, which run every available form against the portable one).
inline std::vector<KernelForm> availableKernelForms() {
    std::vector<KernelForm> forms;
    for (KernelForm form : {KernelForm::portable, KernelForm::sse2, KernelForm::avx2})
        if (kernelFormAvailable(form)) forms.push_back(form);
    return forms;
}
inline const char* kernelFormName(KernelForm form) {
    return form == KernelForm::avx2 ? "avx2" : form == KernelForm::sse2 ? "sse2" : "portable";
}

inline KernelForm fastestKernelForm() {
    if (kernelFormAvailable(KernelForm::avx2)) return KernelForm::avx2;
    if (kernelFormAvailable(KernelForm::sse2)) return KernelForm::sse2;
    return KernelForm::portable;
}

namespace detail {
inline std::atomic<KernelForm>& chosenKernelForm() {
    static std::atomic<KernelForm> form{fastestKernelForm()};
    return form;
}
}  // namespace detail

// The form every kernel takes now.
inline KernelForm kernelForm() { return detail::chosenKernelForm().load(std::memory_order_relaxed); }
// Whether the AVX2 forms run: the chosen form is avx2.
inline bool useAvx2() { return kernelForm() == KernelForm::avx2; }

// For tests and benchmarks, between frames: every kernel takes `form` (an available one) while this
// lives; the previous choice comes back after.
class KernelFormOverride {
public:
    explicit KernelFormOverride(KernelForm form) : previous_(kernelForm()) {
        detail::chosenKernelForm().store(form, std::memory_order_relaxed);
    }
    ~KernelFormOverride() { detail::chosenKernelForm().store(previous_, std::memory_order_relaxed); }
    KernelFormOverride(const KernelFormOverride&) = delete;
    KernelFormOverride& operator=(const KernelFormOverride&) = delete;

private:
    KernelForm previous_;
};

}  // namespace halvora
