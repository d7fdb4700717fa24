/*
 * Measures the MM mode at dimension 128 with a batch of 4096 vectors. It times encrypting the
 * batch into one ciphertext matrix, the bare ring encryptions such a batch takes, and decrypting a
 * result made of two matrices. A shared setup makes the keys, fills a separate key pack with the
 * same encryption key, and builds the batch before any timed loop.
 */
#include "encrypt/BenchKeys.hpp"

#include "matrix/MatrixModeDecryptor.hpp"
#include "api/EncryptorFactory.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/RalvoRing.hpp"

#include <Ralvo/Encryptor.hpp>

#include <benchmark/benchmark.h>

#include <sstream>

using namespace zok;

namespace {

constexpr size_t kVectors = 4096;
constexpr size_t kDim = 128;

// Each benchmark constructs its own setup, so key generation and batch building happen outside the
// timed loops.
struct MatrixModeSetup {
    bench::BenchKeys keys{EvalMode::MM, kDim};
    std::shared_ptr<detail::RalvoKeyPack> pack = std::make_shared<detail::RalvoKeyPack>(keys.context);
    std::vector<std::vector<float>> batch;

    // The encryption key is serialized from the BenchKeys pack into a stringstream and loaded into
    // the second pack, so both hold the same key. Each vector is salted with its index, so no two
    // vectors are alike.
    MatrixModeSetup() {
        std::stringstream encKey;
        keys.pack->getEncKeyBuffer(encKey);
        pack->loadEncKeyBuffer(encKey);
        for (size_t v = 0; v < kVectors; ++v) batch.push_back(bench::benchVector(kDim, static_cast<unsigned>(v)));
    }
};

// One group of 4096 vectors of dimension 128: 128 ring encryptions and the
// conversion into one ciphertext matrix. Items are vectors.
void BM_MatrixBatchEncrypt(benchmark::State& state) {
    const MatrixModeSetup setup;
    // This encryptor is made without a key pack or seed. The pack is passed per call instead.
    const auto encryptor = detail::makeEncryptor(setup.keys.context, std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(encryptor->encrypt(setup.batch, setup.pack, EncodeType::QUERY, false, {}));
    state.SetItemsProcessed(state.iterations() * kVectors);
}

// Reference for the batch: the 128 ring encryptions alone. Items are vectors.
void BM_RingEncryptionsOfOneBatch(benchmark::State& state) {
    const MatrixModeSetup setup;
    const auto& ralvo = detail::ralvoRing();
    const Ralvo::Encryptor encryptor(ralvo);
    const std::vector<double> message(4096, 0.5);
    // One ciphertext is reused as the output of every encryption, and the message is constant.
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(ralvo, false, true);
    for (auto _ : state)
        for (size_t w = 0; w < kDim; ++w)
            encryptor.encryptWithScale<Ralvo::RLWE>(message, setup.pack->ralvoKeyPack, ct, 0, 33554432.0, false);
    // Each iteration does kDim ring encryptions, but items are counted as kVectors. The per-vector
    // rate therefore lines up with BM_MatrixBatchEncrypt.
    state.SetItemsProcessed(state.iterations() * kVectors);
}

// A result of two matrices of 128 rows: 256 ring decryptions. Items are values.
void BM_MatrixResultDecrypt(benchmark::State& state) {
    const MatrixModeSetup setup;
    const auto encryptor = detail::makeEncryptor(setup.keys.context, std::nullopt);
    const auto query = encryptor->encrypt(setup.batch, setup.pack, EncodeType::QUERY, false, {});
    detail::SearchResult result{kVectors, std::make_shared<detail::IPSearchResult>()};
    // The result holds the same encrypted matrix twice. With 128 rows each, that makes 256 ring
    // decryptions, and items are 2 × 128 × 4096 values.
    result.payload->matrices = {*query[0].matrix, *query[0].matrix};
    const detail::MatrixModeDecryptor decryptor{detail::DecryptorImpl(setup.keys.context)};
    for (auto _ : state) benchmark::DoNotOptimize(decryptor.decrypt(result, setup.keys.sk, true, std::nullopt));
    state.SetItemsProcessed(state.iterations() * 2 * kDim * 4096);
}

BENCHMARK(BM_MatrixBatchEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingEncryptionsOfOneBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixResultDecrypt)->Unit(benchmark::kMillisecond);

} // namespace
