#include "eval/EvalFixture.hpp"

#include "keys/TempDir.hpp"
#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"
#include "query/SingleBlock.hpp"

#include <zok/SearchResult.hpp>
#include <zok/eval/Evaluator.hpp>

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace zok;
using zok::test::EvalSetup;
using zok::test::innerProducts;
using zok::test::unitVectors;

namespace {

struct SearchCase {
    EvalMode mode;
    uint64_t dim;
    uint64_t count;
    bool level;
};

std::string caseName(const testing::TestParamInfo<SearchCase>& info) {
    const auto& c = info.param;
    return std::string(c.mode == EvalMode::FLAT ? "Flat" : "Blocked") + "Dim" + std::to_string(c.dim) + "Items" +
           std::to_string(c.count) + "Level" + std::to_string(int(c.level));
}

class EncryptedSearch : public testing::TestWithParam<SearchCase> {};

// The decryptor reads the evaluator's result as the plaintext inner products, in item
// order: this checks the packing's row-to-class correspondence and the score layout.
TEST_P(EncryptedSearch, DecryptsToThePlaintextInnerProductsInItemOrder) {
    const auto& c = GetParam();
    const auto items = unitVectors(c.count, c.dim, 1);
    const auto query = unitVectors(1, c.dim, 2);
    const EvalSetup setup(c.mode, c.dim, eval::Database::fromValues(items.data(), c.count, c.dim));

    const detail::SearchResult result = setup.evaluator->search(setup.encryptQuery(query, c.level));
    ASSERT_EQ(result.itemCount, c.count);
    const auto& ip = *result.payload->ip;
    EXPECT_EQ(ip.level, 0u);
    EXPECT_EQ(ip.itemCount, c.count);
    const uint64_t ciphertexts = (c.count + 4095) / 4096;
    ASSERT_EQ(ip.getPoly(0, 0).size(), ciphertexts * 4096);

    // Through the library's own result stream, as a client receives it.
    std::stringstream bytes;
    detail::utils::serializeResultTo(result, bytes);
    const auto scores = setup.decrypt(detail::utils::deserializeResultFrom(bytes));
    ASSERT_EQ(scores.size(), ciphertexts * 4096);
    const auto expected = innerProducts(items, query);
    double worst = 0;
    for (uint64_t i = 0; i < c.count; ++i) worst = std::max(worst, std::fabs(scores[i] - expected[i]));
    EXPECT_LT(worst, 1e-3);
    // Places past the last item hold no score.
    for (uint64_t i = c.count; i < scores.size(); ++i) ASSERT_LT(std::fabs(scores[i]), 1e-3) << i;
}

INSTANTIATE_TEST_SUITE_P(
    FlatAndBlocked, EncryptedSearch,
    testing::Values(SearchCase{EvalMode::FLAT, 100, 300, false},     // pad rank 128, S = 32, partial group
                    SearchCase{EvalMode::FLAT, 64, 4096 + 70, true}, // two result ciphertexts
                    SearchCase{EvalMode::FLAT, 3, 50, false},        // pad rank 4, S = 1024
                    SearchCase{EvalMode::FLAT, 1, 300, false},       // pad rank 1, S = 4096
                    SearchCase{EvalMode::BLOCKED, 100, 4096 + 200, false},
                    SearchCase{EvalMode::BLOCKED, 784, 301, true}, SearchCase{EvalMode::BLOCKED, 32, 1, false}),
    caseName);

// Scores carry the query's scale times the items': moving scale from the items to the
// query shrinks the query's noise in the scores by far more than it costs in rounding.
TEST(EvaluatorScales, ItemScaleAndQueryScaleMultiply) {
    const auto items = unitVectors(300, 100, 1);
    const auto query = unitVectors(1, 100, 2);
    const auto expected = innerProducts(items, query);
    const auto db = eval::Database::fromValues(items.data(), 300, 100);
    const auto worstError = [&](std::optional<float> queryScale, std::optional<float> itemScale,
                                std::optional<double> scoreScale) {
        const EvalSetup setup(EvalMode::BLOCKED, 100, db, itemScale);
        const auto scores =
            setup.decrypt(setup.evaluator->search(setup.encryptQuery(query, false, queryScale)), scoreScale);
        double worst = 0;
        for (uint64_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::fabs(scores[i] - expected[i]));
        return worst;
    };
    const double standard = worstError(std::nullopt, std::nullopt, std::nullopt);
    const double fine = worstError(float(1ull << 33), float(1 << 23), std::ldexp(1.0, 56));
    EXPECT_LT(standard, 1e-3);
    EXPECT_LT(fine, standard / 50);
    EXPECT_THROW(EvalSetup(EvalMode::BLOCKED, 100, db, 0.5f), InvalidInputError);
}

TEST(EvaluatorQueries, RefusesQueriesNotMadeForItsContext) {
    const auto items = unitVectors(10, 100, 1);
    const EvalSetup setup(EvalMode::BLOCKED, 100, eval::Database::fromValues(items.data(), 10, 100));
    const auto good = setup.encryptQuery(unitVectors(1, 100, 2), false);

    const auto other = [&](auto change) {
        detail::Query q{{}};
        for (const auto& block : good.blocks)
            q.blocks.push_back(std::make_shared<detail::SingleBlock<DataType::CIPHER>>(
                static_cast<const detail::SingleBlock<DataType::CIPHER>&>(*block)));
        change(q);
        return q;
    };
    const detail::Query cases[] = {
        other([](detail::Query& q) { q.blocks.pop_back(); }),
        other([](detail::Query& q) { q.blocks[1]->encodeType = uint8_t(EncodeType::ITEM); }),
        other([](detail::Query& q) { q.blocks[0]->showDim = 101; }),
        other([](detail::Query& q) { q.blocks[2]->rank = 64; }),
        other([](detail::Query& q) { q.blocks[3]->getPolyData(1, 0)[17] = ~0ul; }),
        other([](detail::Query& q) {
            q.blocks[0] = std::make_shared<detail::SingleBlock<DataType::PLAIN>>(detail::Poly{});
        }),
    };
    for (const auto& q : cases) EXPECT_THROW(setup.evaluator->search(q), InvalidInputError);
    EXPECT_NO_THROW(setup.evaluator->search(good));
}

} // namespace

