/*
 * Times forward and backward NTTs of 4096 coefficients over two fixed primes at each kernel level,
 * and separately the cost of building the NTT tables. Each transform runs in place, repeatedly, on
 * one aligned buffer of random values below its prime.
 */
#include "BenchSupport.hpp"

#include "arith/AlignedArray.hpp"
#include "arith/NTT.hpp"

using namespace zok;

namespace {

constexpr uint64_t kQ = 0x3ffffffffbe0001, kP = 0x7ffffffd20001;

// Both transforms are built once, on the first call. Any value other than kQ gets the P transform.
const detail::NTT& transform(uint64_t q) {
    static const detail::NTT nttQ(4096, kQ), nttP(4096, kP);
    return q == kQ ? nttQ : nttP;
}

template <uint64_t Prime, bool Forward>
void BM_Ntt(benchmark::State& state) {
    if (!bench::selectLevel(state, 0)) return;
    const detail::NTT& ntt = transform(Prime);
    detail::AlignedArray<uint64_t, 4096> a;
    const auto input = bench::randomCoeffs(4096, Prime, 1);
    std::copy(input.begin(), input.end(), a.begin());
    // The buffer is transformed in place, so each iteration after the first takes the previous
    // output as input. ClobberMemory forces the writes to count every round.
    for (auto _ : state) {
        if constexpr (Forward)
            ntt.computeForward<1>(a.data());
        else
            ntt.computeBackward<1>(a.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    bench::restoreLevel();
}

void BM_NttTables(benchmark::State& state) {
    // Only the table construction for the Q prime is timed, in microseconds, at the program's
    // level.
    for (auto _ : state) benchmark::DoNotOptimize(detail::NTT(4096, kQ));
}

} // namespace

BENCHMARK(BM_Ntt<kQ, true>)->Name("NttForward/Q")->Apply(bench::allLevels);
BENCHMARK(BM_Ntt<kP, true>)->Name("NttForward/P")->Apply(bench::allLevels);
BENCHMARK(BM_Ntt<kQ, false>)->Name("NttBackward/Q")->Apply(bench::allLevels);
BENCHMARK(BM_Ntt<kP, false>)->Name("NttBackward/P")->Apply(bench::allLevels);
BENCHMARK(BM_NttTables)->Name("NttTables/Q")->Unit(benchmark::kMicrosecond);
