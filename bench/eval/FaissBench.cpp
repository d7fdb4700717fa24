// The plaintext reference of the search: exact inner-product search over the
// same items (FAISS's flat index, one thread), beside BM_EvalSearch.
#include "eval/EvalFixture.hpp"

#include <benchmark/benchmark.h>
#include <faiss/IndexFlat.h>
#include <omp.h>

#include <memory>

namespace {

// range(0) dimension, range(1) items: the best ten items for one query.
void BM_FaissFlatIP(benchmark::State& state) {
    const auto dim = static_cast<faiss::Index::idx_t>(state.range(0));
    const auto count = static_cast<faiss::Index::idx_t>(state.range(1));
    const auto items = zok::test::unitVectors(uint64_t(count), uint64_t(dim), 1);
    const auto query = zok::test::unitVectors(1, uint64_t(dim), 2);
    omp_set_num_threads(1);
    faiss::IndexFlatIP index(dim);
    index.add(count, items.data());
    std::vector<float> scores(10);
    std::vector<faiss::Index::idx_t> labels(10);
    for (auto _ : state) {
        index.search(1, query.data(), 10, scores.data(), labels.data());
        benchmark::DoNotOptimize(labels.data());
    }
}

BENCHMARK(BM_FaissFlatIP)->Args({128, 4096})->Args({128, 100000})->Unit(benchmark::kMillisecond);

} // namespace
