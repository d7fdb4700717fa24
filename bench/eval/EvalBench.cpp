#include "eval/EvalFixture.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

using namespace zok;

namespace {

// One FLAT setup per (dimension, item count), made once: keys, database, evaluator, a query.
struct FlatSearch {
    std::vector<float> items;
    std::unique_ptr<test::EvalSetup> setup;
    std::vector<float> queryValues;
    detail::Query query;
};

const FlatSearch& flatSearch(const benchmark::State& state) {
    static std::map<std::pair<int64_t, int64_t>, FlatSearch> made;
    const auto key = std::make_pair(state.range(0), state.range(1));
    auto [it, fresh] = made.try_emplace(key);
    FlatSearch& s = it->second;
    if (fresh) {
        const uint64_t dim = uint64_t(key.first), count = uint64_t(key.second);
        s.items = test::unitVectors(count, dim, 1);
        s.setup = std::make_unique<test::EvalSetup>(EvalMode::FLAT, dim,
                                                    eval::Database::fromValues(s.items.data(), count, dim));
        s.queryValues = test::unitVectors(1, dim, 2);
        s.query = s.setup->encryptQuery(s.queryValues, false);
    }
    return s;
}

// Arguments of every benchmark: dimension, item count.
void searchCases(benchmark::internal::Benchmark* b) {
    b->Args({128, 4096})->Args({784, 10000})->Unit(benchmark::kMillisecond);
}

// Server: query times every item plaintext, back to coefficients (one score ciphertext per group).
void BM_EvalProducts(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto& evaluator = *s.setup->evaluator;
    const auto cipher = evaluator.checkedQuery(s.query);
    detail::Poly b, a;
    for (auto _ : state)
        for (uint64_t g = 0; g < evaluator.items().groupCount(); ++g) {
            evaluator.groupScores(cipher, g, b.data(), a.data());
            benchmark::DoNotOptimize(b.data());
        }
}

// Server: gathering the score ciphertexts' classes and switching them with the mod-pack key.
void BM_EvalPacking(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto& evaluator = *s.setup->evaluator;
    const uint64_t rank = evaluator.context()->getPadRank();
    const uint64_t groups = evaluator.items().groupCount();
    detail::Poly b{}, a{};
    eval::detail::ScorePacker packer(*evaluator.context(), evaluator.modPackKey());
    for (auto _ : state)
        for (uint64_t first = 0; first < groups; first += rank) {
            for (uint64_t g = first; g < std::min(first + rank, groups); ++g) packer.add(g - first, b.data(), a.data());
            packer.finish(b.data(), a.data());
        }
}

// Server: the whole search (query checks, products, packing, result).
void BM_EvalSearch(benchmark::State& state) {
    const auto& s = flatSearch(state);
    for (auto _ : state) benchmark::DoNotOptimize(s.setup->evaluator->search(s.query));
}

// Client, in the same run: encrypting the query and decrypting the scores.
void BM_ClientEncrypt(benchmark::State& state) {
    const auto& s = flatSearch(state);
    for (auto _ : state) benchmark::DoNotOptimize(s.setup->encryptQuery(s.queryValues, false));
}

void BM_ClientDecrypt(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto result = s.setup->evaluator->search(s.query);
    for (auto _ : state) benchmark::DoNotOptimize(s.setup->decrypt(result));
}

BENCHMARK(BM_EvalProducts)->Apply(searchCases);
BENCHMARK(BM_EvalPacking)->Apply(searchCases);
BENCHMARK(BM_EvalSearch)->Apply(searchCases);
BENCHMARK(BM_ClientEncrypt)->Apply(searchCases);
BENCHMARK(BM_ClientDecrypt)->Apply(searchCases);

} // namespace
