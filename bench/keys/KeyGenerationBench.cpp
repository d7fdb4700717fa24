/*
 * Times secret-key generation alone, and the public-key set built from one fixed secret key, on
 * FLAT IP0 CPU contexts. Fixed 64-byte seeds make every run draw the same keys.
 */
#include "api/KeyGeneratorFactory.hpp"

#include "core/BenchSupport.hpp"
#include "core/ContextImpl.hpp"

#include <benchmark/benchmark.h>

using namespace zok;

namespace {

detail::Context flatContext(unsigned long dimension) {
    return detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dimension, EvalMode::FLAT, std::nullopt);
}

void BM_GenSecKey(benchmark::State& state) {
    // The seed is 64 bytes all set to 1, and the generator is built before the loop, so only
    // genSecKey is timed.
    auto generator = detail::makeKeyGenerator(flatContext(128), std::vector<unsigned char>(64, 1));
    for (auto _ : state) benchmark::DoNotOptimize(generator->genSecKey(std::nullopt));
}
BENCHMARK(BM_GenSecKey)->Unit(benchmark::kMicrosecond);

// Encryption, mod-pack (pad rank = dimension rows) and relinearisation keys. Arguments:
// dimension, kernel level (0 portable, 1 AVX2, 2 AVX-512, 3 IFMA).
void BM_GenPubKeys(benchmark::State& state) {
    // Argument 1 picks the kernel level. A false result from selectLevel ends the benchmark before
    // any timing, and then restoreLevel is not reached.
    if (!bench::selectLevel(state, 1)) return;
    const auto context = flatContext(static_cast<unsigned long>(state.range(0)));
    auto generator = detail::makeKeyGenerator(context, std::vector<unsigned char>(64, 2));
    // The secret key is drawn once, and each iteration regenerates the public keys from that same
    // key.
    const auto sk = generator->genSecKey(std::nullopt);
    for (auto _ : state) generator->genPubKeys(sk);
    // Set after the loop: the context's pad rank as a counter, next to the timing for each
    // dimension.
    state.counters["mod_pack_rows"] = double(context->getPadRank());
    bench::restoreLevel();
}
// Eight runs: dimensions 128 and 4096, each at kernel levels 0 to 3.
BENCHMARK(BM_GenPubKeys)->ArgsProduct({{128, 4096}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

} // namespace
