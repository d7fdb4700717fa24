#pragma once

// Runs a test once per Keccak kernel this CPU supports, restoring the best level after.

#include "core/SimdTestSupport.hpp"

#include <vector>

namespace zok::test {

using KernelTest = SimdLevelTest;

// One level per Keccak kernel of the architecture: the portable one, and on x86-64 the
// AVX-512 one (AVX2 has none; the IFMA level runs the AVX-512 one).
inline std::vector<detail::simd::Level> keccakLevels() {
    if constexpr (detail::simd::kX86Kernels) return {detail::simd::Level::Portable, detail::simd::Level::Avx512};
    return {detail::simd::Level::Portable};
}

#define ZOK_ALL_KERNELS(Suite)                                                                                         \
    INSTANTIATE_TEST_SUITE_P(Kernels, Suite, ::testing::ValuesIn(::zok::test::keccakLevels()), ::zok::test::levelName)

} // namespace zok::test
