// The evaluator's result bytes are pinned by digests recorded before its kernels
// and threads were added: every kernel level and thread count must reproduce
// them exactly, also when several threads search one evaluator at once.
#include "eval/EvalFixture.hpp"

#include "core/SimdTestSupport.hpp"
#include "encrypt/CryptFixture.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "keys/TempDir.hpp"

#include <zok/Query.hpp>
#include <zok/eval/Evaluator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace zok;
using zok::test::EvalSetup;
using zok::test::unitVectors;

namespace {

// Hashes the whole response byte by byte and prints it as 16 lower-case hex digits, so a single
// changed byte changes the digest.
std::string digest(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ULL; // FNV-1a, 64 bits
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    char text[17];
    // The buffer holds 16 digits plus the terminating null.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::vector<std::vector<float>> rows(const std::vector<float>& values, uint64_t dim) {
    std::vector<std::vector<float>> out;
    for (uint64_t i = 0; i < values.size() / dim; ++i)
        out.emplace_back(values.begin() + i * dim, values.begin() + (i + 1) * dim);
    return out;
}

// Fixed residues below q from a counter (the mod-pack key and the matrix-mode
// encryption draw fresh randomness that would change the bytes from run to run).
void fillResidues(unsigned long* data, uint64_t n, uint64_t q, uint64_t salt) {
    // Each salt starts its own sequence, so each polynomial and prime gets different fixed
    // residues.
    uint64_t x = 0x9e3779b97f4a7c15ULL * (salt + 1);
    for (uint64_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shifted state is reduced mod q, so every residue lies in [0, q) as a valid
        // coefficient must.
        data[i] = (x >> 6) % q;
    }
}

// The client's evaluation keys with every residue replaced by fixed ones.
std::stringstream fixedEvalKeys(const EvalSetup& setup) {
    // Index 0 is Q and index 1 is P, matching the prime index of getPolyData.
    const uint64_t primes[2] = {setup.context->getParam()->getPrimeQ(), setup.context->getParam()->getPrimeP()};
    const uint64_t rank = setup.context->getPadRank();
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime) {
            // The mod-pack key holds rank * 4096 residues per polynomial and prime, and the
            // relinearization key 4096. Salts 0–3 go to the mod-pack key, 4–7 to the
            // relinearization key, and 8–11 to matrix queries, so no two share a sequence.
            fillResidues(setup.pack->modPackKey.getPolyData(poly, prime), rank * 4096, primes[prime], 2 * poly + prime);
            fillResidues(setup.pack->relinKey.getPolyData(poly, prime), 4096, primes[prime], 4 + 2 * poly + prime);
        }
    // Keys are serialized only after the overwrite, so the evaluator loads the fixed residues.
    return setup.evalKeys();
}

// An evaluator and one seeded query record for it.
struct DigestCase {
    std::string name;
    std::string expected;
    // Each case owns its evaluator, and the evaluator outlives the setup that made it.
    std::unique_ptr<eval::Evaluator> evaluator;
    // The request is kept as bytes, so each search reads it from a new stream.
    std::string request;
};

// Builds the database from plaintext item values, with fixed evaluation keys and a level-0 query.
DigestCase plainCase(std::string name, std::string expected, EvalMode mode, uint64_t dim, uint64_t count) {
    const auto items = unitVectors(count, dim, 1);
    const EvalSetup setup(mode, dim);
    std::stringstream keys = fixedEvalKeys(setup), request;
    auto evaluator = std::make_unique<eval::Evaluator>(ParameterPreset::IP0, mode,
                                                       eval::Database::fromValues(items.data(), count, dim), keys);
    detail::utils::serializeQueryTo(setup.encryptQuery(unitVectors(1, dim, 2), false), request);
    return {std::move(name), std::move(expected), std::move(evaluator), request.str()};
}

DigestCase encryptedCase(std::string name, std::string expected, EvalMode mode, uint64_t dim, uint64_t count,
                         bool level) {
    const EvalSetup setup(mode, dim);
    // Level-1 items and the level-1 query are both encrypted at 2^45, as rescaled products need.
    const std::optional<float> scale = level ? std::optional<float>(35184372088832.0f) : std::nullopt; // 2^45
    auto encryptor = detail::makeEncryptor(setup.context, setup.pack, std::vector<unsigned char>(64, 7));
    std::vector<Query> batches;
    // Items go through the client's batch encryption and are reserialized, so the evaluator parses
    // them from item bytes, as in real use.
    for (auto& batch : encryptor->encrypt(rows(unitVectors(count, dim, 1), dim), EncodeType::ITEM, level, scale))
        batches.emplace_back(std::make_shared<detail::Query>(std::move(batch)));
    std::stringstream itemBytes, keys = fixedEvalKeys(setup), request;
    Query::serializeVectorTo(batches, itemBytes);
    auto evaluator = std::make_unique<eval::Evaluator>(ParameterPreset::IP0, mode, dim, itemBytes, keys);
    detail::utils::serializeQueryTo(setup.encryptQuery(unitVectors(1, dim, 2), level, scale), request);
    return {std::move(name), std::move(expected), std::move(evaluator), request.str()};
}

