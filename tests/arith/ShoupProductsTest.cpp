// Products by a multiplier's Shoup values, at every kernel level, against
// exact 128-bit arithmetic; the Shoup values themselves against a division.
#include "NttTestSupport.hpp"
#include "core/SimdTestSupport.hpp"

#include "arith/Modulus.hpp"
#include "arith/PolyKernels.hpp"

#include <gtest/gtest.h>

using namespace zok;
using namespace zok::test;
namespace poly = zok::detail::poly;

namespace {

constexpr uint64_t kN = 64;

// Values below q: the first entries at the edges 0, 1, q - 1, q - 2, the rest random.
Coeffs operands(uint64_t q, uint64_t seed) {
    Coeffs a = randomCoeffs(kN, q, seed);
    const uint64_t edges[] = {0, 1, q - 1, q - 2};
    for (uint64_t i = 0; i < 4; ++i) a[(i + seed) % 8] = edges[i];
    return a;
}

using ShoupProducts = SimdLevelTest;

TEST_P(ShoupProducts, MatchExactProductsAndDivisionShoupValues) {
    // 58- and 51-bit primes of the presets' sizes, and the largest prime below 2^62.
    for (const uint64_t q : {uint64_t{0x3ffffffffbe0001}, uint64_t{0x7ffffffd20001}, uint64_t{0x3fffffffffffffc7}}) {
        SCOPED_TRACE(q);
        const detail::Modulus modulus(q);
        const Coeffs a = operands(q, 1), b = operands(q, 2), c = operands(q, 3);
        Coeffs shoup(kN), product(kN), sum(kN);
        poly::shoupValues(b.data(), shoup.data(), kN, modulus.barrett());
        poly::multModShoup(a.data(), b.data(), shoup.data(), product.data(), kN, q);
        poly::madModShoup(a.data(), b.data(), shoup.data(), c.data(), sum.data(), kN, q);
        for (uint64_t i = 0; i < kN; ++i) {
            ASSERT_EQ(shoup[i], detail::shoupPrecompute(b[i], q)) << i;
            ASSERT_EQ(product[i], mulMod(a[i], b[i], q)) << i;
            ASSERT_EQ(sum[i], (c[i] + mulMod(a[i], b[i], q)) % q) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ShoupProducts, testing::ValuesIn(kAllLevels), levelName);

} // namespace
