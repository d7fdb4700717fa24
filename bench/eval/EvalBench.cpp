#include "eval/EvalFixture.hpp"
#include "eval/MatrixEvaluator.hpp"
#include "eval/ScoreCompactor.hpp"

#include <zok/eval/Evaluator.hpp>

#include "base/SimdLevel.hpp"
#include "core/BenchSupport.hpp"

#include "encrypt/CryptFixture.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "keys/TempDir.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <sstream>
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

// Server: query times every item plaintext (one score ciphertext per group, transform form).
void BM_EvalProducts(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto& evaluator = *s.setup->evaluator;
    const auto cipher = evaluator.checkedQuery(s.query);
    detail::Poly b, a;
    for (auto _ : state)
        for (uint64_t g = 0; g < evaluator.groupCount(); ++g) {
            evaluator.groupScores(cipher, g, b.data(), a.data());
            benchmark::DoNotOptimize(b.data());
        }
}

// Server: extracting and gathering the score ciphertexts' classes and switching them with the mod-pack key.
void BM_EvalPacking(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto& evaluator = *s.setup->evaluator;
    const uint64_t rank = evaluator.context()->getPadRank();
    const uint64_t groups = evaluator.groupCount();
    detail::Poly b{}, a{};
    eval::detail::ScorePacker packer(*evaluator.context(), evaluator.modPackKey());
    const uint64_t results = (groups + rank - 1) / rank;
    std::vector<unsigned long> outB(results * detail::kDegree), outA(results * detail::kDegree);
    const auto packAll = [&] {
        for (const auto& pass : packer.passes(groups)) {
            packer.start(pass.results);
            for (uint64_t g = 0; g < pass.groupCount; ++g) packer.add(g / rank, g % rank, b.data());
            packer.finish(pass.lastCount(rank), 1, outB.data() + pass.firstResult * detail::kDegree,
                          outA.data() + pass.firstResult * detail::kDegree);
        }
    };
    packAll(); // the packer keeps its staging from here on, as an evaluator's do
    for (auto _ : state) packAll();
}

// Server: the whole search (query checks, products, packing, result) on range(2) threads.
void BM_EvalSearch(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto threads = static_cast<unsigned>(state.range(2));
    s.setup->evaluator->search(s.query, threads); // the evaluator keeps its packers' staging from here on
    for (auto _ : state) benchmark::DoNotOptimize(s.setup->evaluator->search(s.query, threads));
}

// Server: switching a search's result into the compact form (demo scales 2^33 x 2^23,
// default precision) and writing its record, one thread; against BM_EvalSearch of the
// same case on one thread.
void BM_EvalCompactAnswer(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto& evaluator = *s.setup->evaluator;
    const auto full = evaluator.search(s.query, 1);
    const auto bits = eval::detail::chooseCompactBits(std::exp2(56.0), eval::Evaluator::kCompactScoreError,
                                                      evaluator.context()->getParam()->getPrimeQ());
    for (auto _ : state) {
        detail::SearchResult compact{full.itemCount, std::make_shared<detail::IPSearchResult>()};
        compact.payload->compact = std::make_shared<const detail::CompactScores>(
            eval::detail::compactScores(*evaluator.context(), *full.payload->ip, bits, 1));
        std::ostringstream record;
        detail::utils::serializeResultTo(compact, record);
        benchmark::DoNotOptimize(record.str().data());
    }
}

// The same search on the portable kernels, one thread.
void BM_EvalSearchPortable(benchmark::State& state) {
    const auto& s = flatSearch(state);
    detail::simd::select(detail::simd::Level::Portable);
    s.setup->evaluator->search(s.query, 1);
    for (auto _ : state) benchmark::DoNotOptimize(s.setup->evaluator->search(s.query, 1));
    bench::restoreLevel();
}

