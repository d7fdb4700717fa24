#include "core/BenchSupport.hpp"
#include "encrypt/BenchKeys.hpp"

#include "decrypt/DecryptorImpl.hpp"
#include "api/EncryptorFactory.hpp"
#include "bridge/DebUtils.hpp"
#include "engine/Decryptor.hpp"
#include "eval/ScoreCompactor.hpp"
#include "query/Matrix.hpp"

#include <benchmark/benchmark.h>
#include <zok/eval/Evaluator.hpp>

#include <cmath>
#include <sstream>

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

// The former decryption, for the ratio: each ring ciphertext through the
// engine's decryptor into doubles, then rounded to float in item order.
std::vector<float> referenceScores(const deb::Decryptor& engine, const detail::Context& context,
                                   const detail::SecretKeyData& sk, detail::SearchResult& result) {
    detail::IData& ip = *result.payload->ip;
    const bool twoPrimes = ip.level != 0;
    const uint64_t length = ip.getPoly(0, 0).size(), padRank = context->getPadRank(), shifts = 4096 / padRank;
    const double divisor = std::exp2(2.0 * context->getParam()->getScaleFactor());
    std::vector<float> out(length);
    deb::deb_coeff buffer(4096);
    for (uint64_t offset = 0; offset < length; offset += 4096) {
        const deb::deb_cipher cipher = detail::utils::convertPointerToDebCipher(
            context, ip.getPolyData(1, 0) + offset, ip.getPolyData(0, 0) + offset,
            twoPrimes ? ip.getPolyData(1, 1) + offset : nullptr, twoPrimes ? ip.getPolyData(0, 1) + offset : nullptr);
        engine.decrypt(cipher, sk.debKey, &buffer, divisor);
        for (uint64_t a = 0; a < padRank; ++a)
            for (uint64_t b = 0; b < shifts; ++b)
                out[offset + a * shifts + b] = static_cast<float>(buffer[b * padRank + a]);
    }
    return out;
}

// Arguments: level, kernel level (0 portable, 1 AVX2, 2 AVX-512, 3 IFMA). Scores in item
// order of a BLOCKED context of dimension 1024 (pad rank 32).
void BM_DecryptScores(benchmark::State& state) {
    if (!bench::selectLevel(state, 1)) return;
    const bench::BenchKeys keys(EvalMode::BLOCKED, 1024);
    const detail::SearchResult result = scoreResult(keys, state.range(0) != 0);
    const auto decryptor = detail::makeDecryptor(keys.context);
    for (auto _ : state) benchmark::DoNotOptimize(decryptor->decrypt(result, keys.sk, true, std::nullopt));
    state.SetItemsProcessed(state.iterations() * kCiphertexts * 4096);
    bench::restoreLevel();
}

// The level-0 result of scoreResult in the compact form (demo scales 2^33 x 2^23, default precision).
detail::SearchResult compactResult(const bench::BenchKeys& keys) {
    detail::SearchResult full = scoreResult(keys, false);
    full.payload->ip->rank = keys.context->getPadRank();
    const auto bits = eval::detail::chooseCompactBits(std::exp2(56.0), eval::Evaluator::kCompactScoreError,
                                                      keys.context->getParam()->getPrimeQ());
    detail::SearchResult compact{full.itemCount, std::make_shared<detail::IPSearchResult>()};
    compact.payload->compact = std::make_shared<const detail::CompactScores>(
        eval::detail::compactScores(*keys.context, *full.payload->ip, bits, 1));
    return compact;
}

// The same scores in the compact form; against BM_DecryptScores/0/<kernel level>.
void BM_DecryptCompactScores(benchmark::State& state) {
    if (!bench::selectLevel(state, 0)) return;
    const bench::BenchKeys keys(EvalMode::BLOCKED, 1024);
    const detail::SearchResult result = compactResult(keys);
    const auto decryptor = detail::makeDecryptor(keys.context);
    for (auto _ : state) benchmark::DoNotOptimize(decryptor->decrypt(result, keys.sk, true, std::nullopt));
    state.SetItemsProcessed(state.iterations() * kCiphertexts * 4096);
    detail::simd::select(detail::simd::supported());
}

// From the record's bytes to the scores, as a client gets them: argument 0 the full form
// (16 MiB), 1 the compact one (about 6 MiB), at the CPU's best kernel level.
void BM_ReadAndDecryptScores(benchmark::State& state) {
    const bench::BenchKeys keys(EvalMode::BLOCKED, 1024);
    std::ostringstream written;
    detail::utils::serializeResultTo(state.range(0) ? compactResult(keys) : scoreResult(keys, false), written);
    const std::string bytes = written.str();
    const auto decryptor = detail::makeDecryptor(keys.context);
    for (auto _ : state) {
        std::istringstream in(bytes);
        benchmark::DoNotOptimize(
            decryptor->decrypt(detail::utils::deserializeResultFrom(in), keys.sk, true, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations() * kCiphertexts * 4096);
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}

// The same through the former path; it must give the same floats.
void BM_DecryptScoresReference(benchmark::State& state) {
    const bench::BenchKeys keys(EvalMode::BLOCKED, 1024);
    detail::SearchResult result = scoreResult(keys, state.range(0) != 0);
    const deb::Decryptor engine(detail::utils::getDebPreset(keys.context));
    if (referenceScores(engine, keys.context, *keys.sk, result) !=
        detail::makeDecryptor(keys.context)->decrypt(result, keys.sk, true, std::nullopt)) {
        state.SkipWithError("the decryptor and the reference disagree");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(referenceScores(engine, keys.context, *keys.sk, result));
    state.SetItemsProcessed(state.iterations() * kCiphertexts * 4096);
}

BENCHMARK(BM_DecryptScores)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptCompactScores)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecryptScores)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptScoresReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
