#include "BenchKeys.hpp"
#include "core/BenchSupport.hpp"

#include "api/EncryptorFactory.hpp"

#include <benchmark/benchmark.h>

using namespace zok;

namespace {

constexpr unsigned long kDim = 4096;

std::shared_ptr<detail::Encryptor> encryptorFor(const bench::BenchKeys& keys) {
    return detail::makeEncryptor(keys.context, keys.pack, std::vector<unsigned char>(64, 2));
}

// One QUERY vector of dimension 4096: one block (FLAT) or 64 blocks of 64 values
// (BLOCKED). Arguments: level (0 or 1), kernel level (0 portable, 1 AVX2, 2 AVX-512, 3 IFMA).
void BM_Query(benchmark::State& state, EvalMode mode, bool encrypt) {
    if (!bench::selectLevel(state, 1)) return;
    const bench::BenchKeys keys(mode, kDim);
    auto encryptor = encryptorFor(keys);
    const auto values = bench::benchVector(kDim);
    const span<const float> view(values);
    const bool level = state.range(0) != 0;
    for (auto _ : state) {
        if (encrypt)
            benchmark::DoNotOptimize(encryptor->encrypt(view, EncodeType::QUERY, level, std::nullopt));
        else
            benchmark::DoNotOptimize(encryptor->encode(view, EncodeType::QUERY, level, std::nullopt));
    }
    bench::restoreLevel();
}

// Argument: number of stored vectors of dimension 128, packed 128 to a ciphertext
// (4 ciphertexts per group); reports vectors per second.
void BM_EncryptItemBatch(benchmark::State& state) {
    const bench::BenchKeys keys(EvalMode::BLOCKED, 128);
    auto encryptor = encryptorFor(keys);
    std::vector<std::vector<float>> batch;
    for (int64_t i = 0; i < state.range(0); ++i) batch.push_back(bench::benchVector(128, unsigned(i)));
    for (auto _ : state) benchmark::DoNotOptimize(encryptor->encrypt(batch, EncodeType::ITEM, false, std::nullopt));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both levels at every kernel level.
void queryCases(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_Query, EncodeFlat, EvalMode::FLAT, false)->Apply(queryCases);
BENCHMARK_CAPTURE(BM_Query, EncryptFlat, EvalMode::FLAT, true)->Apply(queryCases);
BENCHMARK_CAPTURE(BM_Query, EncodeBlocked, EvalMode::BLOCKED, false)->Apply(queryCases);
BENCHMARK_CAPTURE(BM_Query, EncryptBlocked, EvalMode::BLOCKED, true)->Apply(queryCases);
BENCHMARK(BM_EncryptItemBatch)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