namespace {

// The public road: key file, query bytes in, result bytes out; damaged result bytes are refused.
TEST(EvaluatorStreams, ResultBytesReadBackAndDamagedOnesAreRefused) {
    const auto items = unitVectors(40, 20, 1);
    const auto db = eval::Database::fromValues(items.data(), 40, 20);
    const EvalSetup setup(EvalMode::FLAT, 20, db);
    TempDir dir;
    setup.pack->saveEvalKeyFile(dir.file("ZOKKeys.bin"));
    const eval::Evaluator evaluator(ParameterPreset::IP0, EvalMode::FLAT, db, dir.file("ZOKKeys.bin"));
    EXPECT_EQ(evaluator.itemCount(), 40u);

    std::stringstream query, response;
    detail::utils::serializeQueryTo(setup.encryptQuery(unitVectors(1, 20, 2), false), query);
    evaluator.search(query, response);
    const std::string bytes = response.str();
    // Tag, item count, then the matrix record: level, item count, rank, degree, b and a mod Q.
    ASSERT_EQ(bytes.size(), 1 + 4 + 4 + 8 + 8 + 8 + 2 * 32768u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(SearchResult::deserializeFrom(response).getItemCount(), 40u);

    const std::string damaged[] = {
        bytes.substr(0, 3),                                              // inside the item count
        bytes.substr(0, 20),                                             // inside the matrix header
        bytes.substr(0, bytes.size() - 8),                               // a coefficient short
        "\x02" + bytes.substr(1),                                        // unknown form tag
        bytes.substr(0, 25) + std::string(8, '\x07') + bytes.substr(33), // degree not 4096
    };
    for (const auto& d : damaged) {
        std::stringstream in(d);
        EXPECT_THROW(SearchResult::deserializeFrom(in), std::runtime_error) << d.size();
    }

    // The key file of a pad rank-32 context does not serve a pad rank-512 one.
    const auto small = unitVectors(2, 300, 1);
    EXPECT_THROW(eval::Evaluator(ParameterPreset::IP0, EvalMode::FLAT, eval::Database::fromValues(small.data(), 2, 300),
                                 dir.file("ZOKKeys.bin")),
                 std::runtime_error);
    EXPECT_THROW(eval::Evaluator(ParameterPreset::IP0, EvalMode::MM, db, dir.file("ZOKKeys.bin")), NotSupportedError);
}

} // namespace
