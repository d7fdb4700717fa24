// The context sampler's polynomials, each of 4096 coefficients.
#include "random/Sampler.hpp"

#include "core/ContextImpl.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using zok::detail::RandomSampler;
using Poly = std::vector<unsigned long>;

// Times draw(sampler) on a QF0 context.
template <class Draw>
void run(benchmark::State& state, Draw draw) {
    // Each benchmark builds its own context and a sampler seeded with 64 bytes of 0x21 outside the
    // timed loop, so every run draws the same sequence.
    const auto context = std::make_shared<zok::detail::ContextImpl>(zok::ParameterPreset::QF0, zok::DeviceType::CPU,
                                                                    4096, zok::EvalMode::FLAT);
    RandomSampler sampler(context, std::vector<unsigned char>(64, 0x21));
    for (auto _ : state) draw(sampler);
}

void BM_Sampler_UniformModQ(benchmark::State& state) {
    Poly out(4096);
    run(state, [&](RandomSampler& s) {
        s.sampleUniformModQ(out);
        benchmark::DoNotOptimize(out.data());
    });
}
void BM_Sampler_ErrorModQAndP(benchmark::State& state) {
    Poly q(4096), p(4096);
    run(state, [&](RandomSampler& s) {
        // One call writes both polynomials, but only q is passed to DoNotOptimize.
        s.sampleGaussian(q, zok::span<unsigned long>(p));
        benchmark::DoNotOptimize(q.data());
    });
}
void BM_Sampler_Secret(benchmark::State& state) {
    std::vector<long> out(4096);
    run(state, [&](RandomSampler& s) {
        // The secret's coefficients are signed, so they go into a vector of long rather than the
        // unsigned Poly.
        s.sampleHWT(out);
        benchmark::DoNotOptimize(out.data());
    });
}

BENCHMARK(BM_Sampler_UniformModQ);
BENCHMARK(BM_Sampler_ErrorModQAndP);
BENCHMARK(BM_Sampler_Secret);

} // namespace
