// The evaluator's wide multiply-accumulate kernels against exact 128-bit sums,
// at every kernel level, with factors at the top of their ranges where carries
// and column overflows would show.
#include "NttTestSupport.hpp"
#include "core/SimdTestSupport.hpp"

#include "arith/Modulus.hpp"
#include "arith/WideSums.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace zok;
using namespace zok::test;
namespace wide = zok::detail::wide;

namespace {

constexpr uint64_t kN = 64;
constexpr uint64_t kQ = 0x3ffffffffbe0001; // 58 bits
constexpr uint64_t kP = 0x7ffffffd20001;   // 51 bits

// Factors below `bound`: the first 16 entries at bound - 1, the next 4 zero, the rest random.
Coeffs factors(uint64_t bound, uint64_t seed) {
    Coeffs a = randomCoeffs(kN, bound, seed);
    for (uint64_t i = 0; i < 16; ++i) a[i] = bound - 1;
    for (uint64_t i = 16; i < 20; ++i) a[i] = 0;
    return a;
}

unsigned __int128 valueOf(const std::vector<Coeffs>& columns, uint64_t i) {
    unsigned __int128 v = 0;
    for (uint64_t k = columns.size(); k-- > 0;) v = (v << wide::kColumnBits) + columns[k][i];
    return v;
}

using WideKernels = SimdLevelTest;

// 4096 products per entry (the most a key switch sums), in calls of eight terms, with residues
// (below Q or P) and with lazy factors up to the kernels' limits (below 2^58 or 2^52).
TEST_P(WideKernels, PairSumsHoldTheExactValueOf4096Products) {
    const std::pair<uint64_t, uint64_t> cases[] = {{3, kQ}, {3, uint64_t{1} << 58}, {2, kP}, {2, uint64_t{1} << 52}};
    for (const auto& [columnCount, bound] : cases) {
        std::vector<Coeffs> x(columnCount, Coeffs(kN, 0)), y(columnCount, Coeffs(kN, 0));
        std::vector<unsigned __int128> sumX(kN, 0), sumY(kN, 0);
        std::vector<Coeffs> d, kx, ky;
        for (uint64_t j = 0; j < wide::kMaxTerms; ++j) {
            d.push_back(factors(bound, 3 * j + 1));
            kx.push_back(factors(bound, 3 * j + 2));
            ky.push_back(factors(bound, 3 * j + 3));
        }
        std::vector<const uint64_t*> dp, kxp, kyp;
        for (uint64_t j = 0; j < wide::kMaxTerms; ++j) {
            dp.push_back(d[j].data());
            kxp.push_back(kx[j].data());
            kyp.push_back(ky[j].data());
        }
        std::vector<uint64_t*> xp, yp;
        for (uint64_t k = 0; k < columnCount; ++k) {
            xp.push_back(x[k].data());
            yp.push_back(y[k].data());
        }
        for (uint64_t call = 0; call < 4096 / wide::kMaxTerms; ++call) {
            if (columnCount == 3 && call % (wide::kProductsBeforeCarry / wide::kMaxTerms) == 0) {
                wide::carry(xp.data(), kN);
                wide::carry(yp.data(), kN);
            }
            if (columnCount == 3)
                wide::madPair58(dp.data(), kxp.data(), kyp.data(), wide::kMaxTerms, xp.data(), yp.data(), kN);
            else
                wide::madPair52(dp.data(), kxp.data(), kyp.data(), wide::kMaxTerms, xp.data(), yp.data(), kN);
            for (uint64_t j = 0; j < wide::kMaxTerms; ++j)
                for (uint64_t i = 0; i < kN; ++i) {
                    sumX[i] += static_cast<unsigned __int128>(d[j][i]) * kx[j][i];
                    sumY[i] += static_cast<unsigned __int128>(d[j][i]) * ky[j][i];
                }
        }
        for (uint64_t i = 0; i < kN; ++i) {
            ASSERT_TRUE(valueOf(x, i) == sumX[i]) << columnCount << " columns, bound " << bound << ", entry " << i;
            ASSERT_TRUE(valueOf(y, i) == sumY[i]) << columnCount << " columns, bound " << bound << ", entry " << i;
        }
    }
}

// Sets of column sums in every carry state, together up to values just below
// 2^128, reduced against the exact remainder; the columns are left zero.
TEST_P(WideKernels, ReduceAndClearGivesTheExactRemainderOfTheSetsSum) {
    constexpr uint64_t kTop = ~uint64_t{0} - (uint64_t{1} << 12) + 1; // columns below 2^64 - 2^12
    for (const uint64_t columnCount : {uint64_t{3}, uint64_t{2}})
        for (const uint64_t sets : {uint64_t{1}, uint64_t{3}})
            for (const uint64_t modulus : {kQ, kP}) {
                std::vector<Coeffs> c;
                for (uint64_t s = 0; s < sets; ++s) {
                    c.push_back(randomCoeffs(kN, kTop, 11 + s));
                    c.push_back(randomCoeffs(kN, kTop, 21 + s));
                    if (columnCount == 3) c.push_back(randomCoeffs(kN, (uint64_t{1} << 23) / sets, 31 + s));
                    Coeffs* set = &c[s * columnCount];
                    for (uint64_t k = 0; k < columnCount; ++k) set[k][0] = set[k][2] = 0;
                    set[0][1] = set[1][1] = kTop - 1; // uncarried columns at their largest
                    if (columnCount == 3) set[2][1] = ((uint64_t{1} << 24) - (uint64_t{1} << 14)) / sets;
                    set[0][2] = s == 0 ? modulus : 0; // an exact multiple of the modulus
                }
                std::vector<unsigned __int128> values(kN, 0);
                for (uint64_t s = 0; s < sets; ++s) {
                    const std::vector<Coeffs> set(c.begin() + s * columnCount, c.begin() + (s + 1) * columnCount);
                    for (uint64_t i = 0; i < kN; ++i) values[i] += valueOf(set, i);
                }
                std::vector<uint64_t*> cp;
                for (auto& column : c) cp.push_back(column.data());
                Coeffs out(kN);
                wide::reduceAndClear(cp.data(), columnCount, sets, kN, detail::Modulus(modulus).barrett(), out.data());
                for (uint64_t i = 0; i < kN; ++i)
                    ASSERT_EQ(out[i], static_cast<uint64_t>(values[i] % modulus))
                        << columnCount << " columns, " << sets << " sets, entry " << i;
                for (const auto& column : c) EXPECT_EQ(column, Coeffs(kN, 0));
            }
}

// Segment dot products of every length the packer uses, with residues and with lazy
// factors at the top of their range (q - 1, 2^58 - 1), against exact sums.
TEST_P(WideKernels, SegmentDotsAreTheExactSumsModQ) {
    constexpr uint64_t kLength = 4096;
    const detail::Modulus q(kQ);
    for (const uint64_t bound : {kQ, uint64_t{1} << 58}) {
        const Coeffs a = factors(bound, 41), b = factors(bound, 42);
        Coeffs ta(kLength), tb(kLength);
        for (uint64_t i = 0; i < kLength; ++i) {
            ta[i] = i < 2048 ? bound - 1 : a[i % kN]; // a top half: the largest sums
            tb[i] = i < 2048 ? bound - 1 : b[(i * 7) % kN];
        }
        for (const uint64_t len : {uint64_t{1}, uint64_t{4}, uint64_t{8}, uint64_t{128}, uint64_t{4096}}) {
            Coeffs out(kLength / len);
            wide::segmentDots(ta.data(), tb.data(), kLength, len, q.barrett(), out.data());
            for (uint64_t f = 0; f < kLength / len; ++f) {
                unsigned __int128 sum = 0;
                for (uint64_t u = f * len; u < (f + 1) * len; ++u) sum += static_cast<unsigned __int128>(ta[u]) * tb[u];
                ASSERT_EQ(out[f], static_cast<uint64_t>(sum % kQ))
                    << "bound " << bound << ", length " << len << ", segment " << f;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, WideKernels, testing::ValuesIn(kAllLevels), levelName);

} // namespace
