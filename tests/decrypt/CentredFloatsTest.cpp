#include "core/SimdTestSupport.hpp"
#include "decrypt/CentredFloats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <bit>
#include <random>
#include <vector>

namespace zok::detail {
namespace {

using CentredFloatsAtEveryLevel = test::SimdLevelTest;

// Both primes, the edges of the centred range and of the lazy input [0, 2q), values whose
// conversion to double rounds (above 2^53), and scales that bring the floats near their
// rounding boundaries: the floats equal the portable ones bit for bit.
TEST_P(CentredFloatsAtEveryLevel, EqualThePortableKernel) {
    for (const uint64_t q : {uint64_t{0x3ffffffffbe0001}, uint64_t{0x7ffffffd20001}}) {
        std::mt19937_64 rng(q);
        std::vector<uint64_t> v(4096);
        for (auto& x : v) x = rng() % (2 * q);
        const uint64_t half = q / 2;
        const uint64_t edges[] = {0,
                                  1,
                                  half - 1,
                                  half,
                                  half + 1,
                                  q - 1,
                                  q,
                                  q + 1,
                                  q + half,
                                  q + half + 1,
                                  2 * q - 1,
                                  uint64_t{1} << 53,
                                  (uint64_t{1} << 53) + 1,
                                  q - (uint64_t{1} << 53) - 1};
        // Inputs lie below 2q; for P the edges above 2^53 wrap into that range.
        std::transform(std::begin(edges), std::end(edges), v.begin(), [q](uint64_t x) { return x % (2 * q); });
        for (const double inverseScale : {1.0, std::ldexp(1.0, -50), 1.0 / 3e6}) {
            std::vector<float> expected(v.size()), got(v.size());
            centredFloatsPortable(v.data(), q, inverseScale, expected.data(), v.size());
            centredFloats(v.data(), q, inverseScale, got.data(), v.size());
            for (size_t j = 0; j < v.size(); ++j)
                ASSERT_EQ(std::bit_cast<uint32_t>(got[j]), std::bit_cast<uint32_t>(expected[j]))
                    << "residue " << v[j] << " at " << j << ", "
                    << "q " << q << " scale " << inverseScale;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, CentredFloatsAtEveryLevel, testing::ValuesIn(test::kAllLevels), test::levelName);

} // namespace
} // namespace zok::detail
