#pragma once

// Runs a test once per Keccak kernel this CPU supports, restoring the best level after.
// The IFMA level runs the same Keccak kernel as Avx512, so it is left out.

#include "core/SimdTestSupport.hpp"

namespace zok::test {

using KernelTest = SimdLevelTest;

#define ZOK_ALL_KERNELS(Suite)                                                                                         \
    INSTANTIATE_TEST_SUITE_P(                                                                                          \
        Kernels, Suite, ::testing::Values(::zok::detail::simd::Level::Portable, ::zok::detail::simd::Level::Avx512),   \
        ::zok::test::levelName)

} // namespace zok::test
