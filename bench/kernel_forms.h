// The kernel form a benchmark runs, from its first argument: 0 portable, 1 sse2, 2 avx2.
//
//   void BM_Kernel(benchmark::State& state) {
//       const BenchKernelForm form(state);
//       if (!form.runs()) return;   // skipped, saying so, where the processor lacks the form
//       ...
//   }
//   BENCHMARK(BM_Kernel)->Apply(everyKernelForm);
#pragma once
#include <benchmark/benchmark.h>

#include "common/simd.h"

namespace halvora {

class BenchKernelForm {
public:
    explicit BenchKernelForm(benchmark::State& state)
        : previous_(kernelForm()), runs_(kernelFormAvailable(KernelForm(state.range(0)))) {
        if (runs_) detail::chosenKernelForm().store(KernelForm(state.range(0)), std::memory_order_relaxed);
        else state.SkipWithError("this processor lacks the kernel form");
    }
    ~BenchKernelForm() { detail::chosenKernelForm().store(previous_, std::memory_order_relaxed); }
    BenchKernelForm(const BenchKernelForm&) = delete;
    BenchKernelForm& operator=(const BenchKernelForm&) = delete;
    bool runs() const { return runs_; }

private:
    KernelForm previous_;
    bool runs_;
};

inline void everyKernelForm(benchmark::internal::Benchmark* b) {
    b->ArgName("form")->Arg(int(KernelForm::portable))->Arg(int(KernelForm::sse2))->Arg(int(KernelForm::avx2));
}

}  // namespace halvora
