#include "encrypt/BenchKeys.hpp"

#include "decrypt/DecryptorImpl.hpp"
#include "encrypt/EncryptorImpl.hpp"
#include "query/Matrix.hpp"

#include <benchmark/benchmark.h>

using namespace zok;

namespace {

constexpr uint64_t kCiphertexts = 256; // 1,048,576 scores

// A result of 256 ring ciphertexts (copies of one encryption) at the argument's level.
detail::SearchResult scoreResult(const bench::BenchKeys& keys, bool level) {
    auto encryptor = detail::makeEncryptor(keys.context, keys.pack, std::vector<unsigned char>(64, 2));
    const auto values = bench::benchVector(4096);
    const detail::Query one = encryptor->encrypt(span<const float>(values), EncodeType::ITEM, level, std::nullopt);
    // Matrix argument order: poly 1 before poly 0, Q before P.
    const std::vector<std::pair<int, int>> order =
        level ? std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {0, 0}, {0, 1}}
              : std::vector<std::pair<int, int>>{{1, 0}, {0, 0}};
    std::array<detail::CoeffVector, 4> vectors;
    for (size_t v = 0; v < order.size(); ++v) {
        const auto& from = one.blocks[0]->getPoly(order[v].first, order[v].second);
        for (uint64_t c = 0; c < kCiphertexts; ++c) vectors[v].insert(vectors[v].end(), from.begin(), from.end());
    }
    using CipherMatrix = detail::Matrix<DataType::CIPHER>;
    auto ip = level ? std::make_shared<CipherMatrix>(vectors[0], vectors[1], vectors[2], vectors[3])
                    : std::make_shared<CipherMatrix>(vectors[0], vectors[1]);
    ip->degree = 4096;
    ip->itemCount = kCiphertexts * 4096;
    return detail::SearchResult{static_cast<uint32_t>(ip->itemCount),
                                std::make_shared<detail::IPSearchResult>(detail::IPSearchResult{ip})};
}

// Argument: level. Scores in item order of a BLOCKED context of dimension 1024 (pad rank 32).
void BM_DecryptScores(benchmark::State& state) {
    const bench::BenchKeys keys(EvalMode::BLOCKED, 1024);
    const detail::SearchResult result = scoreResult(keys, state.range(0) != 0);
    const auto decryptor = detail::makeDecryptor(keys.context);
    for (auto _ : state) benchmark::DoNotOptimize(decryptor->decrypt(result, keys.sk, true, std::nullopt));
    state.SetItemsProcessed(state.iterations() * kCiphertexts * 4096);
}

BENCHMARK(BM_DecryptScores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
