#include "eval/EvalFixture.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>
#include <zok/eval/Evaluator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace zok;
using zok::test::EvalSetup;
using zok::test::innerProducts;
using zok::test::unitVectors;

namespace {

std::vector<std::vector<float>> rows(const std::vector<float>& values, uint64_t dim) {
    std::vector<std::vector<float>> out;
    for (uint64_t i = 0; i < values.size() / dim; ++i)
        out.emplace_back(values.begin() + i * dim, values.begin() + (i + 1) * dim);
    return out;
}

// The client's batch encryption of its items.
std::vector<detail::Query> encryptItems(const EvalSetup& setup, const std::vector<float>& items, uint64_t dim,
                                        bool level, std::optional<float> scale = std::nullopt) {
    auto encryptor = detail::makeEncryptor(setup.context, setup.pack, std::vector<unsigned char>(64, 7));
    return encryptor->encrypt(rows(items, dim), EncodeType::ITEM, level, scale);
}

// Level 1 on both sides: products mod Q P divided by P, so both sides encrypt at 2^45.
constexpr float kRescaledScale = 35184372088832.0f; // 2^45

struct EncryptedCase {
    EvalMode mode;
    uint64_t dim;
    uint64_t count;
    bool itemLevel;
};

class EncryptedDatabase : public testing::TestWithParam<EncryptedCase> {};

// Items encrypted by the client's batch encryption (BLOCKED: packed groups of
// decreasing powers of two after the full ones, regrouped by the evaluator; FLAT:
// one ciphertext per item) score as the plaintext inner products, in item order,
// through the public evaluator's streams: level-0 items against a level-0 query,
// level-1 items against a level-1 query (rescaled products).
TEST_P(EncryptedDatabase, DecryptsToThePlaintextInnerProductsInItemOrder) {
    const auto& c = GetParam();
    const auto items = unitVectors(c.count, c.dim, 1);
    const auto query = unitVectors(1, c.dim, 2);
    const EvalSetup setup(c.mode, c.dim);

    std::stringstream itemBytes, keys = setup.evalKeys(), request, response;
    const std::optional<float> scale = c.itemLevel ? std::optional<float>(kRescaledScale) : std::nullopt;
    std::vector<Query> batches;
    for (auto& batch : encryptItems(setup, items, c.dim, c.itemLevel, scale))
        batches.emplace_back(std::make_shared<detail::Query>(std::move(batch)));
    Query::serializeVectorTo(batches, itemBytes);
    const eval::Evaluator evaluator(ParameterPreset::IP0, c.mode, c.dim, itemBytes, keys);
    EXPECT_EQ(evaluator.itemCount(), c.count);

    detail::utils::serializeQueryTo(setup.encryptQuery(query, c.itemLevel, scale), request);
    evaluator.search(request, response);
    const double scoreScale = evaluator.scoreScale(scale.value_or(1 << 25), scale.value_or(1 << 25));
    const auto scores = setup.decrypt(detail::utils::deserializeResultFrom(response), scoreScale);
    const auto expected = innerProducts(items, query);
    double worst = 0;
    for (uint64_t i = 0; i < c.count; ++i) worst = std::max(worst, std::fabs(scores[i] - expected[i]));
    // Rescaled products leave the noise of neither side in the scores.
    EXPECT_LT(worst, c.itemLevel ? 1e-6 : 1e-3);
    for (uint64_t i = c.count; i < scores.size(); ++i) ASSERT_LT(std::fabs(scores[i]), 1e-3) << i;
}

INSTANTIATE_TEST_SUITE_P(
    FlatAndBlocked, EncryptedDatabase,
    testing::Values(EncryptedCase{EvalMode::FLAT, 100, 70, false},     // pad rank 128, S = 32: three groups
                    EncryptedCase{EvalMode::FLAT, 3, 9, true},         // pad rank 4
                    EncryptedCase{EvalMode::BLOCKED, 1000, 10, false}, // batches of 1, 1, 2, 2, 4 items
                    EncryptedCase{EvalMode::BLOCKED, 100, 300, true}), // two full groups and a remainder
    [](const testing::TestParamInfo<EncryptedCase>& info) {
        const auto& c = info.param;
        return std::string(c.mode == EvalMode::FLAT ? "Flat" : "Blocked") + "Dim" + std::to_string(c.dim) + "Items" +
               std::to_string(c.count) + "ItemLevel" + std::to_string(int(c.itemLevel));
    });

TEST(EncryptedDatabase, RefusesBatchesItCannotPlace) {
    const uint64_t dim = 100;
    const EvalSetup setup(EvalMode::BLOCKED, dim);
    const auto load = [&](const std::vector<detail::Query>& batches) {
        std::stringstream keys = setup.evalKeys();
        return eval::EvaluatorImpl(ParameterPreset::IP0, EvalMode::BLOCKED, dim, batches, keys);
    };
    const auto small = encryptItems(setup, unitVectors(3, dim, 1), dim, false);  // batches of 1 and 2
    const auto full = encryptItems(setup, unitVectors(128, dim, 1), dim, false); // one batch of 128
    auto queryBatch = small;
    queryBatch[0] = setup.encryptQuery(unitVectors(1, dim, 1), false);
    auto otherDim = encryptItems(setup, unitVectors(1, 90, 1), 90, false);

    const std::vector<detail::Query> cases[] = {
        {},
        {small[0], small[1], full[0]}, // the full batch would straddle two groups
        queryBatch,
        otherDim,
    };
    for (const auto& batches : cases) EXPECT_THROW(load(batches), InvalidInputError) << batches.size();
    EXPECT_EQ(load({full[0], small[0], small[1]}).itemCount(), 131u);

    // One level per database; level-1 items take level-1 queries only.
    const auto upper = encryptItems(setup, unitVectors(1, dim, 1), dim, true);
    EXPECT_THROW(load({small[0], upper[0]}), InvalidInputError);
    const auto rescaling = load(upper);
    EXPECT_THROW(rescaling.search(setup.encryptQuery(unitVectors(1, dim, 2), false)), InvalidInputError);
    EXPECT_NO_THROW(rescaling.search(setup.encryptQuery(unitVectors(1, dim, 2), true)));
}

} // namespace
