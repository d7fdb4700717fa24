#pragma once

#include "base/SimdLevel.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zok::bench {

// The level the program runs at: --kernel-level= or the best this CPU has (core/KernelLevelMain.cpp).
detail::simd::Level chosenLevel();
// Its option name: portable, avx2, avx512 or avx512ifma.
const char* levelName(detail::simd::Level level);

// Returns to the program's level after a benchmark that selected another.
inline void restoreLevel() { detail::simd::select(chosenLevel()); }

// Selects the kernel level named by the benchmark argument (the benchmark calls restoreLevel()
// when done, so the ones after it run at the program's level); false (and the
// benchmark is skipped) when the CPU lacks it.
inline bool selectLevel(benchmark::State& state, int argIndex) {
    const auto level = static_cast<detail::simd::Level>(state.range(argIndex));
    if (level > detail::simd::supported()) {
        state.SkipWithError("CPU lacks this instruction level");
        return false;
    }
    detail::simd::select(level);
    state.SetLabel(levelName(level));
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
