/*
 * Times the deb engine's forward and backward FFTs at ring degrees 4096 and 65536. Each works in
 * place on a message of degree/2 random complex values in [-1, 1).
 */
#include "engine/FFT.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Argument: ring degree; the message fills all N/2 slots.
template <bool Forward>
void specialFFT(benchmark::State& state) {
    const auto degree = static_cast<std::uint64_t>(state.range(0));
    const deb::FFT fft(degree);
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // A degree of 4096 gives 2048 slots, and 65536 gives 32768.
    deb::deb_message m(degree / 2);
    for (auto& z : m) {
        z = {dist(gen), dist(gen)};
    }
    for (auto _ : state) {
        if constexpr (Forward) {
            fft.forwardFFT(m);
        } else {
            fft.backwardFFT(m);
        }
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
    // Items are message slots, so one iteration counts degree/2.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
}

BENCHMARK(specialFFT<true>)->Name("FFT/forward")->Arg(4096)->Arg(65536);
BENCHMARK(specialFFT<false>)->Name("FFT/backward")->Arg(4096)->Arg(65536);

} // namespace
