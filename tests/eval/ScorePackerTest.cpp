// Packing several results in one pass over the mod-pack key gives the bytes
// of packing them one by one, for a last result of any fill.
#include "eval/EvalFixture.hpp"
#include "eval/ScorePacker.hpp"

#include "arith/NttTestSupport.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace zok;

namespace {

// Packs `groups` score ciphertexts (b, a random below q) in passes of at most
// `stagedRows` ciphertexts; returns every result's (b, a).
std::vector<unsigned long> pack(const eval::EvaluatorImpl& evaluator, uint64_t groups, uint64_t stagedRows) {
    const auto& context = *evaluator.context();
    const uint64_t rank = context.getPadRank(), q = context.getParam()->getPrimeQ();
    const uint64_t results = (groups + rank - 1) / rank;
    eval::detail::ScorePacker packer(context, evaluator.modPackKey(), stagedRows);
    std::vector<unsigned long> b(results * detail::kDegree), a(results * detail::kDegree);
    for (const auto& pass : packer.passes(groups)) {
        packer.start(pass.results);
        for (uint64_t g = 0; g < pass.groupCount; ++g) {
            const uint64_t seed = 2 * (pass.firstGroup + g);
            const auto groupB = test::randomCoeffs(detail::kDegree, q, seed + 1);
            const auto groupA = test::randomCoeffs(detail::kDegree, q, seed + 2);
            std::copy(groupA.begin(), groupA.end(), packer.stagedA(g / rank, g % rank));
            packer.add(g / rank, g % rank, groupB.data());
        }
        packer.finish(pass.lastCount(rank), 2, b.data() + pass.firstResult * detail::kDegree,
                      a.data() + pass.firstResult * detail::kDegree);
    }
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

TEST(ScorePacker, PassesOfAnySizeGiveTheSameResults) {
    const test::EvalSetup setup(EvalMode::FLAT, 100,
                                eval::Database::fromValues(test::unitVectors(8, 100, 1).data(), 8, 100));
    const auto& evaluator = *setup.evaluator;
    const uint64_t rank = evaluator.context()->getPadRank();
    for (const uint64_t groups : {3 * rank, 2 * rank + 5}) {
        SCOPED_TRACE(groups);
        const auto oneByOne = pack(evaluator, groups, rank);
        EXPECT_EQ(pack(evaluator, groups, 2 * rank), oneByOne);
        EXPECT_EQ(pack(evaluator, groups, 3 * rank), oneByOne);
    }
    EXPECT_THROW(eval::detail::ScorePacker(*evaluator.context(), evaluator.modPackKey(), rank).start(2),
                 InvalidInputError);
}

} // namespace