// Server: encoding and transforming the database's items, which a holder of the database pays once.
void BM_EvalPrepare(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const auto& context = *s.setup->evaluator->context();
    const uint64_t count = uint64_t(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(eval::detail::ItemPlaintexts(context, s.items.data(), count, std::nullopt));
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

// Server, encrypted database: the same FLAT search against the items encrypted by the
// client's batch encryption at level 0 (ciphertext products and relinearisation), on range(2) threads.
void BM_EvalEncryptedSearch(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const uint64_t dim = uint64_t(state.range(0));
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<eval::EvaluatorImpl>> made;
    auto& evaluator = made[{state.range(0), state.range(1)}];
    if (!evaluator) {
        std::vector<std::vector<float>> rows;
        for (uint64_t i = 0; i < s.items.size() / dim; ++i)
            rows.emplace_back(s.items.begin() + i * dim, s.items.begin() + (i + 1) * dim);
        const auto batches = detail::makeEncryptor(s.setup->context, s.setup->pack, std::vector<unsigned char>(64, 7))
                                 ->encrypt(rows, EncodeType::ITEM, false, std::nullopt);
        std::stringstream keys = s.setup->evalKeys();
        evaluator = std::make_unique<eval::EvaluatorImpl>(ParameterPreset::IP0, EvalMode::FLAT, dim, batches, keys);
    }
    const auto threads = static_cast<unsigned>(state.range(2));
    evaluator->search(s.query, threads);
    for (auto _ : state) benchmark::DoNotOptimize(evaluator->search(s.query, threads));
}

// Server, matrix mode: one query matrix (a ciphertext per coordinate) and an
// evaluator of range(1) items of dimension range(0), made once, the items at
// the default scale or at 2^itemScaleBits.
struct MatrixSearch {
    std::unique_ptr<eval::MatrixEvaluator> evaluator;
    detail::Query query;
};

const MatrixSearch& matrixSearch(const benchmark::State& state, int itemScaleBits = 0) {
    static std::map<std::tuple<int64_t, int64_t, int>, MatrixSearch> made;
    const auto key = std::make_tuple(state.range(0), state.range(1), itemScaleBits);
    auto [it, fresh] = made.try_emplace(key);
    MatrixSearch& s = it->second;
    if (fresh) {
        const uint64_t dim = uint64_t(state.range(0)), count = uint64_t(state.range(1));
        const auto k = test::KeyedContext::make(EvalMode::MM, dim);
        TempDir dir;
        k.pack->saveEncKeyFile(dir.file("EncKey.bin"));
        const auto pack = std::make_shared<detail::RalvoKeyPack>(k.context);
        pack->loadEncKeyFile(dir.file("EncKey.bin"));
        const auto queryValues = test::unitVectors(16, dim, 2);
        std::vector<std::vector<float>> batch;
        for (uint64_t i = 0; i < 16; ++i)
            batch.emplace_back(queryValues.begin() + i * dim, queryValues.begin() + (i + 1) * dim);
        s.query = detail::makeEncryptor(k.context, std::nullopt)
                      ->encrypt(batch, pack, EncodeType::QUERY, false, std::nullopt)
                      .front();
        const auto items = test::unitVectors(count, dim, 1);
        const std::optional<float> itemScale =
            itemScaleBits ? std::optional<float>(std::exp2(float(itemScaleBits))) : std::nullopt;
        s.evaluator = std::make_unique<eval::MatrixEvaluator>(
            ParameterPreset::IP0, eval::Database::fromValues(items.data(), count, dim), itemScale);
    }
    return s;
}

// The matrix-mode search on range(2) threads.
void BM_EvalMatrixSearch(benchmark::State& state) {
    const auto& s = matrixSearch(state);
    const auto threads = static_cast<unsigned>(state.range(2));
    for (auto _ : state) benchmark::DoNotOptimize(s.evaluator->search(s.query, threads));
}

// The same search at kernel level range(2), one thread.
void BM_EvalMatrixSearchAtLevel(benchmark::State& state) {
    const auto& s = matrixSearch(state);
    if (!bench::selectLevel(state, 2)) return;
    for (auto _ : state) benchmark::DoNotOptimize(s.evaluator->search(s.query, 1));
    bench::restoreLevel();
}

// Items at scale 2^52, whose residues fill the range mod Q (the vector kernels'
// general path; the default scale leaves them near 0 mod Q), one thread.
void BM_EvalMatrixSearchWideItems(benchmark::State& state) {
    const auto& s = matrixSearch(state, 52);
    if (!bench::selectLevel(state, 2)) return;
    for (auto _ : state) benchmark::DoNotOptimize(s.evaluator->search(s.query, 1));
    bench::restoreLevel();
}

// Threaded cases time the wall clock (CPU time counts the calling thread only).
BENCHMARK(BM_EvalProducts)->Apply(searchCases);
BENCHMARK(BM_EvalPacking)->Apply(searchCases);
BENCHMARK(BM_EvalSearch)
    ->Args({128, 4096, 1})
    ->Args({128, 4096, 2})
    ->Args({784, 10000, 1})
    ->Args({784, 10000, 2})
    ->Args({128, 100000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalCompactAnswer)
    ->Args({128, 4096})
    ->Args({784, 10000})
    ->Args({128, 100000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalSearchPortable)->Apply(searchCases);
BENCHMARK(BM_EvalPrepare)->Args({128, 4096})->Args({784, 10000})->Args({128, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalEncryptedSearch)
    ->Args({128, 4096, 1})
    ->Args({128, 4096, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalMatrixSearch)
    ->Args({128, 1000, 1})
    ->Args({128, 1000, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalMatrixSearchAtLevel)->ArgsProduct({{128}, {1000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalMatrixSearchWideItems)->ArgsProduct({{128}, {1000}, {0, 1, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientEncrypt)->Apply(searchCases);
BENCHMARK(BM_ClientDecrypt)->Apply(searchCases);

} // namespace
