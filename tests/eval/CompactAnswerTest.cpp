/*
 * Tests the evaluator's compact answers. Each result is serialised and read back, then decrypted
 * at the same scale as the full search result and compared with it item by item. A parameterised
 * suite covers flat and blocked layouts with several dimensions, item counts and scale pairs.
 * Further tests cover the stream-based public evaluator, seeded queries that serialise smaller and
 * decrypt back to their vector, and the choice of compact bit widths from a scale and an error
 * bound. Most checks pass through throughBytes, so what is verified is what a reader of the bytes
 * gets.
 */
#include "eval/EvalFixture.hpp"
#include "eval/ScoreCompactor.hpp"

#include "arith/PresetPrimes.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Error.hpp>
#include <zok/eval/Evaluator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace zok;
using zok::test::EvalSetup;
using zok::test::unitVectors;

namespace {

// One case: layout, vector dimension, item count, and the log2 of the query and item scales.
// Scores are read at 2^(queryBits + itemBits).
struct CompactCase {
    EvalMode mode;
    uint64_t dim;
    uint64_t count;
    int queryBits;
    int itemBits;
};

// Gives test names such as FlatDim128Items5000Scales33x23.
std::string caseName(const testing::TestParamInfo<CompactCase>& info) {
    const auto& c = info.param;
    return std::string(c.mode == EvalMode::FLAT ? "Flat" : "Blocked") + "Dim" + std::to_string(c.dim) + "Items" +
           std::to_string(c.count) + "Scales" + std::to_string(c.queryBits) + "x" + std::to_string(c.itemBits);
}

// Round-trips a result through a stream so encoding and decoding are both exercised; when size is
// given it receives the serialised length.
detail::SearchResult throughBytes(const detail::SearchResult& result, std::size_t* size = nullptr) {
    std::stringstream bytes;
    detail::utils::serializeResultTo(result, bytes);
    if (size) *size = bytes.str().size();
    return detail::utils::deserializeResultFrom(bytes);
}

class CompactAnswer : public testing::TestWithParam<CompactCase> {};

// For each precision asked, the compact answer decrypts to the full form's scores within
// that error (the switch's whole share), in item order with zeros past the items, and
// finer precision costs more bits. The last ciphertext of each case is partly filled.
TEST_P(CompactAnswer, StaysWithinThePrecisionAskedOfTheFullForm) {
    const auto& c = GetParam();
    const auto items = unitVectors(c.count, c.dim, 1);
    const float itemScale = std::exp2f(float(c.itemBits));
    // Items are encoded at 2^itemBits and the query at 2^queryBits, so scores decrypt at the
    // product, e.g. 2^56 for the 33x23 cases.
    const EvalSetup setup(c.mode, c.dim, eval::Database::fromValues(items.data(), c.count, c.dim), itemScale);
    const double scale = std::exp2(double(c.queryBits + c.itemBits));
    const auto query = setup.encryptQuery(unitVectors(1, c.dim, 2), false, std::exp2f(float(c.queryBits)));
    const auto full = setup.decrypt(throughBytes(setup.evaluator->search(query)), scale);

    // The bounds tighten from 1e-3 to 1e-7. Cost, 2 × modulusBits minus droppedBits, must rise
    // strictly at each step, starting above 0.
    unsigned lastCost = 0;
    for (double maxError : {1e-3, 1e-5, 1e-7}) {
        std::size_t bytes = 0;
        const auto result =
            throughBytes(setup.evaluator->searchCompact(query, std::exp2(double(c.queryBits)), maxError), &bytes);
        ASSERT_TRUE(result.isCompactForm());
        const auto& compact = *result.payload->compact;
        const unsigned cost = 2 * compact.modulusBits - compact.droppedBits;
        EXPECT_GT(cost, lastCost) << maxError;
        lastCost = cost;
        // The serialised length is the compact payload's totalBytes plus a fixed 15 bytes in every
        // case.
        EXPECT_EQ(bytes, 5 + 10 + compact.totalBytes());

        const auto scores = setup.decrypt(result, scale);
        ASSERT_EQ(scores.size(), full.size());
        double largest = 0;
        // Only the first count scores belong to items; the error is measured over those alone.
        for (uint64_t i = 0; i < c.count; ++i) largest = std::max(largest, std::fabs(double(scores[i]) - full[i]));
        EXPECT_LE(largest, maxError) << maxError;
        // Not an error budget spent on nothing: the switch shows in the scores.
        EXPECT_GT(largest, maxError / 1000) << maxError;
        for (uint64_t i = c.count; i < scores.size(); ++i) ASSERT_EQ(scores[i], 0.0f) << i;
    }
}

// The first two cases share scales 2^33 × 2^23; the third uses equal 2^25 scales at a smaller
// dimension and count.
INSTANTIATE_TEST_SUITE_P(Evaluator, CompactAnswer,
                         testing::Values(CompactCase{EvalMode::FLAT, 128, 5000, 33, 23},
                                         CompactCase{EvalMode::BLOCKED, 100, 4200, 33, 23},
                                         CompactCase{EvalMode::FLAT, 64, 300, 25, 25}),
                         caseName);

TEST(CompactAnswer, PublicEvaluatorWritesTheCompactRecord) {
    const uint64_t dim = 32, count = 40;
    const auto items = unitVectors(count, dim, 3);
    const EvalSetup setup(EvalMode::FLAT, dim);
    // The client exports its evaluation keys to a stream, and the server is built from preset IP0,
    // the flat layout, the database and that stream.
    std::stringstream keys = setup.evalKeys();
    const eval::Evaluator server(ParameterPreset::IP0, EvalMode::FLAT,
                                 eval::Database::fromValues(items.data(), count, dim), keys);
    const auto query = setup.encryptQuery(unitVectors(1, dim, 4), false);
    std::stringstream in, out;
    detail::utils::serializeQueryTo(query, in);
    server.searchCompact(in, out, std::exp2(25.0));
    // The compact record's output must start with the byte 2.
    EXPECT_EQ(out.str()[0], 2);
    const auto scores = setup.decrypt(detail::utils::deserializeResultFrom(out));
    const auto exact = zok::test::innerProducts(items, unitVectors(1, dim, 4));
    // Default scales 2^25 x 2^25: the full form's own error dominates.
    for (uint64_t i = 0; i < count; ++i) EXPECT_NEAR(scores[i], exact[i], 2e-4) << i;

    std::stringstream again;
    detail::utils::serializeQueryTo(query, again);
    std::stringstream ignored;
    // A maxError of 0 is refused with InvalidInputError. A fresh stream is written because `in`
    // was already consumed.
    EXPECT_THROW(server.searchCompact(again, ignored, std::exp2(25.0), 0.0), InvalidInputError);
}

// A seeded query travels at half the bytes and scores as a full one; a compact answer to it
// decrypts to the same top 10. BLOCKED at dimension 100: four blocks, four seeds.
TEST(CompactQuery, SeededQueryScoresAndDecryptsBack) {
    const uint64_t dim = 100, count = 3000;
    const auto items = unitVectors(count, dim, 5);
    const EvalSetup setup(EvalMode::BLOCKED, dim, eval::Database::fromValues(items.data(), count, dim),
                          std::exp2f(23.0f));
    const auto vector = unitVectors(1, dim, 6);
    // The encryptor is seeded with 64 bytes of 7, so the query is the same on every run.
    auto encryptor = detail::makeEncryptor(setup.context, setup.pack, std::vector<unsigned char>(64, 7));
    const detail::Query seeded = encryptor->encryptSeeded(span<const float>(vector), setup.sk, std::exp2f(33.0f));
    ASSERT_EQ(seeded.seeds.size(), 4u);

    std::stringstream bytes;
    detail::utils::serializeQueryTo(seeded, bytes);
    EXPECT_EQ(bytes.str().size(), 14 + 4 * (45 + 32 + 32768u));
    const detail::Query received = detail::utils::deserializeQueryFrom(bytes);

    // The received query decrypts with the secret key at 2^33 back to the original vector within
    // 1e-6.
    const auto back = detail::DecryptorImpl(setup.context).decrypt(received, setup.sk, std::exp2(33.0));
    for (uint64_t i = 0; i < dim; ++i) EXPECT_NEAR(back[i], vector[i], 1e-6) << i;

    const auto exact = zok::test::innerProducts(items, vector);
    // 2^56 is the query scale 2^33 times the item scale 2^23.
    const double scale = std::exp2(56.0);
    const auto full = setup.decrypt(setup.evaluator->search(received), scale);
    const auto compact = setup.decrypt(
        throughBytes(setup.evaluator->searchCompact(received, std::exp2(33.0), eval::Evaluator::kCompactScoreError)),
        scale);
    for (uint64_t i = 0; i < count; ++i) {
        ASSERT_NEAR(full[i], exact[i], 1e-5) << i;
        // Every item's compact score stays within the evaluator's default compact bound of its
        // full score.
        ASSERT_NEAR(compact[i], full[i], eval::Evaluator::kCompactScoreError) << i;
    }

    // Drawn modulo another Q, the query does not belong to this context.
    detail::Query foreign = received;
    // Only seedModulus is changed to another preset's modulus, and that alone makes search refuse
    // the query.
    foreign.seedModulus = detail::primes::kQQf;
    EXPECT_THROW(setup.evaluator->search(foreign), InvalidInputError);
}

TEST(CompactBits, RefuseWhatNoModulusKeeps) {
    const uint64_t q = detail::primes::kQIp;
    // At scale 2^50 an error of 1e-15 is refused, and a NaN error is refused too. An error of 1.0
    // at 2^56 gives the smallest modulus, 20 bits.
    EXPECT_THROW(eval::detail::chooseCompactBits(std::exp2(50), 1e-15, q), InvalidInputError);
    EXPECT_THROW(eval::detail::chooseCompactBits(std::exp2(50), std::nan(""), q), InvalidInputError);
    // Coarse precision stops at the smallest modulus.
    EXPECT_EQ(eval::detail::chooseCompactBits(std::exp2(56), 1.0, q).modulusBits, 20u);
}

} // namespace