DigestCase matrixCase(std::string name, std::string expected, uint64_t dim, uint64_t count, uint64_t queries) {
    const auto k = test::KeyedContext::make(EvalMode::MM, dim);
    TempDir dir;
    k.pack->saveEncKeyFile(dir.file("EncKey.bin"));
    const auto pack = std::make_shared<detail::RalvoKeyPack>(k.context);
    pack->loadEncKeyFile(dir.file("EncKey.bin"));
    auto encrypted =
        detail::makeEncryptor(k.context, test::seedOf(9))
            ->encrypt(rows(unitVectors(queries, dim, 2), dim), pack, EncodeType::QUERY, true, std::nullopt);
    const auto items = unitVectors(count, dim, 1);
    auto evaluator = std::make_unique<eval::Evaluator>(ParameterPreset::IP0, EvalMode::MM,
                                                       eval::Database::fromValues(items.data(), count, dim));
    // Both polynomials of the matrix are overwritten for every modulus, dim * 4096 residues each,
    // so the request bytes do not depend on the encryption's randomness.
    auto& matrix = *encrypted.front().matrix;
    for (unsigned long p = 0; p < 2; ++p)
        for (unsigned long prime = 0; prime < matrix.moduli().size(); ++prime)
            fillResidues(matrix.data(p, prime), dim * 4096, matrix.moduli()[prime], 8 + 2 * p + prime);
    std::stringstream request;
    detail::utils::serializeQueryTo(encrypted.front(), request);
    return {std::move(name), std::move(expected), std::move(evaluator), request.str()};
}

// Item counts that are multiples of neither a group's S nor of 4096, so the last
// group and the last result are partial.
std::vector<DigestCase>& cases() {
    // The cases are built once, on first use, and live for the rest of the run. Thread settings
    // therefore carry over between tests, and each test sets them before it searches.
    static std::vector<DigestCase> made = [] {
        std::vector<DigestCase> c;
        c.push_back(plainCase("FlatDim100Items4500", "ee1896295c252976", EvalMode::FLAT, 100, 4500));
        c.push_back(plainCase("BlockedDim40Items5000", "0d9fb6a3b9462bba", EvalMode::BLOCKED, 40, 5000));
        c.push_back(encryptedCase("EncryptedFlatDim100Items70", "b4f34586a86b0d7c", EvalMode::FLAT, 100, 70, false));
        c.push_back(encryptedCase("EncryptedBlockedDim100Items300Level1", "b2280fdc2d6cc65d", EvalMode::BLOCKED, 100,
                                  300, true));
        c.push_back(matrixCase("MatrixDim100Items70Queries9", "3e2aca1ce14dc22f", 100, 70, 9));
        return c;
    }();
    return made;
}

// search is called on a const evaluator, which lets several threads share one.
std::string searched(const DigestCase& c) {
    std::stringstream request(c.request), response;
    c.evaluator->search(request, response);
    return digest(response.str());
}

class SearchDigest : public test::SimdLevelTest {};

TEST_P(SearchDigest, ResultBytesMatchTheRecordedDigestsForOneToThreeThreads) {
    // The fixture's parameter picks the kernel level; every level must give the same bytes for 1,
    // 2 and 3 threads.
    for (unsigned threads = 1; threads <= 3; ++threads)
        for (auto& c : cases()) {
            c.evaluator->setThreads(threads);
            EXPECT_EQ(searched(c), c.expected) << c.name << ", " << threads << " threads";
        }
}

TEST(SearchDigest, ThreadCountsResolveToTheHardwareAndACap) {
    auto& evaluator = *cases().front().evaluator;
    evaluator.setThreads(0);
    // A request for 0 threads resolves to the hardware concurrency, at least 1 and at most 256.
    EXPECT_EQ(evaluator.threads(), std::min(256u, std::max(1u, std::thread::hardware_concurrency())));
    evaluator.setThreads(100000);
    // Requests above the cap are clamped to 256.
    EXPECT_EQ(evaluator.threads(), 256u);
}

TEST(SearchDigest, ConcurrentSearchesOnOneEvaluatorGiveTheRecordedBytes) {
    for (auto& c : cases()) {
        c.evaluator->setThreads(2);
        std::vector<std::string> found(3);
        {
            // jthreads join at the end of this block, so every string in found is written before
            // it is checked. Each thread writes only its own string.
            std::vector<std::jthread> callers;
            for (auto& f : found) callers.emplace_back([&c, &f] { f = searched(c); });
        }
        for (const auto& f : found) EXPECT_EQ(f, c.expected) << c.name;
    }
}

// This runs the digest test once per available kernel level, naming each run with levelName.
INSTANTIATE_TEST_SUITE_P(Kernels, SearchDigest, testing::ValuesIn(test::kAllLevels), test::levelName);

} // namespace
