#pragma once

#include "base/SimdLevel.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zok::bench {

// Selects the kernel level named by the benchmark argument; false (and the
// benchmark is skipped) when the CPU lacks it.
inline bool selectLevel(benchmark::State& state, int argIndex) {
    const auto level = static_cast<detail::simd::Level>(state.range(argIndex));
    if (level > detail::simd::supported()) {
        state.SkipWithError("CPU lacks this instruction level");
        return false;
    }
    detail::simd::select(level);
    state.SetLabel(level == detail::simd::Level::Portable ? "portable"
                   : level == detail::simd::Level::Avx2   ? "avx2"
                   : level == detail::simd::Level::Avx512 ? "avx512"
                                                          : "avx512-ifma");
    return true;
}

inline std::vector<uint64_t> randomCoeffs(uint64_t n, uint64_t bound, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> a(n);
    for (auto& x : a) x = rng() % bound;
    return a;
}

inline void allLevels(benchmark::internal::Benchmark* b) {
    for (int level = 0; level <= 3; ++level) b->Arg(level);
}

} // namespace zok::bench
