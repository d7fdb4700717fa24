#include "eval/EvalFixture.hpp"
#include "eval/MatrixEvaluator.hpp"

#include "encrypt/CryptFixture.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "keys/TempDir.hpp"

#include <benchmark/benchmark.h>

#include <map>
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

// Server, encrypted database: the same FLAT search against the items encrypted by the
// client's batch encryption at level 0 (ciphertext products and relinearisation).
void BM_EvalEncryptedSearch(benchmark::State& state) {
    const auto& s = flatSearch(state);
    const uint64_t dim = uint64_t(state.range(0));
    std::vector<std::vector<float>> rows;
    for (uint64_t i = 0; i < s.items.size() / dim; ++i)
        rows.emplace_back(s.items.begin() + i * dim, s.items.begin() + (i + 1) * dim);
    const auto batches = detail::makeEncryptor(s.setup->context, s.setup->pack, std::vector<unsigned char>(64, 7))
                             ->encrypt(rows, EncodeType::ITEM, false, std::nullopt);
    std::stringstream keys = s.setup->evalKeys();
    const eval::EvaluatorImpl evaluator(ParameterPreset::IP0, EvalMode::FLAT, dim, batches, keys);
    for (auto _ : state) benchmark::DoNotOptimize(evaluator.search(s.query));
}

// Server, matrix mode: one query matrix (a ciphertext per coordinate) times
// range(1) items of dimension range(0).
void BM_EvalMatrixSearch(benchmark::State& state) {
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
    const auto query =
        detail::makeEncryptor(k.context, std::nullopt)->encrypt(batch, pack, EncodeType::QUERY, false, std::nullopt);
    const auto items = test::unitVectors(count, dim, 1);
    const eval::MatrixEvaluator evaluator(ParameterPreset::IP0, eval::Database::fromValues(items.data(), count, dim),
                                          std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(evaluator.search(query.front()));
}

BENCHMARK(BM_EvalProducts)->Apply(searchCases);
BENCHMARK(BM_EvalPacking)->Apply(searchCases);
BENCHMARK(BM_EvalSearch)->Apply(searchCases);
BENCHMARK(BM_EvalEncryptedSearch)->Args({128, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalMatrixSearch)->Args({128, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientEncrypt)->Apply(searchCases);
BENCHMARK(BM_ClientDecrypt)->Apply(searchCases);

} // namespace
