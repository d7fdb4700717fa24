/*
 * Tests matrix-mode search end to end. MatrixClient makes keys for one dimension, round-trips its
 * encryption key through a file into a RalvoKeyPack, and encrypts a batch of queries as one matrix
 * query. The parameterized cases pass that query through eval::Evaluator's byte streams, decrypt
 * with MatrixModeDecryptor, and compare every item–query score with double-precision inner
 * products. The other tests check that item and query scale exponents add up in the result, and
 * that MatrixEvaluator refuses malformed queries and an unsuitable item scale.
 */
#include "eval/EvalFixture.hpp"
#include "eval/MatrixEvaluator.hpp"

#include "encrypt/CryptFixture.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/MatrixModeDecryptor.hpp"
#include "keys/TempDir.hpp"

#include <zok/Error.hpp>
#include <zok/eval/Evaluator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace zok;
using zok::test::KeyedContext;
using zok::test::unitVectors;

namespace {

// An MM client (key, Ralvo key pack, encryptor) of one dimension.
struct MatrixClient {
    KeyedContext k;
    std::shared_ptr<detail::RalvoKeyPack> pack;

    // The encryption key is saved and loaded again, so queries are encrypted with a pack read back
    // from the key file format, not the generator's in-memory one.
    explicit MatrixClient(uint64_t dim) : k(KeyedContext::make(EvalMode::MM, dim)) {
        TempDir dir;
        k.pack->saveEncKeyFile(dir.file("EncKey.bin"));
        pack = std::make_shared<detail::RalvoKeyPack>(k.context);
        pack->loadEncKeyFile(dir.file("EncKey.bin"));
    }

