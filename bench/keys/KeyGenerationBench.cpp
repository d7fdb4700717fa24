#include "keys/KeyGeneratorImpl.hpp"

#include "core/ContextImpl.hpp"

#include <benchmark/benchmark.h>

using namespace zok;

namespace {

detail::Context flatContext(unsigned long dimension) {
    return detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dimension, EvalMode::FLAT, std::nullopt);
}

void BM_GenSecKey(benchmark::State& state) {
    auto generator = detail::makeKeyGenerator(flatContext(128), std::vector<unsigned char>(64, 1));
    for (auto _ : state) benchmark::DoNotOptimize(generator->genSecKey(std::nullopt));
}
BENCHMARK(BM_GenSecKey)->Unit(benchmark::kMicrosecond);

// Encryption, mod-pack (pad rank = dimension rows) and relinearisation keys.
void BM_GenPubKeys(benchmark::State& state) {
    const auto context = flatContext(static_cast<unsigned long>(state.range(0)));
    auto generator = detail::makeKeyGenerator(context, std::vector<unsigned char>(64, 2));
    const auto sk = generator->genSecKey(std::nullopt);
    for (auto _ : state) generator->genPubKeys(sk);
    state.counters["mod_pack_rows"] = double(context->getPadRank());
}
BENCHMARK(BM_GenPubKeys)->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
