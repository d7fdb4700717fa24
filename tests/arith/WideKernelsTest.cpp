// The evaluator's wide multiply-accumulate kernels against exact 128-bit sums,
// at every kernel level, with factors at the top of their ranges where carries
// and column overflows would show.
#include "NttTestSupport.hpp"
#include "core/SimdTestSupport.hpp"

#include "arith/WideSums.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace zok;
using namespace zok::test;
namespace wide = zok::detail::wide;

namespace {

constexpr uint64_t kN = 64;
constexpr uint64_t kQ = 0x3ffffffffbe0001; // 58 bits
constexpr uint64_t kP = 0x7ffffffd20001;   // 51 bits

// Factors below `bound`: the first 16 entries at bound - 1, the rest random.
Coeffs factors(uint64_t bound, uint64_t seed) {
    Coeffs a = randomCoeffs(kN, bound, seed);
    for (uint64_t i = 0; i < 16; ++i) a[i] = bound - 1;
    return a;
}

unsigned __int128 valueOf(const std::vector<Coeffs>& columns, uint64_t i) {
    unsigned __int128 v = 0;
    for (uint64_t k = columns.size(); k-- > 0;) v = (v << wide::kColumnBits) + columns[k][i];
    return v;
}

using WideKernels = SimdLevelTest;

// 4096 products per entry (the most a key switch sums), in calls of eight terms.
TEST_P(WideKernels, PairSumsHoldTheExactValueOf4096Products) {
    for (const uint64_t columnCount : {uint64_t{3}, uint64_t{2}}) {
        const uint64_t bound = columnCount == 3 ? kQ : kP;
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
            ASSERT_TRUE(valueOf(x, i) == sumX[i]) << columnCount << " columns, entry " << i;
            ASSERT_TRUE(valueOf(y, i) == sumY[i]) << columnCount << " columns, entry " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, WideKernels, testing::ValuesIn(kAllLevels), levelName);

} // namespace