    detail::Query encrypt(const std::vector<float>& queries, uint64_t dim, int level,
                          std::optional<float> scale = std::nullopt) const {
        std::vector<std::vector<float>> batch;
        // This splits the flat query values into rows of dim floats; trailing values short of a
        // full row are dropped.
        for (uint64_t i = 0; i < queries.size() / dim; ++i)
            batch.emplace_back(queries.begin() + i * dim, queries.begin() + (i + 1) * dim);
        auto encrypted =
            detail::makeEncryptor(k.context, std::nullopt)->encrypt(batch, pack, EncodeType::QUERY, level != 0, scale);
        // Each test relies on the whole query batch landing in one matrix query.
        EXPECT_EQ(encrypted.size(), 1u);
        return encrypted.front();
    }
};

struct MatrixCase {
    uint64_t dim;
    uint64_t items;
    uint64_t queries;
    int level;
};

class MatrixSearch : public testing::TestWithParam<MatrixCase> {};

// Through the public evaluator and both byte streams: the decryptor's matrix path reads
// item r's score for query k at r * 4096 + k, and columns without a query hold 0.
TEST_P(MatrixSearch, DecryptsToTheInnerProductsOfEveryItemAndQuery) {
    const auto& c = GetParam();
    const auto items = unitVectors(c.items, c.dim, 1);
    const auto queries = unitVectors(c.queries, c.dim, 2);
    const MatrixClient client(c.dim);
    // The MM evaluator is built from the plaintext database alone; no evaluation keys are passed.
    const eval::Evaluator evaluator(ParameterPreset::IP0, EvalMode::MM,
                                    eval::Database::fromValues(items.data(), c.items, c.dim));

    std::stringstream request, response;
    detail::utils::serializeQueryTo(client.encrypt(queries, c.dim, c.level), request);
    evaluator.search(request, response);
    const detail::SearchResult result = detail::utils::deserializeResultFrom(response);
    ASSERT_TRUE(result.isMatrixForm());
    EXPECT_EQ(result.itemCount, c.items);
    ASSERT_EQ(result.payload->matrices.size(), 1u);
    const auto& scoresMatrix = result.payload->matrices[0];
    EXPECT_EQ(scoresMatrix.rows(), c.items);
    EXPECT_EQ(scoresMatrix.level(), 0u);
    // Default scales give 50 scale bits, the same total that 2^20 for items and 2^30 for queries
    // give in the scale test.
    EXPECT_EQ(scoresMatrix.scaleBits(), 50u);

    const auto scores = detail::MatrixModeDecryptor(detail::DecryptorImpl(client.k.context))
                            .decrypt(result, client.k.sk, true, std::nullopt);
    // The decryptor returns one row of 4096 query columns per item.
    ASSERT_EQ(scores.size(), c.items * 4096);
    double worst = 0;
    for (uint64_t r = 0; r < c.items; ++r)
        for (uint64_t k = 0; k < 4096; ++k) {
            double expected = 0;
            // Columns k at or past the query count must decrypt to 0, within the same 1e-3 bound
            // as real scores.
            if (k < c.queries)
                for (uint64_t i = 0; i < c.dim; ++i)
                    expected += double(items[r * c.dim + i]) * double(queries[k * c.dim + i]);
            worst = std::max(worst, std::fabs(double(scores[r * 4096 + k]) - expected));
        }
    EXPECT_LT(worst, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Evaluator, MatrixSearch,
                         testing::Values(MatrixCase{5, 3, 1, 0}, MatrixCase{100, 70, 9, 1}, MatrixCase{128, 33, 4, 0}),
                         [](const testing::TestParamInfo<MatrixCase>& info) {
                             const auto& c = info.param;
                             return "Dim" + std::to_string(c.dim) + "Items" + std::to_string(c.items) + "Queries" +
                                    std::to_string(c.queries) + "Level" + std::to_string(c.level);
                         });

// The scores carry the query's scale times the items' scale as one exponent.
TEST(MatrixSearch, ScoreScaleIsTheSumOfTheExponents) {
    const auto items = unitVectors(2, 16, 1);
    const auto queries = unitVectors(2, 16, 2);
    const MatrixClient client(16);
    // The items get scale 2^20, so their exponent is 20.
    const eval::MatrixEvaluator evaluator(ParameterPreset::IP0, eval::Database::fromValues(items.data(), 2, 16),
                                          std::exp2(20.0f));
    // The query scale 2^30 adds 30, so the result reports 20 + 30 = 50 scale bits.
    const auto result = evaluator.search(client.encrypt(queries, 16, 0, std::exp2(30.0f)));
    EXPECT_EQ(result.payload->matrices[0].scaleBits(), 50u);
    const auto scores = detail::MatrixModeDecryptor(detail::DecryptorImpl(client.k.context))
                            .decrypt(result, client.k.sk, true, std::nullopt);
    // Skipping the first 16 values selects the second query, whose scores sit in column 1 of each
    // item row.
    const auto expected = zok::test::innerProducts(items, std::vector<float>(queries.begin() + 16, queries.end()));
    for (uint64_t r = 0; r < 2; ++r) EXPECT_NEAR(scores[r * 4096 + 1], expected[r], 1e-4);
}

TEST(MatrixSearch, RefusesQueriesAndScalesItCannotServe) {
    const auto items = unitVectors(2, 16, 1);
    const auto db = eval::Database::fromValues(items.data(), 2, 16);
    const eval::MatrixEvaluator evaluator(ParameterPreset::IP0, db, std::nullopt);
    const MatrixClient client(16);
    const detail::Query good = client.encrypt(unitVectors(3, 16, 2), 16, 0);

    // Queries of dimension 8 have fewer rows than the 16-dimensional database.
    detail::Query fewerRows = MatrixClient(8).encrypt(unitVectors(3, 8, 2), 8, 0);
    detail::Query unreduced = good;
    unreduced.matrix = std::make_shared<hem::CTMatrix<unsigned long>>(*good.matrix);
    // ~0ul exceeds any modulus, so this residue is not reduced and the query must be refused.
    unreduced.matrix->data(1, 0)[77] = ~0ul;
    detail::Query otherPrime = good;
    // These matrices carry the modulus list {97} in place of the context's moduli.
    otherPrime.matrix = std::make_shared<hem::CTMatrix<unsigned long>>(
        hem::CTMatrix<unsigned long>({hem::PTMatrixBuilder{hem::Device{}, {97}, 0, 25, 16, 4096, 1},
                                      hem::PTMatrixBuilder{hem::Device{}, {97}, 0, 25, 16, 4096, 1}}));
    detail::Query hugeScale = good;
    hugeScale.matrix = std::make_shared<hem::CTMatrix<unsigned long>>(*good.matrix);
    hugeScale.matrix->setScaleBits(1000); // 2^(1000 + 25) is no double
    // A default Query carries no matrix at all.
    detail::Query noMatrix;
    for (const detail::Query* q : {&fewerRows, &unreduced, &otherPrime, &hugeScale, &noMatrix})
        EXPECT_THROW(evaluator.search(*q), InvalidInputError);
    EXPECT_NO_THROW(evaluator.search(good));

    // An item scale of 3e6 is refused, while 2^20 is accepted in the scale test.
    EXPECT_THROW(eval::MatrixEvaluator(ParameterPreset::IP0, db, 3e6f), InvalidInputError);
    // Without evaluation keys, the Evaluator constructor only accepts MM mode; FLAT is reported as
    // not supported.
    EXPECT_THROW(eval::Evaluator(ParameterPreset::IP0, EvalMode::FLAT, db), NotSupportedError);
}

} // namespace
