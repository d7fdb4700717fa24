// The 8 x 8 block transpose at every kernel level against its defining index
// formula, on padded strides and several blocks.
#include "core/SimdTestSupport.hpp"

#include "arith/BlockTranspose.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using TransposeKernels = zok::test::SimdLevelTest;

TEST_P(TransposeKernels, BlocksLandAtTheirTransposedPlaces) {
    // Strides above 8 leave unused words between rows, and steps above 8 leave gaps between
    // blocks. A write outside a transposed place therefore lands on a zero that `expected` keeps.
    constexpr uint64_t kInStride = 45, kInStep = 11, kOutStride = 37, kOutStep = 9, kCount = 3;
    std::vector<uint64_t> in(8 * kInStride + kCount * kInStep);
    // Starting at 2^40 gives every input a distinct value wider than 32 bits, so a misplaced
    // element or a lane that drops upper bits shows up.
    std::iota(in.begin(), in.end(), uint64_t{1} << 40);
    std::vector<uint64_t> out(8 * kOutStride + kCount * kOutStep, 0), expected = out;
    // Row r, column c of output block b is row c, column r of input block b.
    for (uint64_t b = 0; b < kCount; ++b)
        for (uint64_t r = 0; r < 8; ++r)
            for (uint64_t c = 0; c < 8; ++c)
                expected[r * kOutStride + c + b * kOutStep] = in[c * kInStride + r + b * kInStep];
    zok::detail::transpose::blocks8(in.data(), kInStride, kInStep, out.data(), kOutStride, kOutStep, kCount);
    EXPECT_EQ(out, expected);
}

// Each kernel level runs this as its own test case.
INSTANTIATE_TEST_SUITE_P(Kernels, TransposeKernels, testing::ValuesIn(zok::test::kAllLevels), zok::test::levelName);

} // namespace
