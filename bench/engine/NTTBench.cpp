/*
 * Times the deb engine's forward and backward NTTs at each kernel level (argument 2). It uses
 * three degree-and-prime cases: degree 4096 with the first two IP0 primes, and degree 65536 with
 * entry 28 of FGb_PRIMES. The transform runs in place on random residues, and restoreLevel runs
 * after each benchmark.
 */
#include "core/BenchSupport.hpp"

#include "engine/NTT.hpp"
#include "engine/Presets.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Arguments: degree, prime, kernel level (0 portable, 1 AVX2, 2 AVX-512, 3 AVX-512 IFMA).
template <bool Forward>
void transform(benchmark::State& state) {
    const auto degree = static_cast<std::uint64_t>(state.range(0));
    const auto prime = static_cast<std::uint64_t>(state.range(1));
    // The level is selected before the NTT is built, so the table construction also runs at the
    // chosen level. A skipped case returns before any selection, so it has nothing to restore.
    if (!zok::bench::selectLevel(state, 2)) {
        return;
    }
    const deb::NTT ntt(degree, prime);
    std::mt19937_64 gen(1);
    std::vector<std::uint64_t> a(degree);
    for (auto& x : a) {
        x = gen() % prime;
    }
    for (auto _ : state) {
        if constexpr (Forward) {
            ntt.computeForward<1>(a.data());
        } else {
            ntt.computeBackward<1>(a.data());
        }
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    // Items are coefficients transformed: degree per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * degree));
    zok::bench::restoreLevel();
}

void presetCases(benchmark::internal::Benchmark* b) {
    // The loop yields 12 argument sets per direction, four levels by three cases. The names label
    // them in the report.
    b->ArgNames({"N", "q", "level"});
    for (long long path : {0, 1, 2, 3}) {
        b->Args({4096, static_cast<long long>(deb::ZOK_IP0_PRIMES[0]), path});
        b->Args({4096, static_cast<long long>(deb::ZOK_IP0_PRIMES[1]), path});
        b->Args({65536, static_cast<long long>(deb::FGb_PRIMES[28]), path});
    }
}

BENCHMARK(transform<true>)->Name("NTT/forward")->Apply(presetCases);
BENCHMARK(transform<false>)->Name("NTT/backward")->Apply(presetCases);

} // namespace
