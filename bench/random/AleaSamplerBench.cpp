// The generator's samplers at the sizes the library uses, on the default kernel, next to
// the bare stream bytes each of them reads.
#include "random/alea-gaussian.hpp"

#include <zok/alea.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr size_t kDegree = 4096;

struct Generator {
    Generator() {
        const std::vector<uint8_t> seed(64, 0x33);
        alea = alea_init(seed.data(), ALEA_ALGORITHM_SHAKE256);
    }
    ~Generator() { alea_free(alea); }
    alea_state* alea;
};

// Times sample(generator, destination) filling a fresh destination of count values.
template <class T, class Sample>
void run(benchmark::State& state, size_t count, Sample sample) {
    Generator g;
    std::vector<T> out(count);
    for (auto _ : state) {
        sample(g.alea, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Alea_Hwt_4096_2730(benchmark::State& state) {
    run<int64_t>(state, kDegree,
                 [](alea_state* a, int64_t* d, size_t n) { alea_sample_hwt_int64_array(a, d, n, 2730); });
}
void BM_Alea_Cbd_4096_21(benchmark::State& state) {
    run<int64_t>(state, kDegree, [](alea_state* a, int64_t* d, size_t n) { alea_sample_cbd_int64_array(a, d, n, 21); });
}
void BM_Alea_Gaussian_4096_3_2(benchmark::State& state) {
    run<int64_t>(state, kDegree,
                 [](alea_state* a, int64_t* d, size_t n) { alea_sample_gaussian_int64_array(a, d, n, 3.2); });
}
// The same values and stream bytes as BM_Alea_Gaussian_4096_3_2, every pair through the C
// library's log, sqrt, cos and sin (how the sampler computed them before its polynomial
// path): the reference for that path's gain.
void BM_Alea_Gaussian_4096_3_2_LibraryPath(benchmark::State& state) {
    std::vector<uint64_t> words(kDegree / 2);
    run<int64_t>(state, kDegree, [&words](alea_state* a, int64_t* d, size_t) {
        alea_get_random_uint64_array(a, words.data(), words.size());
        for (size_t i = 0; i < words.size(); ++i) zok::detail::alea_gaussian::exactPair(words[i], 3.2, d + 2 * i);
    });
}
void BM_Alea_Uint64InRange_4096_Q(benchmark::State& state) {
    // A 58-bit prime of the library's presets.
    run<uint64_t>(state, kDegree, [](alea_state* a, uint64_t* d, size_t n) {
        alea_get_random_uint64_array_in_range(a, d, n, 0x3ffffffff040001);
    });
}
void BM_Alea_StreamBytes(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    run<uint8_t>(state, bytes, alea_get_random_bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_Alea_Hwt_4096_2730);
BENCHMARK(BM_Alea_Cbd_4096_21);
BENCHMARK(BM_Alea_Gaussian_4096_3_2);
BENCHMARK(BM_Alea_Gaussian_4096_3_2_LibraryPath);
BENCHMARK(BM_Alea_Uint64InRange_4096_Q);
// HWT: 4095 * 4 + 4096 bytes; CBD: 4096 * 6; Gaussian: 2048 * 8; in range: 4096 * 8.
BENCHMARK(BM_Alea_StreamBytes)->Arg(4095 * 4 + 4096)->Arg(4096 * 6)->Arg(2048 * 8)->Arg(4096 * 8);

} // namespace
