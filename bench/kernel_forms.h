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

#include <optional>

#include "common/simd.h"

namespace halvora {

class BenchKernelForm {
public:
    explicit BenchKernelForm(benchmark::State& state) {
        const auto form = KernelForm(state.range(0));
        if (kernelFormAvailable(form)) use_.emplace(form);
        else state.SkipWithError("this processor lacks the kernel form");
    }
    bool runs() const { return use_.has_value(); }

private:
    std::optional<KernelFormOverride> use_;
};

inline void everyKernelForm(benchmark::internal::Benchmark* b) {
    b->ArgName("form")->Arg(int(KernelForm::portable))->Arg(int(KernelForm::sse2))->Arg(int(KernelForm::avx2));
}

}  // namespace halvora
